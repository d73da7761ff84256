#include "link/window_protocol.h"

#include "answer_frames.h"
#include "core/public.h"
#include "platform/clock.h"
#include "platform/operator.h"
#include "platform/trace_log.h"
#include "tests/support/test_clock.h"
#include "timed_line.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kor {
namespace {

using test::TimedLine;

QByteArray bytes(std::initializer_list<int> codes) {
    QByteArray b;
    for (int c : codes)
        b += char(c);
    return b;
}

// The waits of the exchange run on the test clock: a case costs no wall time, and its times are exact.
struct Exchange : ::testing::Test {
    Exchange() {
        line.open();
        line.setInputLength(1);
    }
    test::TestClock clock;
    Public pub;
    ScriptedOperator op;
    TimedLine line;
};

// ---- Request frames ------------------------------------------------------------------------------

TEST(FrameChecksum, IsTheXorInTwoUpperCaseDigits) {
    EXPECT_EQ(FrameChecksum("\x0A"), QByteArray("0A"));
    EXPECT_EQ(FrameChecksum(bytes({0x80, '0', '0', '7', '0', 0x03})), QByteArray("84"));
    EXPECT_EQ(FrameChecksum(bytes({0xF0, 0x0F})), QByteArray("FF"));
    EXPECT_EQ(FrameChecksum(""), QByteArray("00"));
}

struct FrameCase {
    const char* name;
    bool halvik;
    qint16 address;
    bool write;
    int window;
    QByteArray data;
    QByteArray expected;
};

TEST(RequestFrame, IsByteExactInBothFramings) {
    const FrameCase cases[] = {
        {"read 7, standard", false, 0, false, 7, "", bytes({0x02, 0x80, '0', '0', '7', '0', 0x03, '8', '4'})},
        {"read 7, Halvik", true, 0, false, 7, "",
         bytes({0x09, 0x80, 0x80, '0', '0', '7', '0', '0', '7', 0x0D})},
        {"read 7 at address 5", false, 5, false, 7, "",
         bytes({0x02, 0x85, '0', '0', '7', '0', 0x03, '8', '1'})},
        {"Halvik carries no address", true, 5, false, 7, "",
         bytes({0x09, 0x80, 0x80, '0', '0', '7', '0', '0', '7', 0x0D})},
        {"write 506, six characters", false, 0, true, 506, "246802",
         bytes({0x02, 0x80, '5', '0', '6', '1', '2', '4', '6', '8', '0', '2', 0x03, '8', 'B'})},
        {"write 506, Halvik", true, 0, true, 506, "246802",
         bytes({0x09, 0x80, 0x80, '5', '0', '6', '1', '2', '4', '6', '8', '0', '2', '0', '8', 0x0D})},
        {"window 0", false, 0, false, 0, "", bytes({0x02, 0x80, '0', '0', '0', '0', 0x03, '8', '3'})},
        {"address 127", false, 127, false, 999, "",
         bytes({0x02, 0xFF, '9', '9', '9', '0', 0x03}) +
             FrameChecksum(bytes({0xFF, '9', '9', '9', '0', 0x03}))},
    };
    for (const auto& c : cases) {
        Public pub;
        pub.HalvikMode = c.halvik;
        pub.SerialAddress = c.address;
        const QByteArray frame =
            c.write ? BuildWriteFrame(pub, c.window, c.data) : BuildReadFrame(pub, c.window);
        EXPECT_EQ(QString::fromLatin1(frame.toHex(' ')), QString::fromLatin1(c.expected.toHex(' ')))
            << c.name;
    }
}

// ---- The answer decoder -------------------------------------------------------------------------

struct AnswerCase {
    const char* name;
    bool halvik;
    QByteArray input;
    qint16 code;
    QByteArray data;
};

TEST_F(Exchange, ReceiveAnswerDecodesEveryKindOfAnswer) {
    const AnswerCase cases[] = {
        {"ACK", false, test::standardStatus(0x06), kWinAck, ""},
        {"refusal 2", false, test::standardStatus('2'), kWinUnknown, ""},
        {"refusal 3", false, test::standardStatus('3'), kWinDataType, ""},
        {"refusal 4", false, test::standardStatus('4'), kWinRange, ""},
        {"refusal 5", false, test::standardStatus('5'), kWinDisabled, ""},
        {"other NACK", false, test::standardStatus(0x15), 21, ""},
        {"NACK with a high code", false, test::standardStatus(char(0xC8)), 200, ""},
        {"first status character not examined", false, bytes({0x02, 'Z', 0x06, 0x03, '0', '0'}), kWinAck, ""},
        {"data", false, test::standardData(503, "17"), kWinData, "17"},
        {"blanks trimmed, inner kept", false, test::standardData(7, "  12 34  "), kWinData, "12 34"},
        {"a TAB is data, not a blank", false, test::standardData(7, "1\t2"), kWinData, "1\t2"},
        {"garbage before the frame", false, "xyz\x03\r\x06" + test::standardData(7, "AB"), kWinData, "AB"},
        {"STX inside restarts the body", false,
         "\x02\x80"
         "0070JUNK" +
             test::standardData(7, "OK"),
         kWinData, "OK"},
        {"checksum not verified", false, bytes({0x02, 0x80, '0', '0', '7', '0', 'Q', 0x03, 'Z', 'Z'}),
         kWinData, "Q"},
        {"header of 4 characters: empty data", false, bytes({0x02, 0x80, '0', '0', '7', 0x03, '0', '0'}),
         kWinData, ""},
        {"header only: empty data", false, bytes({0x02, 0x80, '0', '0', '7', '0', 0x03, '0', '0'}), kWinData,
         ""},
        {"body of 1: no answer", false, bytes({0x02, 'A', 0x03, '0', '0'}), kWinNoAnswer, ""},
        {"body of 3: no answer", false, bytes({0x02, 'A', 'B', 'C', 0x03, '0', '0'}), kWinNoAnswer, ""},
        {"empty body: no answer", false, bytes({0x02, 0x03, '0', '0'}), kWinNoAnswer, ""},
        {"cut before ETX", false, bytes({0x02, 0x80, '0', '0', '7', '0', '1', '2'}), kWinNoAnswer, ""},
        {"cut inside the checksum", false, bytes({0x02, 0x80, '0', '0', '7', '0', '1', 0x03, '8'}),
         kWinNoAnswer, ""},
        {"no start character", false,
         "0070123\x03"
         "00",
         kWinNoAnswer, ""},
        {"Halvik data", true, test::halvikData(7, " 42 "), kWinData, "42"},
        {"Halvik ACK", true, test::halvikStatus(0x06), kWinAck, ""},
        {"Halvik refusal 5", true, test::halvikStatus('5'), kWinDisabled, ""},
        {"Halvik garbage before HT", true, "\x02junk" + test::halvikData(12, "X"), kWinData, "X"},
        {"Halvik HT restarts the body", true,
         "\x09\x80\x80"
         "01" +
             test::halvikData(12, "Y"),
         kWinData, "Y"},
        {"Halvik body of 1 after the framing", true, bytes({0x09, 'a', 'b', 'c', 'd', 0x0D}), kWinNoAnswer,
         ""},
        {"Halvik body of 3 after the framing", true, bytes({0x09, 'a', 'x', 'b', 'c', 'd', 'e', 0x0D}),
         kWinNoAnswer, ""},
        {"Halvik body shorter than 3", true, bytes({0x09, 'a', 'b', 0x0D}), kWinNoAnswer, ""},
        {"Halvik framing ignores an STX frame", true, test::standardData(7, "AB"), kWinNoAnswer, ""},
        {"standard framing ignores a Halvik frame", false, test::halvikData(7, "AB"), kWinNoAnswer, ""},
    };
    for (const auto& c : cases) {
        pub.HalvikMode = c.halvik;
        line.discardInput();
        line.feed(c.input);
        QByteArray data = "stale";
        const qint16 code = ReceiveAnswer(line, pub, data);
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(data, c.data) << c.name;
    }
}

// A frame's checksum made wrong: the standard framing carries it last, the Halvik one before its CR.
QByteArray wrongChecksum(QByteArray frame) {
    const qsizetype at = frame.startsWith('\x09') ? frame.size() - 3 : frame.size() - 2;
    frame[at] = frame[at] == 'F' ? '0' : 'F';
    return frame;
}

// Control characters inside the data are data: an end marker ends the frame only where the checksum
// behind it matches (or, with a checksum that does not, where the line falls quiet).
TEST_F(Exchange, AnEndMarkerInsideTheDataDoesNotEndTheAnswer) {
    const AnswerCase cases[] = {
        {"ETX inside", false,
         test::standardData(120, "a\x03"
                                 "b"),
         kWinData,
         "a\x03"
         "b"},
        {"ETX and two characters inside", false,
         test::standardData(120, "1\x03"
                                 "23"),
         kWinData,
         "1\x03"
         "23"},
        {"CR inside, standard", false, test::standardData(120, "a\rb"), kWinData, "a\rb"},
        {"CR inside, Halvik", true, test::halvikData(120, "a\rb"), kWinData, "a\rb"},
        {"CR and two characters inside, Halvik", true, test::halvikData(120, "12\r34"), kWinData, "12\r34"},
        {"ETX inside, wrong checksum", false,
         wrongChecksum(test::standardData(120, "a\x03"
                                               "bc")),
         kWinData,
         "a\x03"
         "bc"},
    };
    for (const auto& c : cases) {
        pub.HalvikMode = c.halvik;
        line.discardInput();
        line.feed(c.input);
        const AnswerFrame a = ReceiveAnswerFrame(line, pub);
        EXPECT_EQ(a.code, c.code) << c.name;
        EXPECT_EQ(a.data, c.data) << c.name;
        EXPECT_EQ(a.frame, c.input) << c.name;
        EXPECT_TRUE(line.pendingInput().isEmpty()) << c.name;
    }
}

TEST_F(Exchange, AFrameTellsWhetherItsChecksumMatchedAndWhatFollowedIt) {
    struct Case {
        const char* name;
        QByteArray input;
        bool checksumOk;
        bool followed;
    };
    const QByteArray good = test::standardData(120, "1.5");
    const Case cases[] = {
        {"good", good, true, false},
        {"good, garbage behind", good + "zz", true, false},
        {"wrong checksum", wrongChecksum(good), false, false},
        {"wrong checksum, garbage behind", wrongChecksum(good) + "zz", false, true},
        {"wrong checksum, a line end behind", wrongChecksum(good) + "\r\n", false, false},
        {"wrong checksum, a CR behind", wrongChecksum(good) + "\r", false, false},
        {"wrong checksum, a line end and garbage behind", wrongChecksum(good) + "\r\nz", false, true},
    };
    for (const Case& c : cases) {
        line.discardInput();
        line.feed(c.input);
        const AnswerFrame a = ReceiveAnswerFrame(line, pub);
        EXPECT_EQ(a.code, kWinData) << c.name;
        EXPECT_EQ(a.data, QByteArray("1.5")) << c.name;
        EXPECT_EQ(a.header, QByteArray("\x80"
                                       "1200"))
            << c.name;
        EXPECT_EQ(a.checksumOk, c.checksumOk) << c.name;
        EXPECT_EQ(a.followed, c.followed) << c.name;
    }
}

// The quiet gap that ends a frame with a wrong checksum is five character times at the line's speed.
TEST_F(Exchange, AWrongChecksumEndsTheFrameAfterFiveQuietCharacterTimes) {
    for (const char* settings : {"9600,N,8,1", "38400,N,8,1"}) {
        line.setSettings(QString::fromLatin1(settings));
        line.discardInput();
        line.feed(wrongChecksum(test::standardData(120, "7")));
        const double t0 = Clock::seconds();
        EXPECT_EQ(ReceiveAnswerFrame(line, pub).code, kWinData) << settings;
        const double took = Clock::seconds() - t0;
        const double fiveCharacters = 5 * 10.0 / line.baud();
        EXPECT_GE(took, fiveCharacters - 1e-9) << settings;
        EXPECT_LE(took, fiveCharacters + 0.0011) << settings;
    }
}

// What ReadWindow makes of the answers to its requests (one queued reply per request; empty: silence).
TEST_F(Exchange, ReadAnswersAreCheckedAgainstTheirRequest) {
    const QByteArray good = test::standardData(120, "1.5");
    const QByteArray other = test::standardData(120, "2.5");
    struct Case {
        const char* name;
        std::vector<QByteArray> replies;
        qint16 code;
        QByteArray data;
        size_t requests;  // all of them the same read of window 120 in the standard framing
        bool halvikAfter; // the framing was switched
    };
    const Case cases[] = {
        {"good at once", {good}, kWinData, "1.5", 1, false},
        {"another window, then good", {test::standardData(999, "135790"), good}, kWinData, "1.5", 2, false},
        {"another address at address 0: taken",
         {test::standardData(120, "9.9", 3), good},
         kWinData,
         "9.9",
         1,
         false},
        {"late answer to the previous request in front",
         {test::standardData(119, "8") + good, good},
         kWinData,
         "1.5",
         2,
         false},
        {"wrong checksum, then good", {wrongChecksum(good), good}, kWinData, "1.5", 2, false},
        {"wrong checksum twice, equal",
         {wrongChecksum(good), wrongChecksum(good)},
         kWinData,
         "1.5",
         2,
         false},
        {"good, then a refusal is not asked for", {test::standardStatus('2')}, kWinUnknown, "", 1, false},
        {"wrong checksum, then a refusal",
         {wrongChecksum(good), test::standardStatus('5')},
         kWinDisabled,
         "",
         2,
         false},
        {"wrong checksum, then silence, then good",
         {wrongChecksum(good), "", good},
         kWinData,
         "1.5",
         3,
         false},
        {"wrong checksum, then another wrong one, then good",
         {wrongChecksum(good), wrongChecksum(other), good},
         kWinData,
         "1.5",
         3,
         false},
        {"wrong checksum twice, a character behind the first",
         {wrongChecksum(good) + "z", wrongChecksum(good), good},
         kWinData,
         "1.5",
         3,
         false},
        {"wrong checksum twice, equal, each with a line end behind",
         {wrongChecksum(good) + "\r\n", wrongChecksum(good) + "\r\n"},
         kWinData,
         "1.5",
         2,
         false},
        {"wrong checksum twice, a character behind the second",
         {wrongChecksum(good), wrongChecksum(good) + "z", good},
         kWinData,
         "1.5",
         3,
         false},
        {"another window twice, then good",
         {test::standardData(999, "1"), test::standardData(999, "1"), good},
         kWinData,
         "1.5",
         3,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Public fresh;
        test::TimedLine l;
        l.open();
        l.setInputLength(1);
        for (const QByteArray& r : c.replies)
            l.queueReply(r);
        ScriptedOperator o;
        QByteArray data = "stale";
        EXPECT_EQ(ReadWindow(l, fresh, o, 120, data, false), c.code);
        EXPECT_EQ(data, c.data);
        ASSERT_EQ(l.writes.size(), c.requests);
        for (const QByteArray& w : l.writes)
            EXPECT_EQ(w, BuildReadFrame(Public{}, 120));
        EXPECT_EQ(fresh.HalvikMode, c.halvikAfter);
    }
}

// The address character of a data answer is checked once the address is known: at address 0 (the
// connection check reads window 503 there) a controller answers with its own address, whatever it is. The
// window is checked at every address: another window's answer is never taken alone.
TEST_F(Exchange, TheAnswersAddressIsCheckedOnceTheAddressIsKnown) {
    struct Case {
        const char* name;
        qint16 address; // SerialAddress of the request
        int window;
        std::vector<QByteArray> replies;
        qint16 code;
        QByteArray data;
        size_t requests;
    };
    const Case cases[] = {
        {"503 at address 0, answered by address 5",
         0,
         503,
         {test::standardData(503, "5", 5)},
         kWinData,
         "5",
         1},
        {"503 at address 0, answered by address 0", 0, 503, {test::standardData(503, "0")}, kWinData, "0", 1},
        {"503 at address 0, another window's answer, then 503's",
         0,
         503,
         {test::standardData(999, "5", 5), test::standardData(503, "5", 5)},
         kWinData,
         "5",
         2},
        {"503 at address 0, another window's answer twice",
         0,
         503,
         {test::standardData(999, "5", 5), test::standardData(999, "5", 5), {}, {}, {}},
         kWinNoAnswer,
         "",
         5},
        {"address 5 answered by address 5", 5, 120, {test::standardData(120, "1.5", 5)}, kWinData, "1.5", 1},
        {"address 5 answered by address 3, then by 5",
         5,
         120,
         {test::standardData(120, "9.9", 3), test::standardData(120, "1.5", 5)},
         kWinData,
         "1.5",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Public fresh;
        fresh.SerialAddress = c.address;
        test::TimedLine l;
        l.open();
        l.setInputLength(1);
        for (const QByteArray& r : c.replies)
            l.queueReply(r);
        ScriptedOperator o;
        QByteArray data;
        EXPECT_EQ(ReadWindow(l, fresh, o, c.window, data, true), c.code);
        EXPECT_EQ(data, c.data);
        EXPECT_EQ(l.writes.size(), c.requests);
        Public asked;
        asked.SerialAddress = c.address;
        EXPECT_EQ(l.writes.front(), BuildReadFrame(asked, c.window));
    }
}

// An unusable answer is asked for once more in the same framing, outside the four attempts: a controller
// that never answers usably costs two requests per attempt, and the read ends as silence.
TEST_F(Exchange, AnUnusableAnswerIsAskedForAgainOutsideTheAttempts) {
    line.responder = [](const QByteArray& w) {
        return w.startsWith('\x09') ? QByteArray() : test::standardData(999, "135790");
    };
    QByteArray data;
    EXPECT_EQ(ReadWindow(line, pub, op, 120, data, false), kWinNoAnswer);
    EXPECT_TRUE(data.isEmpty());
    ASSERT_EQ(line.writes.size(), 6u); // 2 x 2 standard, then 2 Halvik that stay silent
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(line.writes[i].startsWith('\x09'), i >= 4) << i;
    EXPECT_EQ(op.texts(), QStringList{"Timeout on win 120"});

    // An unusable answer and silence: the retry does not bring the framing switch forward.
    test::TimedLine l;
    l.open();
    l.setInputLength(1);
    l.queueReply(test::standardData(999, "1"));
    l.queueReply("");
    l.queueReply("");
    l.queueReply(test::halvikData(120, "3"));
    Public fresh;
    EXPECT_EQ(ReadWindow(l, fresh, op, 120, data, true), kWinData);
    EXPECT_EQ(data, QByteArray("3"));
    ASSERT_EQ(l.writes.size(), 4u);
    EXPECT_FALSE(l.writes[2].startsWith('\x09'));
    EXPECT_TRUE(l.writes[3].startsWith('\x09'));
}

TEST_F(Exchange, TheTraceNotesEveryAnswerNotTaken) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.txt"));
    line.setTrace(std::make_shared<TraceLog>(path));
    const QByteArray good = test::standardData(120, "1.5");
    line.queueReply(test::standardData(999, "1"));
    line.queueReply(wrongChecksum(good));
    line.queueReply(wrongChecksum(good));
    line.queueReply(wrongChecksum(good));
    QByteArray data;
    EXPECT_EQ(ReadWindow(line, pub, op, 120, data, true), kWinData);
    line.setTrace(nullptr);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString trace = QString::fromLatin1(f.readAll());
    EXPECT_EQ(trace.count(QStringLiteral("not taken")), 1) << qPrintable(trace);
    EXPECT_EQ(trace.count(QStringLiteral("checksum does not match")), 3) << qPrintable(trace);
    EXPECT_EQ(trace.count(QStringLiteral("two equal answers")), 1) << qPrintable(trace);
}

// A write is never repeated for its answer: the answer is taken as it comes, whatever its checksum or
// header.
TEST_F(Exchange, WriteAnswersAreTakenAsTheyCome) {
    const struct {
        const char* name;
        QByteArray reply;
        qint16 code;
    } cases[] = {
        {"ACK, wrong checksum", wrongChecksum(test::standardStatus(0x06)), kWinAck},
        {"data for another window", test::standardData(999, "1"), kWinData},
        {"data, wrong checksum", wrongChecksum(test::standardData(506, "1")), kWinData},
    };
    for (const auto& [name, reply, expected] : cases) {
        line.writes.clear();
        line.queueReply(reply);
        EXPECT_EQ(WriteWindow(line, pub, op, 506, "246802", true), expected) << name;
        EXPECT_EQ(line.writes.size(), 1u) << name;
    }
}

TEST_F(Exchange, ReceiveAnswerLeavesWhatFollowsAFrameOnTheLine) {
    line.feed(test::standardData(7, "AB") + "NEXT");
    QByteArray data;
    EXPECT_EQ(ReceiveAnswer(line, pub, data), kWinData);
    EXPECT_EQ(line.pendingInput(), QByteArray("NEXT"));
}

TEST_F(Exchange, SilenceIsMeasuredFromTheLastCharacterAndWaitsBlock) {
    // Eleven characters 150 ms apart: 1.65 s in all, never 0.5 s of silence.
    line.drip(test::standardData(7, "AB"), 150);
    QByteArray data;
    const double t0 = Clock::seconds();
    EXPECT_EQ(ReceiveAnswer(line, pub, data), kWinData);
    EXPECT_EQ(data, QByteArray("AB"));
    EXPECT_GT(Clock::seconds() - t0, 1.6);
    ASSERT_FALSE(line.waitModes.empty());
    for (const WaitMode m : line.waitModes)
        EXPECT_EQ(m, WaitMode::Block);
}

TEST_F(Exchange, AnAnswerThatPausesForMoreThanHalfASecondIsLost) {
    line.drip(test::standardData(7, "AB"), 650);
    QByteArray data;
    const double t0 = Clock::seconds();
    EXPECT_EQ(ReceiveAnswer(line, pub, data), kWinNoAnswer);
    const double took = Clock::seconds() - t0;
    EXPECT_GT(took, 0.45);
    EXPECT_LT(took, 0.9);
}

TEST_F(Exchange, SilenceEndsTheWaitAfterHalfASecond) {
    QByteArray data;
    const double t0 = Clock::seconds();
    EXPECT_EQ(ReceiveAnswer(line, pub, data), kWinNoAnswer);
    const double took = Clock::seconds() - t0;
    EXPECT_GT(took, 0.45);
    EXPECT_LT(took, 0.8);
}

// A line that never falls silent (a chattering adapter, a controller printing in a reset loop) ends the
// attempt as silence: 2 s after the request, or after 600 characters, whichever comes first.
TEST_F(Exchange, AnAnswerThatNeverEndsIsCutAndCountsAsSilence) {
    struct Case {
        const char* name;
        QByteArray chatter; // repeated
        int intervalMs;
        double endsAfter; // seconds
    };
    const Case cases[] = {
        // About 9600 baud: the 600th character comes before the 2 s.
        {"fast text", "RESET LOOP ", 1, 0.6},
        // Slow, but never 0.5 s apart: the 2 s end it.
        {"slow text", "x", 10, 2.0},
        // A frame begun again and again, never ended.
        {"frame starts",
         QByteArray(""
                    "007",
                    5),
         3, 1.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimedLine chatty;
        chatty.open();
        chatty.setInputLength(1);
        QByteArray endless;
        while (endless.size() < 5000)
            endless += c.chatter;
        chatty.drip(endless, c.intervalMs);
        QByteArray data = "old";
        const double t0 = Clock::seconds();
        EXPECT_EQ(ReceiveAnswer(chatty, pub, data), kWinNoAnswer);
        const double took = Clock::seconds() - t0;
        EXPECT_TRUE(data.isEmpty());
        EXPECT_GE(took, c.endsAfter - 0.01);
        EXPECT_LE(took, std::min(c.endsAfter + 0.05, kAnswerLimitMs / 1000.0 + 0.01));
    }
}

TEST_F(Exchange, ReadWindowOnAChatteringLineEndsAfterItsFourAttempts) {
    QByteArray endless;
    while (endless.size() < 2000)
        endless += "chatter ";
    line.drip(endless, 10); // 20 s of it
    QByteArray data;
    const double t0 = Clock::seconds();
    EXPECT_EQ(ReadWindow(line, pub, op, 7, data, false), kWinNoAnswer);
    const double took = Clock::seconds() - t0;
    EXPECT_GE(took, 4 * kAnswerLimitMs / 1000.0 - 0.01);
    EXPECT_LE(took, 4 * kAnswerLimitMs / 1000.0 + 0.1);
    EXPECT_EQ(line.writes.size(), 4u);
    EXPECT_EQ(op.texts(), QStringList({"Timeout on win 007"}));
}

// ---- Messages per result --------------------------------------------------------------------------

struct MessageCase {
    const char* name;
    QByteArray reply; // empty: silence
    qint16 readCode;
    QString readMessage; // empty: none
    qint16 writeCode;
    QString writeMessage;
};

TEST_F(Exchange, EveryResultShowsItsMessageUnlessSilent) {
    const MessageCase cases[] = {
        {"data", test::standardData(12, "123"), 0, "", 0, ""},
        {"ACK", test::standardStatus(0x06), 6, "NACK code 6on window 012", 6, ""},
        {"unknown window", test::standardStatus('2'), 50, "NACK code 32on window 012", 50,
         "Unknown window:WIN 012"},
        {"data type", test::standardStatus('3'), 51, "NACK code 33on window 012", 51,
         "Data type error: WIN012"},
        {"range", test::standardStatus('4'), 52, "NACK code 34on window 012", 52, "out of range: WIN012"},
        {"disabled", test::standardStatus('5'), 53, "NACK code 35on window 012", 53,
         "Window disabled: WIN012"},
        {"NACK", test::standardStatus(0x15), 21, "NACK code 15on window 012", 21,
         "NACK code 15on window 012"},
        {"NACK 0x1A", test::standardStatus(0x1A), 26, "NACK code 1Aon window 012", 26,
         "NACK code 1Aon window 012"},
        {"silence", "", -1, "Timeout on win 012", -1, "Timeout on win 012"},
    };
    for (const auto& c : cases) {
        for (const bool silent : {false, true}) {
            const QString what = QStringLiteral("%1%2").arg(QLatin1String(c.name), silent ? " (silent)" : "");
            for (const bool write : {false, true}) {
                pub.HalvikMode = false;
                op.clear();
                line.responder = [&](const QByteArray&) { return c.reply; };
                QByteArray data;
                const qint16 code = write ? WriteWindow(line, pub, op, 12, "1", silent)
                                          : ReadWindow(line, pub, op, 12, data, silent);
                EXPECT_EQ(code, write ? c.writeCode : c.readCode)
                    << qPrintable(what) << (write ? " write" : " read");
                const QString expected = write ? c.writeMessage : c.readMessage;
                if (silent || expected.isEmpty()) {
                    EXPECT_TRUE(op.shown.empty())
                        << qPrintable(what) << " " << qPrintable(op.texts().join('|'));
                } else {
                    ASSERT_EQ(op.shown.size(), 1u)
                        << qPrintable(what) << " " << qPrintable(op.texts().join('|'));
                    EXPECT_EQ(op.shown[0].text, expected) << qPrintable(what);
                    EXPECT_EQ(op.shown[0].title, kAppTitle);
                    EXPECT_EQ(op.shown[0].icon, Icon::None);
                    EXPECT_EQ(op.shown[0].buttons, Buttons::Ok);
                }
                if (!write) {
                    EXPECT_EQ(data, code == 0 ? QByteArray("123") : QByteArray()) << qPrintable(what);
                }
            }
        }
    }
}

TEST_F(Exchange, WindowNumbersInMessages) {
    line.responder = [](const QByteArray&) { return test::standardStatus('5'); };
    WriteWindow(line, pub, op, 506, "246802", false);
    QByteArray data;
    ReadWindow(line, pub, op, 7, data, false);
    EXPECT_EQ(op.texts(), QStringList({"Window disabled: WIN506", "NACK code 35on window 007"}));
}

TEST_F(Exchange, EachNonAsciiCharacterGivesOneMessageAndTheDataIsKept) {
    const struct {
        int window;
        QByteArray data;
        int messages;
        QString text;
    } cases[] = {
        {7, "1\t2", 1, "Data Error on Win 07\r\nNon ASCII chars"},
        {120,
         "\x01"
         "A\xC8"
         "B\x7F",
         2, "Data Error on Win 120\r\nNon ASCII chars"},
        {7, "~\x7F ok", 0, ""},
    };
    for (const auto& c : cases) {
        op.clear();
        line.responder = [&](const QByteArray&) { return test::standardData(c.window, c.data); };
        QByteArray data;
        EXPECT_EQ(ReadWindow(line, pub, op, c.window, data, false), c.messages ? kWinBadData : kWinData);
        EXPECT_EQ(data, c.data);
        ASSERT_EQ(int(op.shown.size()), c.messages);
        for (const auto& s : op.shown)
            EXPECT_EQ(s.text, c.text);
        QByteArray quiet;
        op.clear();
        EXPECT_EQ(ReadWindow(line, pub, op, c.window, quiet, true), c.messages ? kWinBadData : kWinData);
        EXPECT_TRUE(op.shown.empty());
    }
}

// ---- Retries and the framing switch ---------------------------------------------------------------

std::function<QByteArray(const QByteArray&)> halvikOnly(int window, const QByteArray& data) {
    return [=](const QByteArray& w) {
        return w.startsWith('\x09') ? test::halvikData(window, data) : QByteArray();
    };
}

std::function<QByteArray(const QByteArray&)> standardOnly(int window, const QByteArray& data) {
    return [=](const QByteArray& w) {
        return w.startsWith('\x02') ? test::standardData(window, data) : QByteArray();
    };
}

TEST_F(Exchange, AHalvikControllerIsFoundAtTheThirdAttemptAndKept) {
    line.responder = halvikOnly(7, "99");
    QByteArray data;
    EXPECT_EQ(ReadWindow(line, pub, op, 7, data, false), kWinData);
    EXPECT_EQ(data, QByteArray("99"));
    ASSERT_EQ(line.writes.size(), 3u);
    EXPECT_EQ(line.writes[0], BuildReadFrame(Public{}, 7));
    EXPECT_EQ(line.writes[1], BuildReadFrame(Public{}, 7));
    EXPECT_TRUE(line.writes[2].startsWith('\x09'));
    EXPECT_TRUE(pub.HalvikMode);
    ASSERT_EQ(op.shown.size(), 1u);
    EXPECT_EQ(op.shown[0].text, QStringLiteral("Halvik mode enabled"));
    EXPECT_EQ(op.shown[0].icon, Icon::Exclamation);
    EXPECT_EQ(op.shown[0].title, kAppTitle);

    // Every later request starts in the Halvik framing.
    op.clear();
    EXPECT_EQ(ReadWindow(line, pub, op, 7, data, false), kWinData);
    ASSERT_EQ(line.writes.size(), 4u);
    EXPECT_TRUE(line.writes[3].startsWith('\x09'));
    EXPECT_TRUE(op.shown.empty());
    EXPECT_EQ(WriteWindow(line, pub, op, 7, "1", false), kWinData);
    ASSERT_EQ(line.writes.size(), 5u);
    EXPECT_TRUE(line.writes[4].startsWith('\x09'));
}

TEST_F(Exchange, AStandardControllerSwitchesHalvikModeOff) {
    pub.HalvikMode = true;
    line.responder = standardOnly(7, "1");
    QByteArray data;
    EXPECT_EQ(ReadWindow(line, pub, op, 7, data, false), kWinData);
    EXPECT_EQ(line.writes.size(), 3u);
    EXPECT_FALSE(pub.HalvikMode);
    EXPECT_EQ(op.texts(), QStringList{"Halvik mode disabled"});
    // Silent reads switch just the same, without a word.
    pub.HalvikMode = true;
    op.clear();
    EXPECT_EQ(ReadWindow(line, pub, op, 7, data, true), kWinData);
    EXPECT_FALSE(pub.HalvikMode);
    EXPECT_TRUE(op.shown.empty());
}

TEST_F(Exchange, ASecondAttemptInTheSameFramingNeedsNoSwitch) {
    int calls = 0;
    line.responder = [&](const QByteArray&) {
        return ++calls == 2 ? test::standardData(7, "1") : QByteArray();
    };
    QByteArray data;
    EXPECT_EQ(ReadWindow(line, pub, op, 7, data, false), kWinData);
    EXPECT_EQ(line.writes.size(), 2u);
    EXPECT_FALSE(pub.HalvikMode);
    EXPECT_TRUE(op.shown.empty());
}

TEST_F(Exchange, ASilentControllerCostsFourAttemptsAndLeavesTheFramingInverted) {
    QByteArray data = "x";
    const double t0 = Clock::seconds();
    EXPECT_EQ(ReadWindow(line, pub, op, 7, data, false), kWinNoAnswer);
    const double took = Clock::seconds() - t0;
    EXPECT_GT(took, 1.9);
    EXPECT_LT(took, 3.0);
    EXPECT_TRUE(data.isEmpty());
    ASSERT_EQ(line.writes.size(), 4u);
    EXPECT_TRUE(line.writes[0].startsWith('\x02'));
    EXPECT_TRUE(line.writes[1].startsWith('\x02'));
    EXPECT_TRUE(line.writes[2].startsWith('\x09'));
    EXPECT_TRUE(line.writes[3].startsWith('\x09'));
    EXPECT_TRUE(pub.HalvikMode);
    EXPECT_EQ(op.texts(), QStringList{"Timeout on win 007"});
    // Input is discarded before every request.
    EXPECT_EQ(line.events.count(QStringLiteral("discard")), 4);
}

TEST_F(Exchange, WriteWindowSwitchesAtOnceAndSaysNothingAboutIt) {
    line.responder = [](const QByteArray& w) {
        return w.startsWith('\x09') ? test::halvikStatus(0x06) : QByteArray();
    };
    EXPECT_EQ(WriteWindow(line, pub, op, 999, "135790", false), kWinAck);
    ASSERT_EQ(line.writes.size(), 2u);
    EXPECT_TRUE(line.writes[0].startsWith('\x02'));
    EXPECT_TRUE(line.writes[1].startsWith('\x09'));
    EXPECT_TRUE(pub.HalvikMode);
    EXPECT_TRUE(op.shown.empty());

    line.writes.clear();
    line.responder = nullptr;
    EXPECT_EQ(WriteWindow(line, pub, op, 999, "135790", false), kWinNoAnswer);
    EXPECT_EQ(line.writes.size(), 2u);
    EXPECT_FALSE(pub.HalvikMode);
    EXPECT_EQ(op.texts(), QStringList{"Timeout on win 999"});
}

TEST_F(Exchange, InputWaitingBeforeARequestIsDiscarded) {
    line.feed(test::standardData(7, "OLD"));
    line.queueReply(test::standardData(7, "NEW"));
    QByteArray data;
    EXPECT_EQ(ReadWindow(line, pub, op, 7, data, true), kWinData);
    EXPECT_EQ(data, QByteArray("NEW"));
}

TEST_F(Exchange, TheAddressIsReadAtEveryRequest) {
    // The controller answers with the address it was asked at.
    line.responder = [](const QByteArray& w) { return test::standardData(7, "1", quint8(w.at(1)) - 0x80); };
    QByteArray data;
    ReadWindow(line, pub, op, 7, data, true);
    pub.SerialAddress = 5;
    ReadWindow(line, pub, op, 7, data, true);
    ASSERT_EQ(line.writes.size(), 2u);
    EXPECT_EQ(quint8(line.writes[0].at(1)), 0x80);
    EXPECT_EQ(quint8(line.writes[1].at(1)), 0x85);
}

TEST_F(Exchange, APortFailureReachesTheCaller) {
    line.close();
    QByteArray data;
    EXPECT_THROW(ReadWindow(line, pub, op, 7, data, false), PortError);
    EXPECT_THROW(WriteWindow(line, pub, op, 7, "1", false), PortError);
    EXPECT_TRUE(op.shown.empty());
}

} // namespace
} // namespace kor
