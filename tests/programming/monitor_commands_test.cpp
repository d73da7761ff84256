#include "programming/monitor_commands.h"

#include "paced_line.h"
#include "platform/clock.h"
#include "tests/support/scripted_line.h"
#include "tests/support/test_clock.h"

#include <gtest/gtest.h>

using namespace kor;
using kor::test::ScriptedLine;

TEST(MonitorCommands, InviacomAppendsCROnlyAndDropsTheAnswer) {
    ScriptedLine line;
    line.open();
    line.queueReply("\r\n>");
    MonitorCommands m(line);
    EXPECT_TRUE(m.inviacom("E01000A"));
    EXPECT_EQ(line.written(), QByteArray("E01000A\r"));
    EXPECT_EQ(line.bytesWaiting(), 0);
}

TEST(MonitorCommands, LeggiReadsBytesMostSignificantFirst) {
    ScriptedLine line;
    line.open();
    line.queueReply("03\r\n");
    line.queueReply("E8\r\n");
    MonitorCommands m(line);
    int address = 0x100;
    EXPECT_EQ(m.leggi(2, address), QStringLiteral("1000"));
    EXPECT_EQ(address, 0x100);
    EXPECT_EQ(line.writes, (std::vector<QByteArray>{"R0100\r", "R0101\r"}));
}

TEST(MonitorCommands, LeggiGivesTheUnsignedValueOfFourBytes) {
    ScriptedLine line;
    line.open();
    for (int i = 0; i < 4; ++i)
        line.queueReply("FF");
    EXPECT_EQ(MonitorCommands(line).leggi(4, 0x7FFE), QStringLiteral("4294967295"));
    EXPECT_EQ(line.writes.back(), QByteArray("R8001\r"));
}

TEST(MonitorCommands, AddressesAreUpperCaseAndAtLeastFourDigits) {
    EXPECT_EQ(MonitorCommands::readCommand(0xA), QByteArray("R000A\r"));
    EXPECT_EQ(MonitorCommands::readCommand(0xabcd), QByteArray("RABCD\r"));
    EXPECT_EQ(MonitorCommands::readCommand(0x12345), QByteArray("R12345\r"));
}

TEST(MonitorCommands, AnswerIsReadAsHexUpToItsFirstOtherCharacter) {
    EXPECT_EQ(MonitorCommands::leadingHex("2C\r\n"), 0x2Cu);
    EXPECT_EQ(MonitorCommands::leadingHex("ff"), 0xFFu);
    EXPECT_EQ(MonitorCommands::leadingHex("\r\n2C"), 0u);
    EXPECT_EQ(MonitorCommands::leadingHex(""), 0u);
}

TEST(MonitorCommands, SilentControllerEndsTheWaitAtTheLimit) {
    kor::test::TestClock clock;
    ScriptedLine line;
    line.open();
    MonitorCommands m(line);
    const double start = Clock::seconds();
    EXPECT_FALSE(m.inviacom("E010000"));
    line.queueReply("0"); // one character where two are expected
    EXPECT_EQ(m.leggi(1, 0x100), std::nullopt);
    const double took = Clock::seconds() - start;
    EXPECT_GE(took, 2 * kMonitorAnswerMs / 1000.0);
    EXPECT_LT(took, 2 * kMonitorAnswerMs / 1000.0 + 0.01);
}

// The monitor answers "R" with two hexadecimal digits and a line end; on a UART the line end may come in
// after the tool has taken the digits, or only after the tool has sent its next "R". Neither may be taken
// for the next byte's answer.
TEST(MonitorCommands, LeggiIsNotMisledByALateLineEnd) {
    struct Case {
        const char* what;
        QList<QByteArray> answers;   // to R0100 and R0101, as they arrive at once
        QList<QByteArray> afterRead; // what arrives after the tool has read
    };
    const Case cases[] = {
        {"line end waiting when the next R goes out", {"03", "E8\r\n"}, {"\r\n"}},
        {"line end arriving ahead of the next answer", {"03", "\r\nE8\r\n"}, {}},
        {"line end in two pieces", {"03\r", "\nE8\r\n"}, {"\n"}},
        {"answers whole", {"03\r\n", "E8\r\n"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kor::test::PacedLine line;
        line.open();
        for (const auto& a : c.answers)
            line.queueReply(a);
        for (const auto& p : c.afterRead)
            line.afterRead(p);
        EXPECT_EQ(MonitorCommands(line).leggi(2, 0x100), QStringLiteral("1000"));
        EXPECT_EQ(line.writes, (std::vector<QByteArray>{"R0100\r", "R0101\r"}));
    }
}

TEST(MonitorCommands, LeggiDiscardsWhatWaitsBeforeEachRead) {
    ScriptedLine line;
    line.open();
    line.feed("\r\n>");
    line.queueReply("7F\r\n");
    EXPECT_EQ(MonitorCommands(line).leggi(1, 0x20), QStringLiteral("127"));
    EXPECT_EQ(line.events.count(QStringLiteral("discard")), 1);
}

// Each answer is read to its end, whatever the monitor ends it with and however its pieces come: nothing
// of it but a late LF is left for the next command (which skips line ends ahead of its answer), and a line
// end of an earlier answer is never taken for this one. A write's answer is complete at its first
// character: the line end that has come with it is taken, none is waited for.
TEST(MonitorCommands, InviacomReadsEachAnswerToItsEnd) {
    kor::test::TestClock clock;
    struct Case {
        const char* what;
        QByteArray answer;    // arrives with the command
        QByteArray afterRead; // arrives as the tool reads the first piece
        double spent;         // seconds the command waits
    };
    const Case cases[] = {
        {"star alone", "*", {}, 0},
        {"star and CR", "*\r", {}, 0},
        {"star, CR and LF", "*\r\n", {}, 0},
        {"the CR after the star", "*", "\r", 0},
        {"the LF after the CR", "*\r", "\n", 0},
        {"CR LF after the star", "*", "\r\n", 0},
        {"an earlier answer's line end ahead of the star", "\r\n", "*\r\n", 0},
        {"an earlier answer's CR ahead of the star", "\r", "*", 0},
        {"something other than a line end behind the star", "*>", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kor::test::PacedLine line;
        line.open();
        line.queueReply(c.answer);
        if (!c.afterRead.isEmpty()) line.afterRead(c.afterRead);
        const double start = Clock::seconds();
        EXPECT_TRUE(MonitorCommands(line).inviacom("E010003"));
        EXPECT_NEAR(Clock::seconds() - start, c.spent, 1e-6);
        QByteArray left = line.pendingInput();
        left.replace('\n', QByteArray());
        EXPECT_EQ(left, QByteArray()) << "the rest of the answer was left for the next command";
    }
    EXPECT_EQ(monitorQuietGapMs(9600), 4);
    EXPECT_EQ(monitorQuietGapMs(38400), 1);
}

// A monitor that ends its write answers with a line end, on a line where the line end comes in after the
// tool has taken the "*": written three bytes, then read back, every answer is its own.
TEST(MonitorCommands, WritesAndReadsStayInStepWhenLineEndsComeLate) {
    kor::test::TestClock clock;
    kor::test::PacedLine line;
    line.open();
    for (int i = 0; i < 3; ++i) {
        line.queueReply("*");
        line.afterRead("\r\n");
    }
    MonitorCommands m(line);
    for (const QByteArray& w : {QByteArray("E0100FF"), QByteArray("E01017F"), QByteArray("E010200")})
        EXPECT_TRUE(m.inviacom(w));
    line.queueReply("FF\r");
    line.afterRead("\n");
    line.queueReply("7F\r");
    line.afterRead("\n");
    line.queueReply("00");
    line.afterRead("\r\n");
    EXPECT_EQ(m.leggi(3, 0x100), QString::number(0xFF7F00));
    EXPECT_EQ(line.writes.size(), 6u);
}

// A real port's count pulls in what its driver holds: the rest of an answer can already be in the buffer
// when the wait for it begins, and no further byte will come to end that wait. Each answer must be taken
// from what waits, not awaited again.
TEST(MonitorCommands, AnswerWhoseRestCameInWithTheReadIsTaken) {
    kor::test::TestClock clock;
    struct Case {
        const char* what;
        QByteArray first;     // arrives with the command
        QByteArray afterRead; // arrives as the tool reads the first piece
        QString value;
        bool endsQuiet; // nothing tells its end: it ends after the quiet gap
    };
    const Case cases[] = {
        {"second digit and line end", "0", "3\r\n", QStringLiteral("3"), false},
        {"both digits after a late line end", "\r\n", "E8\r\n", QStringLiteral("232"), false},
        {"second digit alone", "F", "F", QStringLiteral("255"), true},
        {"second digit and a prompt", "0", "3>", QStringLiteral("3"), false},
    };
    // Read to their ends: an answer with its line end, or another character behind its digits, is taken
    // at once; digits alone after the quiet gap.
    const double gap = monitorQuietGapMs(9600) / 1000.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kor::test::PacedLine line;
        line.open();
        line.queueReply(c.first);
        line.afterRead(c.afterRead);
        const double start = Clock::seconds();
        EXPECT_EQ(MonitorCommands(line).leggi(1, 0x100), c.value);
        const double spent = c.endsQuiet ? gap : 0;
        EXPECT_NEAR(Clock::seconds() - start, spent, 1e-6) << "no time spent waiting for bytes that had come";
    }
}

TEST(MonitorCommands, CrcQueryReadsItsAnswerToTheCR) {
    kor::test::TestClock clock;
    struct Case {
        const char* what;
        QByteArray waiting;   // already waiting when the query goes out (discarded)
        QByteArray answer;    // arrives with the query
        QByteArray afterRead; // arrives as the tool reads
        QByteArray expected;
    };
    const Case cases[] = {
        {"CR alone", {}, "\r", {}, "\r"},
        {"a banner's tail waiting is no answer", "\r\n", "\r", {}, "\r"},
        {"refusal in two pieces", {}, "?", "\r", "?\r"},
        {"a line end after the CR is not part of it", {}, "\r\n", {}, "\r"},
        {"silence", {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kor::test::PacedLine line;
        line.open();
        line.feed(c.waiting);
        line.queueReply(c.answer);
        if (!c.afterRead.isEmpty()) line.afterRead(c.afterRead);
        EXPECT_EQ(MonitorCommands(line).crcQuery(QStringLiteral("000a"), 500), c.expected);
        EXPECT_EQ(line.writes, (std::vector<QByteArray>{"C000A\r"}));
    }
}
