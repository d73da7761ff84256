// The way into monitor mode, byte for byte on a scripted line whose answers arrive in pieces as on a UART:
// every answer to CR + "U" is read to its end before the next command, so the banner's tail is never
// taken for the answer to what follows.

#include "programming/monitor_mode_entry.h"

#include "core/public.h"
#include "paced_line.h"
#include "platform/operator.h"
#include "tests/support/test_clock.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace kor;

namespace {

// Answers each CR + "U" with the head of the banner; its tail arrives only as the tool reads the head, as
// a UART delivers the last characters after the ones the tool was waiting for.
class BannerLine : public kor::test::ScriptedLine {
public:
    BannerLine(QByteArray head, QByteArray tail) : head_(std::move(head)), tail_(std::move(tail)) {
        responder = [this](const QByteArray& w) {
            if (w != "\rU") return QByteArray();
            tailDue_ = true;
            return head_;
        };
    }

protected:
    QByteArray readRaw(qint64 maxBytes) override {
        const QByteArray out = ScriptedLine::readRaw(maxBytes);
        if (!out.isEmpty() && tailDue_) {
            tailDue_ = false;
            feed(tail_);
        }
        return out;
    }

private:
    QByteArray head_, tail_;
    bool tailDue_ = false;
};

} // namespace

TEST(MonitorModeEntry, BannerLongerThanTheWaitIsReadToItsEnd) {
    struct Case {
        const char* what;
        QByteArray head, tail;
    };
    const Case cases[] = {
        {"17 characters, tail after the wait", "QE monitor 2.0", "4\r\n"},
        {"line end alone late", "QE MONITOR 1.0\r", "\n"},
        {"whole banner at once", "QE MONITOR 1.0\r\n", {}},
        {"two lines", "QE monitor 2.04\r\n", "ready\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kor::test::TestClock clock;
        BannerLine line(c.head, c.tail);
        Public pub;
        ScriptedOperator op;
        line.open();
        MonitorModeEntry entry(line, pub, op);
        EXPECT_TRUE(entry.askMonitor());
        EXPECT_EQ(line.writes, (std::vector<QByteArray>{"\rU", "\rU"})) << "entered at the first try";
        EXPECT_EQ(entry.lastAnswer(), c.head + c.tail);
        EXPECT_TRUE(line.pendingInput().isEmpty()) << "nothing of the banner is left for the next answer";
    }
}

TEST(MonitorModeEntry, LockedMonitorIsOpenedThroughWindow500) {
    kor::test::TestClock clock;
    kor::test::ScriptedLine line;
    Public pub;
    ScriptedOperator op;
    line.open();
    bool open = false;
    line.responder = [&open](const QByteArray& w) -> QByteArray {
        // The monitor answers only once window 500 was written (any write frame is acknowledged here).
        if (w == "\rU") return open ? QByteArray("QE MONITOR 1.0\r\n") : QByteArray();
        open = true;
        return QByteArray("\x06", 1);
    };
    MonitorModeEntry entry(line, pub, op);
    EXPECT_TRUE(entry.askMonitor());
    ASSERT_GE(line.writes.size(), 4u);
    EXPECT_EQ(line.writes[0], QByteArray("\rU"));
    EXPECT_EQ(line.writes[1], QByteArray("\rU"));
    EXPECT_NE(line.writes[2], QByteArray("\rU")) << "the window write";
    EXPECT_EQ(line.writes.back(), QByteArray("\rU"));
    EXPECT_EQ(std::count(line.writes.begin(), line.writes.end(), QByteArray("\rU")), 3);
}
