// The windows' lines hold the device for the programming sequence that runs: the reading window, the
// connection window and the programming window each open and close the port, and another run cannot take
// it in between; the windows of the sequence never refuse each other; the device is free again when the
// sequence ends. A line made outside a sequence holds nothing.

#include "app/programming_sequence.h"
#include "app/window_lines.h"
#include "link/connection_check.h"
#include "platform/device_run_lock.h"
#include "tests/app/shell_fixture.h"
#include "tests/platform/pty_pair.h"

using namespace kor;
using kor::test::PtyPair;
using Result = DeviceRunLock::Result;

namespace {

class WindowLinesTest : public kor::test::ShellTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid());
        ASSERT_TRUE(pty.ok());
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        bind(2, pty.slavePath());
        settings.set(kAppKORupgrader, kPortKey, QStringLiteral("2"));
        makeLine = [this] { return lines.make(); };
    }
    void TearDown() override { qunsetenv("XDG_RUNTIME_DIR"); }

    // What a window does with its line: configure, open, close.
    void openAndClose() {
        std::unique_ptr<Line> line = ctx.newLine();
        line->setPortNumber(ctx.portNumber());
        line->open();
        line->close();
    }

    // Another run (kor-cli, a second session) trying the device now.
    Result otherRunTakes() {
        RunHold other;
        return other.take(pty.slavePath());
    }

    QTemporaryDir runtime;
    PtyPair pty;
    WindowLines lines{portMap, nullptr};
};

TEST_F(WindowLinesTest, TheWindowsOfOneSequenceHoldTheDeviceUntilItEnds) {
    QStringList seen;
    ProgrammingSequence::Steps steps;
    steps.holdDevice = [this] { return lines.holdSequence(); };
    steps.customers = [&] {
        EXPECT_EQ(otherRunTakes(), Result::Taken) << "held before the first open";
        openAndClose(); // the reading window
        pub.ProgrammingOption = 1;
        seen << QStringLiteral("reading");
    };
    steps.connectionCheck = [&] {
        EXPECT_EQ(otherRunTakes(), Result::Held) << "free between the reading and the check";
        openAndClose(); // the application stage
        openAndClose(); // the bootloader link, after the second of pause
        pub.BootType = kNewBoot;
        seen << QStringLiteral("check");
    };
    steps.programmingWindow = [&] {
        EXPECT_EQ(otherRunTakes(), Result::Held) << "free between the check and the programming window";
        EXPECT_NO_THROW(openAndClose()); // START
        seen << QStringLiteral("programming");
    };
    EXPECT_EQ(ProgrammingSequence(ctx, steps).run(), ProgrammingSequence::End::ProgrammingShown);
    EXPECT_EQ(seen, QStringList({"reading", "check", "programming"}));
    EXPECT_TRUE(op.shown.empty());
    // The sequence has ended: the device is free for the next run.
    EXPECT_FALSE(DeviceRunLock::holderOf(pty.slavePath()).has_value());
    EXPECT_EQ(otherRunTakes(), Result::Taken);
}

// Another run holds the device: the sequence's first open is refused, naming it, once; nothing more opens.
TEST_F(WindowLinesTest, ADeviceAnotherRunHoldsEndsTheSequenceWithTheHolderNamed) {
    RunHold other;
    ASSERT_EQ(other.take(pty.slavePath()), Result::Taken);
    ProgrammingSequence::Steps steps;
    steps.holdDevice = [this] { return lines.holdSequence(); };
    steps.customers = [&] { pub.ProgrammingOption = 0; };
    steps.connectionCheck = [&] { openAndClose(); };
    EXPECT_EQ(ProgrammingSequence(ctx, steps).run(), ProgrammingSequence::End::Failed);
    ASSERT_EQ(op.shown.size(), 1u);
    EXPECT_TRUE(op.shown[0].text.contains(QStringLiteral("is in use by another run of the KOR upgrader")))
        << qPrintable(op.shown[0].text);
    EXPECT_TRUE(
        op.shown[0].text.contains(QStringLiteral("process %1").arg(QCoreApplication::applicationPid())))
        << qPrintable(op.shown[0].text);
    EXPECT_TRUE(other.holds(pty.slavePath()));
}

// The port configuration's test opens the port outside any sequence: it holds nothing afterwards.
TEST_F(WindowLinesTest, ALineOutsideASequenceHoldsNothing) {
    std::unique_ptr<Line> line = ctx.newLine();
    line->setPortNumber(2);
    line->open();
    EXPECT_FALSE(DeviceRunLock::holderOf(pty.slavePath()).has_value());
    line->close();
    EXPECT_EQ(otherRunTakes(), Result::Taken);
}

} // namespace
