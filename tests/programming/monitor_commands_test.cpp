#include "programming/monitor_commands.h"

#include "platform/clock.h"
#include "tests/support/scripted_line.h"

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
    ScriptedLine line;
    line.open();
    MonitorCommands m(line);
    const double start = Clock::seconds();
    EXPECT_FALSE(m.inviacom("E010000"));
    line.queueReply("0"); // one character where two are expected
    EXPECT_EQ(m.leggi(1, 0x100), std::nullopt);
    const double took = Clock::seconds() - start;
    EXPECT_GE(took, 2 * kMonitorAnswerMs / 1000.0 - 0.1);
    EXPECT_LT(took, 2 * kMonitorAnswerMs / 1000.0 + 1.0);
}
