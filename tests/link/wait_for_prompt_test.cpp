/*
 * Tests WaitForPrompt on a TimedLine whose waits pass on the fixture's test clock. It collects the
 * line's text until a blank followed by a colon, or a question mark followed by a blank, appears
 * anywhere in it, and then returns all of it; after kPromptWaitMs it returns an empty text
 * instead.
 */
#include "link/bootloader_link.h"

#include "platform/clock.h"
#include "tests/support/test_clock.h"
#include "timed_line.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

using test::TimedLine;

// The waits pass on the test clock.
struct Prompt : ::testing::Test {
    // The line is opened before each case, since a wait on a closed line throws.
    Prompt() { line.open(); }
    test::TestClock clock;
    TimedLine line;
};

TEST_F(Prompt, ReturnsEverythingCollectedOnceAPromptEndingArrives) {
    const struct {
        QByteArray text;
    } cases[] = {{"\r\nNEW Bootloader 1.04\r\nw. flash\r\nSelect :"}, {"Speed 1/2? "}, {"a :b"}, {"x? y"}};
    for (const auto& c : cases) {
        line.feed(c.text);
        const double t0 = Clock::seconds();
        EXPECT_EQ(WaitForPrompt(line), c.text);
        EXPECT_EQ(Clock::seconds() - t0, 0.0) << "no wait at all";
    }
}

TEST_F(Prompt, ReadsAllWaitingCharactersAtOnceAndJoinsBatches) {
    line.setInputLength(0);
    line.feed("Choice");
    line.drip("? ", 150);
    const QByteArray got = WaitForPrompt(line);
    EXPECT_EQ(got, QByteArray("Choice? "));
    // It waited for the line (yielding), it did not spin.
    ASSERT_FALSE(line.waitModes.empty());
    // Two characters 150 ms apart need only a few yielding waits.
    EXPECT_LE(line.waitModes.size(), 4u);
    for (const WaitMode m : line.waitModes)
        EXPECT_EQ(m, WaitMode::Yield);
}

TEST_F(Prompt, NeedsTheBlankOfThePromptEnding) {
    // ":?" without a blank is no prompt ending, so the wait goes on until " :" arrives.
    line.feed("Select:?\r\n");
    line.drip(" :", 100);
    EXPECT_EQ(WaitForPrompt(line), QByteArray("Select:?\r\n :"));
}

TEST_F(Prompt, GivesUpWithAnEmptyTextAfterThreeSeconds) {
    line.feed("NEW Bootloader, but no prompt");
    const double t0 = Clock::seconds();
    EXPECT_TRUE(WaitForPrompt(line).isEmpty());
    const double took = Clock::seconds() - t0;
    EXPECT_GE(took, kPromptWaitMs / 1000.0);
    EXPECT_LT(took, kPromptWaitMs / 1000.0 + 0.01);
}

TEST_F(Prompt, APortFailureReachesTheCaller) {
    line.close();
    EXPECT_THROW(WaitForPrompt(line), PortError);
}

} // namespace
} // namespace kor
