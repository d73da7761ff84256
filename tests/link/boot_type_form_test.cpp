/*
 * Drives a BootTypeForm through its load against the scripted controller of CheckFixture and
 * checks what the operator sees: the captions, which of the two images shows, the port settings
 * and bootloader name, the power-on countdown widgets and the port failure message. The fixture's
 * TestClock makes every wait of the check and the operator pause pass in simulated time, so
 * differences of Clock::seconds() are exact. PromptingLine stands in for the line where the check
 * must find no bootloader without spending its prompt time-outs.
 */
#include "link/boot_type_form.h"

#include "check_fixture.h"
#include "platform/clock.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_clock.h"

#include <QLabel>
#include <QProgressBar>

namespace kor {
namespace {

// A bootloader that shows a prompt, but never its name, whenever the tool listens for one: the check
// finds nothing without spending the prompt time-outs.
class PromptingLine : public test::ScriptedLine {
public:
    // Only a yielding wait on an open, empty line gets the prompt text; blocking waits, as the
    // window exchange uses, pass through unchanged.
    bool waitForBytes(int count, int timeoutMs, WaitMode mode) override {
        if (mode == WaitMode::Yield && isOpen() && bytesWaiting() == 0) feed("\r\nReady? ");
        return ScriptedLine::waitForBytes(count, timeoutMs, mode);
    }
};

// The check's waits and the pause for the operator pass on the test clock.
struct BootTypeFormTest : test::CheckFixture {
    // QApplication must exist before the form, a widget, is built; the constructor body runs after
    // the fixture's members and before the test body.
    BootTypeFormTest() { test::qtApp(); }
    test::TestClock clock;
};

TEST_F(BootTypeFormTest, ShowsTheBootloaderAndTheLineAndPausesForTheOperator) {
    pub.StartupCustomerCode = QStringLiteral("7477");
    BootTypeForm form(ctx);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Check Bootloader Type"));
    EXPECT_EQ(form.LabelProtocol->text(), QStringLiteral("Communication Protocol:"));
    EXPECT_EQ(form.LabelType->text(), QStringLiteral("Bootloader Type:"));
    const double t0 = Clock::seconds();
    form.load();
    const double took = Clock::seconds() - t0;
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.Image2->isVisible());
    EXPECT_FALSE(form.Image1->isVisible());
    EXPECT_EQ(form.SSComPort->text(), QStringLiteral("38400,N,8,1"));
    EXPECT_FALSE(form.SSComPort->font().bold());
    EXPECT_EQ(form.SSBootType->text(), QStringLiteral("NEW Bootloader 1.0"));
    EXPECT_FALSE(form.LabelComm->isVisible());
    EXPECT_FALSE(form.ProgressBarComm->isVisible());
    EXPECT_EQ(pub.BootType, QStringLiteral("NEWBOOT"));
    // 1 s after the application stage, 2 s for the speed change, 3 s for the operator to read.
    EXPECT_GE(took, 6.0);
    // The upper bound shows that no other wait was spent: the bootloader prompts came at once.
    EXPECT_LT(took, 6.01);
    form.unload();
    EXPECT_FALSE(form.isVisible());
}

TEST_F(BootTypeFormTest, NoBootloaderShowsCheckConnectionInBoldAfterTheCountdown) {
    controller.banner = "\r\nReady? ";
    ctx.lineFactory = [this] {
        auto l = std::make_unique<PromptingLine>();
        l->responder = controller.responder(l.get());
        line = l.get();
        return l;
    };
    BootTypeForm form(ctx);
    // Without the operator pause, only the check's own waits remain.
    form.setResultPauseMs(0);
    struct Seen {
        bool labelShown;
        QString caption;
        bool barShown;
        int value;
    };
    std::vector<Seen> seen;
    // Snapshots the countdown widgets at each wake-up sequence, while the check is still running.
    controller.onWakeUp = [&] {
        seen.push_back({form.LabelComm->isVisible(), form.LabelComm->text(),
                        form.ProgressBarComm->isVisible(), form.ProgressBarComm->value()});
    };
    pub.BootType = QStringLiteral("NEWBOOT"); // from an earlier check
    form.load();

    EXPECT_TRUE(form.Image1->isVisible());
    EXPECT_FALSE(form.Image2->isVisible());
    EXPECT_EQ(form.SSComPort->text(), QStringLiteral("CHECK CONNECTION"));
    EXPECT_TRUE(form.SSComPort->font().bold());
    EXPECT_TRUE(form.SSBootType->text().isEmpty());
    // The BootType left by an earlier check is cleared when no bootloader answers.
    EXPECT_TRUE(pub.BootType.isEmpty());
    EXPECT_EQ(pub.PortSettings, QStringLiteral("9600,N,8,1"));
    EXPECT_FALSE(form.LabelComm->isVisible());
    EXPECT_FALSE(form.ProgressBarComm->isVisible());

    // One snapshot per power-on attempt; from the second one the bar counts down, one less per
    // attempt, so the last snapshot holds 2 and the bar is left at 1 once hidden.
    ASSERT_EQ(seen.size(), size_t(kPowerOnAttempts));
    EXPECT_TRUE(seen[1].labelShown);
    EXPECT_TRUE(seen[1].barShown);
    EXPECT_EQ(seen[1].caption, QStringLiteral("POWER ON TARGET"));
    EXPECT_EQ(seen[1].value, kPowerOnAttempts);
    EXPECT_EQ(seen.back().value, 2);
    EXPECT_EQ(form.ProgressBarComm->value(), 1);
    // A missing bootloader brings no message box; the bold caption is the only sign.
    EXPECT_TRUE(op.shown.empty());
}

TEST_F(BootTypeFormTest, APortFailureShowsTheMessageAndLeavesTheCaptionsEmpty) {
    // The port number from the settings shows up as COM4 in the message.
    store.set(kAppKORupgrader, QStringLiteral("Port"), QStringLiteral("4"));
    failOpen = PortError::Kind::Busy;
    BootTypeForm form(ctx);
    const double t0 = Clock::seconds();
    form.load();
    EXPECT_LT(Clock::seconds() - t0, 1.0); // ends at once, no pause
    EXPECT_EQ(op.texts(), QStringList{"The port COM4 is in use by another program: close it and try again."});
    EXPECT_TRUE(form.SSComPort->text().isEmpty());
    EXPECT_TRUE(form.SSBootType->text().isEmpty());
}

} // namespace
} // namespace kor
