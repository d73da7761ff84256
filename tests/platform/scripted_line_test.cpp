/*
 * Checks the ScriptedLine test double: it answers a write from its reply queue, read() hands out
 * at most the input length with 0 meaning the rest, writes are recorded, and unsupported line
 * settings throw PortError.
 */
#include "tests/support/scripted_line.h"

#include <gtest/gtest.h>

using kor::test::ScriptedLine;

TEST(ScriptedLine, AnswersEachWriteFromTheQueueAndHonoursInputLength) {
    ScriptedLine line;
    line.open();
    line.queueReply("AB");
    line.write("x");
    line.setInputLength(1);
    EXPECT_EQ(line.read(), QByteArray("A"));
    line.setInputLength(0);
    EXPECT_EQ(line.read(), QByteArray("B"));
    EXPECT_EQ(line.written(), QByteArray("x"));
}

TEST(ScriptedLine, RefusesSettingsTheControllerDoesNotSpeak) {
    ScriptedLine line;
    EXPECT_THROW(line.setSettings("19200,N,8,1"), kor::PortError);
    line.setSettings("38400,N,8,1");
    EXPECT_EQ(line.baud(), 38400);
}
