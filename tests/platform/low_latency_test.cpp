#include "platform/clock.h"
#include "platform/low_latency.h"
#include "platform/port_map.h"
#include "platform/serial_port_line.h"
#include "platform/settings_store.h"
#include "platform/trace_log.h"
#include "tests/platform/pty_pair.h"
#include "tests/platform/qt_print.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_clock.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

using kor::kAsyncLowLatency;
using kor::LowLatency;
using kor::PortError;
using kor::SerialPortLine;
using kor::test::PtyPair;

namespace {

// A driver whose serial flags the test holds, and which records every request.
class FakeSerialIoctl : public kor::SerialIoctl {
public:
    struct Call {
        char what; // 'g' get, 's' set
        int fd;
        int flags;
    };
    int getFlags(int fd, int& out) override {
        calls.push_back({'g', fd, 0});
        if (getError) return getError;
        out = flags;
        return 0;
    }
    int setFlags(int fd, int in) override {
        calls.push_back({'s', fd, in});
        if (setError) return setError;
        flags = in;
        return 0;
    }
    std::vector<int> sets() const {
        std::vector<int> s;
        for (const Call& c : calls)
            if (c.what == 's') s.push_back(c.flags);
        return s;
    }
    int flags = 0;
    int getError = 0;
    int setError = 0;
    std::vector<Call> calls;
};

constexpr int kOtherFlags = 0x0440; // flags of the driver's own that must survive

} // namespace

TEST(LowLatencyTest, AsksForLowLatencyAndPutsBackWhatItFound) {
    const struct {
        const char* name;
        int found;
        int getError, setError;
        LowLatency::State state;
        std::vector<int> setsAtEngage; // requests made by engage
        std::vector<int> setsAtRestore;
    } cases[] = {
        {"plain adapter",
         kOtherFlags,
         0,
         0,
         LowLatency::State::On,
         {kOtherFlags | kAsyncLowLatency},
         {kOtherFlags}},
        {"no flags at all", 0, 0, 0, LowLatency::State::On, {kAsyncLowLatency}, {0}},
        // Already on (a udev rule, or another program): nothing to ask, nothing to put back.
        {"already low latency", kOtherFlags | kAsyncLowLatency, 0, 0, LowLatency::State::On, {}, {}},
        // A pseudo-terminal has no serial flags at all.
        {"pseudo-terminal", 0, ENOTTY, 0, LowLatency::State::NotSupported, {}, {}},
        // A driver that shows its flags but refuses to change them.
        {"refused change",
         kOtherFlags,
         0,
         EINVAL,
         LowLatency::State::NotSupported,
         {kOtherFlags | kAsyncLowLatency},
         {}},
    };
    for (const auto& c : cases) {
        FakeSerialIoctl io;
        io.flags = c.found;
        io.getError = c.getError;
        io.setError = c.setError;
        LowLatency ll(io);
        QString reason;
        EXPECT_EQ(ll.engage(7, &reason), c.state) << c.name;
        EXPECT_EQ(io.sets(), c.setsAtEngage) << c.name;
        EXPECT_EQ(reason.isEmpty(), c.state == LowLatency::State::On) << c.name;
        for (const auto& call : io.calls)
            EXPECT_EQ(call.fd, 7) << c.name;
        const size_t before = io.sets().size();
        ll.restore(7);
        const std::vector<int> all = io.sets();
        EXPECT_EQ(std::vector<int>(all.begin() + long(before), all.end()), c.setsAtRestore) << c.name;
        if (c.setError == 0) {
            EXPECT_EQ(io.flags, c.found) << c.name;
        }
        // A second restore (close after a failed line, destructor) asks nothing more.
        ll.restore(7);
        EXPECT_EQ(io.sets(), all) << c.name;
    }
}

TEST(LowLatencyTest, TraceTexts) {
    EXPECT_EQ(LowLatency::stateText(LowLatency::State::On, QString()), QStringLiteral("on"));
    EXPECT_EQ(LowLatency::stateText(LowLatency::State::NotSupported, QStringLiteral("Inappropriate ioctl")),
              QStringLiteral("not supported by this device (Inappropriate ioctl)"));
}

namespace {

class LineLowLatencyTest : public ::testing::Test {
protected:
    static constexpr int kPort = 4;
    void SetUp() override {
        kor::test::qtApp();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(pty.ok());
        store.setValue(kor::kAppKORupgrader, kor::kSectionPorts, QStringLiteral("COM%1").arg(kPort),
                       pty.slavePath());
        line.setPortNumber(kPort);
        line.setTrace(std::make_shared<kor::TraceLog>(tracePath()));
    }
    QString tracePath() const { return dir.filePath(QStringLiteral("trace.txt")); }
    QString trace() const {
        QFile f(tracePath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QTemporaryDir dir;
    kor::SettingsStore store{dir.filePath(QStringLiteral("s.ini"))};
    kor::PortMap map{store};
    PtyPair pty;
    SerialPortLine line{map};
};

} // namespace

// The line asks the driver at open and puts the flags back at close, on the port's own descriptor.
TEST_F(LineLowLatencyTest, OpenSetsLowLatencyAndCloseRestoresTheFlags) {
    FakeSerialIoctl io;
    io.flags = kOtherFlags;
    line.setSerialIoctl(io);
    line.open();
    EXPECT_EQ(io.flags, kOtherFlags | kAsyncLowLatency);
    EXPECT_EQ(line.lowLatency(), LowLatency::State::On);
    ASSERT_FALSE(io.calls.empty());
    EXPECT_GE(io.calls.front().fd, 0);
    line.close();
    EXPECT_EQ(io.flags, kOtherFlags);
    EXPECT_EQ(io.sets(), std::vector<int>({kOtherFlags | kAsyncLowLatency, kOtherFlags}));
    EXPECT_TRUE(trace().contains(QStringLiteral("COM4 low latency: on"))) << trace().toStdString();

    // A line that is destroyed open puts them back too.
    {
        SerialPortLine other(map);
        other.setPortNumber(kPort);
        other.setSerialIoctl(io);
        other.open();
        EXPECT_EQ(io.flags, kOtherFlags | kAsyncLowLatency);
    }
    EXPECT_EQ(io.flags, kOtherFlags);
}

// A pseudo-terminal refuses the request: the line is used as it is, and the trace says so.
TEST_F(LineLowLatencyTest, APseudoTerminalRefusesAndTheLineGoesOn) {
    line.open();
    EXPECT_EQ(line.lowLatency(), LowLatency::State::NotSupported);
    line.write("S1130000");
    EXPECT_EQ(pty.receive(8, 2000), QByteArray("S1130000"));
    pty.send("*");
    ASSERT_TRUE(line.waitForBytes(1, 2000, kor::WaitMode::Block));
    EXPECT_EQ(line.read(), QByteArray("*"));
    line.close();
    EXPECT_TRUE(trace().contains(QStringLiteral("COM4 low latency: not supported by this device")))
        << trace().toStdString();
}

// A line that fails within a second of its open was most likely taken by a service probing the adapter:
// the hint says so. Later failures are the cable's or the controller's.
TEST_F(LineLowLatencyTest, AFailureSoonAfterTheOpenNamesThePortThieves) {
    for (const double after : {0.2, 5.0}) {
        kor::test::TestClock clock;
        PtyPair far;
        ASSERT_TRUE(far.ok());
        SerialPortLine l(map, far.slavePath());
        l.open();
        clock.advance(after);
        far.closeMaster();
        try {
            for (int i = 0; i < 2; ++i)
                l.write("x");
            ADD_FAILURE() << "the write went on after the far side had gone";
        } catch (const PortError& e) {
            EXPECT_EQ(e.kind(), PortError::Kind::Io);
            EXPECT_EQ(e.hint().contains(QStringLiteral("ModemManager")), after < 1.0)
                << after << " " << e.hint().toStdString();
            if (after < 1.0) {
                EXPECT_TRUE(e.hint().contains(QStringLiteral("brltty"))) << e.hint().toStdString();
            }
        }
    }
}

// A port that is busy names the holder its lock file names, else the likely culprits.
TEST_F(LineLowLatencyTest, ABusyPortNamesItsHolderOrThePortThieves) {
    line.open();
    SerialPortLine second(map);
    second.setPortNumber(kPort);
    try {
        second.open();
        FAIL() << "opened a port that is in use";
    } catch (const PortError& e) {
        EXPECT_EQ(e.kind(), PortError::Kind::Busy);
        const QString hint = e.hint();
        EXPECT_TRUE(hint.contains(QStringLiteral("Its lock file names process ")) ||
                    hint.contains(QStringLiteral("ModemManager")))
            << hint.toStdString();
    }
}
