// The HV-module sequence of the programming run on a scripted line, byte for byte. Its waits are the
// module's own (nine seconds for the splitter box alone): they pass on the test clock.

#include "programming/file_par_ctrl.h"
#include "programming/programming_run.h"
#include "recording_view.h"
#include "run_fixture.h"

#include "link/window_protocol.h"
#include "platform/clock.h"
#include "tests/link/answer_frames.h"
#include "tests/support/test_clock.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace kor;
using namespace kor::test;

namespace {

class HvRunTest : public RunFixture {
protected:
    void SetUp() override {
        pub_.DeviceType = QStringLiteral("Splitter Box");
        pub_.PortSettings = QStringLiteral("38400,N,8,1");
        // Test data in place of the module's code: the run must take the code from the settings.
        settings_.setValue(kAppKORupgrader, QStringLiteral("Keys"), QStringLiteral("HvBootCode"),
                           QStringLiteral("777777"));
        line_ = ctx_.newLine();
        run_ = std::make_unique<ProgrammingRun>(ctx_, *line_, view_, set_);
    }
    // A module behind the box: boot code acknowledged, its banner on the first CR (`banner`), its
    // speed answer to "y" (`speedAnswer`), and the bootloader's answers to "w" and records
    // (`eraseAnswer`, `recordAnswer`). At 38400 baud it answers only when `answersAt38400`.
    void module() {
        paced_->responder = [this](const QByteArray& w) -> QByteArray {
            if (paced_->baud() == 38400 && !answersAt38400) return {};
            if (w.startsWith('\x02')) return frameAnswer(w);
            if (w == "\r") return ++crs_ == 1 ? banner : QByteArray("\r\nSelect :");
            if (w == "y") return speedAnswer;
            if (w == "w") return eraseAnswer;
            if (w.startsWith("S")) return recordAnswer;
            return {};
        };
    }
    // The controller's application answers the read of window 999 that confirms the handover (unless
    // `applicationAnswers` is false); every write is acknowledged.
    QByteArray frameAnswer(const QByteArray& w) const {
        if (w == BuildReadFrame(pub_, 999))
            return applicationAnswers ? standardData(999, "000000") : QByteArray();
        return standardStatus('\x06');
    }
    bool applicationAnswers = true;
    QByteArray banner = "\r\nNORDAX Bootloader 1.4\r\nw. Erase Flash\r\ny. Baud rate\r\nSelect :";
    QByteArray speedAnswer = "\r\n1) 9600 ? ";
    QByteArray eraseAnswer = "*";
    QByteArray recordAnswer = "*";
    bool answersAt38400 = true;
    int crs_ = 0;

    static RunOptions hvOptions(bool flashHv, bool runHv) {
        RunOptions o;
        o.CheckRunAppl = true;
        o.CheckFlashHV = flashHv;
        o.CheckRunHV = runHv;
        return o;
    }
    static int count(const std::vector<QByteArray>& writes, const QByteArray& w) {
        return int(std::count(writes.begin(), writes.end(), w));
    }

    TestClock clock_;
    RecordingView view_;
    FileParCtrl set_;
    std::unique_ptr<Line> line_;
    std::unique_ptr<ProgrammingRun> run_;
};

} // namespace

// A NORDAX module whose speed answer offers no 38400: nothing is chosen (no "1"), and the module is
// programmed and started at 9600 baud. Only the HV application start is asked for: the HV labels stay.
TEST_F(HvRunTest, ModuleWithoutSpeedOfferIsStartedAt9600WithoutAChoice) {
    int crs = 0;
    paced_->responder = [&](const QByteArray& w) -> QByteArray {
        if (w.startsWith('\x02')) return frameAnswer(w);
        if (w == "\r")
            return ++crs == 1 ? QByteArray("\r\nNORDAX Bootloader 1.4\r\nw. Erase Flash\r\ny. Baud rate\r\n"
                                           "z. Run application\r\nSelect :")
                              : QByteArray("\r\nSelect :");
        if (w == "y") return "\r\n1) 9600\r\nChoice ? ";
        return {};
    };
    RunOptions o;
    o.CheckRunAppl = true;
    o.CheckRunHV = true;
    const double start = Clock::seconds();
    run_->StartCommand(o);
    const double took = Clock::seconds() - start;

    EXPECT_TRUE(op_.shown.empty()) << op_.texts().join('|').toStdString();
    const QByteArray bootCode = BuildWriteFrame(pub_, 999, "777777");
    EXPECT_EQ(paced_->writes,
              (std::vector<QByteArray>{"z", BuildReadFrame(pub_, 999), bootCode, "\r", "y", "\r", "z"}));
    // The bootloader's port, closed for the box; the box at 9600 baud with XON/XOFF, and no other speed.
    const QStringList opens = paced_->events.filter(QStringLiteral("open"));
    EXPECT_EQ(opens, QStringList({"open COM1 38400,N,8,1", "open COM1 9600,N,8,1"}));
    EXPECT_FALSE(paced_->events.join('|').contains(QStringLiteral("settings 38400")));
    EXPECT_EQ(paced_->handshaking(), Handshaking::XonXoff);
    EXPECT_FALSE(paced_->isOpen());

    EXPECT_EQ(view_.hvLinks,
              (std::vector<HvLink>{HvLink::Connecting, HvLink::Connected, HvLink::ApplicationStep}));
    EXPECT_EQ(view_.hvPorts, QStringList({"9600,N,8,1"}));
    EXPECT_EQ(view_.hvAnimations, 1);
    EXPECT_EQ(view_.running,
              (std::vector<std::pair<Unit, bool>>{{Unit::Controller, false}, {Unit::Hv, true}}));
    EXPECT_EQ(view_.hv.caption, QStringLiteral("Application running..."));
    EXPECT_TRUE(view_.changes.empty()) << "the HV labels stay Esito";
    EXPECT_EQ(run_->hvLinkOutcome(), Outcome::Pass);
    EXPECT_EQ(run_->hvApplicationOutcome(), Outcome::Pass);
    EXPECT_FALSE(run_->HvLinkPending);
    EXPECT_TRUE(run_->OperationStarted);
    ASSERT_TRUE(view_.ended);
    EXPECT_FALSE(view_.ended->restoreOptions);

    // The box's nine seconds, two after the port, one either side of the CR, two after the speed answer.
    const double waits =
        (kHvModuleStartMs + kHvAfterOpenMs + 2 * kHvBannerPauseMs + kHvAfterSpeedOfferMs) / 1000.0;
    EXPECT_GE(took, waits);
    EXPECT_LT(took, waits + 0.5);
}

// The box's port cannot be opened again after the controller's application start: the run ends as on
// any failure of the line, with the HV link shown as failed.
TEST_F(HvRunTest, PortLostOnTheWayToTheModuleEndsTheRunInOnePlace) {
    paced_->responder = [&](const QByteArray& w) -> QByteArray {
        if (w == "z") paced_->failOpen = PortError::Kind::Busy;
        return {};
    };
    RunOptions o;
    o.CheckRunAppl = true;
    o.CheckFlashHV = true;
    pub_.ProgramHVFilePath = file("hv.s19", "S1040000AA51\r\n");
    run_->StartCommand(o);

    ASSERT_EQ(op_.shown.size(), 1u) << op_.texts().join('|').toStdString();
    EXPECT_TRUE(op_.shown[0].text.startsWith(QStringLiteral("The port COM1 is in use by another program")))
        << op_.shown[0].text.toStdString();
    EXPECT_EQ(op_.shown[0].icon, Icon::Critical);
    EXPECT_EQ(paced_->writes, (std::vector<QByteArray>{"z"}));
    EXPECT_EQ(view_.hvLinks, (std::vector<HvLink>{HvLink::Connecting, HvLink::Failed}));
    EXPECT_TRUE(run_->HvLinkPending);
    EXPECT_EQ(run_->hvLinkOutcome(), Outcome::Fail);
    EXPECT_TRUE(run_->portFailed());
    EXPECT_FALSE(paced_->isOpen());
    ASSERT_TRUE(view_.ended);
    EXPECT_TRUE(view_.ended->portFailed);
    EXPECT_TRUE(view_.ended->restoreOptions);
    EXPECT_TRUE(view_.ended->enableStart);
    EXPECT_FALSE(run_->isRunning());
}

// A controller step that failed leaves the controller in its own bootloader: the HV sequence is not
// entered (its banner test would find that bootloader, and the HV listing would go into the
// controller's flash). No port is reopened, no boot code or HV command goes out, the HV labels stay.
TEST_F(HvRunTest, NoHvSequenceAfterAControllerFailure) {
    pub_.ProgramFilePath = file("app.s19", "S00600004844521B\r\nS1040000AA51\r\nS1040001BB3F\r\n");
    pub_.ProgramHVFilePath = file("hv.s19", "S1040000AA51\r\n");
    // The controller's bootloader refuses the second data record.
    for (const QByteArray& r : {QByteArray("w\r\n*"), QByteArray(), QByteArray("*"), QByteArray("ERR\r\n")})
        paced_->queueReply(r);
    RunOptions o = hvOptions(true, true);
    o.CheckFlash = true;
    run_->StartCommand(o);

    EXPECT_EQ(op_.headlines(), QStringList({"Flash program error", "Impossible Run Application"}));
    EXPECT_EQ(paced_->writes.back(), QByteArray("S1040001BB3F")) << "nothing after the refused record";
    EXPECT_EQ(count(paced_->writes, "z"), 0);
    EXPECT_EQ(paced_->events.filter(QStringLiteral("open")).size(), 1);
    EXPECT_TRUE(view_.hvLinks.empty());
    EXPECT_EQ(view_.hvAnimations, 0);
    EXPECT_EQ(run_->outcome(ResultLabel::FlashEraseHV), Outcome::NotRun);
    EXPECT_EQ(run_->outcome(ResultLabel::FlashProgramHV), Outcome::NotRun);
    EXPECT_EQ(run_->hvLinkOutcome(), Outcome::NotRun);
    EXPECT_EQ(run_->hvApplicationOutcome(), Outcome::NotRun);
    EXPECT_EQ(run_->applicationOutcome(), Outcome::Fail);
    ASSERT_TRUE(view_.ended) << "EXIT is enabled again";
    EXPECT_FALSE(paced_->isOpen());
}

// After the controller's "z" behind the box, closing the window sends nothing, even when the HV
// module could not be reached: the controller's application runs.
TEST_F(HvRunTest, AfterAFailedHvLinkClosingSendsNoSecondApplicationStart) {
    banner = "\r\n"; // no bootloader banner from the module
    module();
    run_->StartCommand(hvOptions(false, true));
    EXPECT_EQ(op_.texts(), QStringList({"HV Module Error\r\nImpossible to enter in Boot mode"}));
    EXPECT_EQ(run_->hvLinkOutcome(), Outcome::Fail);
    EXPECT_EQ(count(paced_->writes, "z"), 1);

    paced_->writes.clear();
    paced_->events.clear();
    run_->leaveControllerRunning();
    EXPECT_TRUE(paced_->writes.empty());
    EXPECT_TRUE(paced_->events.isEmpty()) << paced_->events.join('|').toStdString();
}

// A module that offered 38400 baud but does not answer there (it missed the "2"): no prompt, so the
// connection failed, as without a banner; nothing is erased.
TEST_F(HvRunTest, AModuleSilentAfterTheSpeedChangeIsAFailedConnection) {
    speedAnswer = "\r\n1) 9600  2) 38400 ? ";
    answersAt38400 = false;
    module();
    pub_.ProgramHVFilePath = file("hv.s19", "S1040000AA51\r\n");
    run_->StartCommand(hvOptions(true, true));
    EXPECT_EQ(op_.texts(), QStringList({"HV Module Error\r\nImpossible to enter in Boot mode"}));
    EXPECT_EQ(op_.shown[0].icon, Icon::Critical);
    EXPECT_EQ(paced_->writes.back(), QByteArray("\r"));
    EXPECT_EQ(count(paced_->writes, "w"), 0);
    EXPECT_EQ(view_.hvPorts, QStringList({"9600,N,8,1", "38400,N,8,1"}));
    EXPECT_EQ(view_.hvLinks, (std::vector<HvLink>{HvLink::Connecting, HvLink::Failed}));
    EXPECT_EQ(run_->hvLinkOutcome(), Outcome::Fail);
    EXPECT_EQ(run_->hvApplicationOutcome(), Outcome::Fail);
    EXPECT_TRUE(run_->HvLinkPending);
    EXPECT_FALSE(paced_->isOpen());
}

// A failed HV erase or program step refuses the HV application start.
TEST_F(HvRunTest, AFailedHvFlashStepRefusesTheHvApplicationStart) {
    struct Case {
        const char* name;
        QByteArray erase, record;
        QString message;
        Outcome eraseOutcome, programOutcome;
    };
    const Case cases[] = {
        {"erase", "ERR: flash erase failed\r\n", "*", QStringLiteral("Flash erase error"), Outcome::Fail,
         Outcome::NotRun},
        {"program", "*", "ERR: write failed\r\n", QStringLiteral("Flash program error"), Outcome::Pass,
         Outcome::Fail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        op_.clear();
        crs_ = 0;
        eraseAnswer = c.erase;
        recordAnswer = c.record;
        auto l = ctx_.newLine();
        module();
        RecordingView v;
        FileParCtrl set;
        ProgrammingRun r(ctx_, *l, v, set);
        pub_.ProgramHVFilePath = file("hv.s19", "S1040000AA51\r\nS1040001BB3F\r\n");
        r.StartCommand(hvOptions(true, true));
        EXPECT_EQ(op_.texts(), QStringList({c.message, "Impossible Run Application"}));
        EXPECT_EQ(r.outcome(ResultLabel::FlashEraseHV), c.eraseOutcome);
        EXPECT_EQ(r.outcome(ResultLabel::FlashProgramHV), c.programOutcome);
        EXPECT_EQ(count(paced_->writes, "z"), 1) << "only the controller's application start";
        EXPECT_EQ(r.hvApplicationOutcome(), Outcome::Fail);
        EXPECT_EQ(v.running, (std::vector<std::pair<Unit, bool>>{{Unit::Controller, false}}));
        EXPECT_EQ(v.hvLinks.back(), HvLink::ApplicationStep);
    }
}

// A controller that stayed in its bootloader after "z" (no valid application) answers no window read:
// the boot code is not written and nothing reaches any bootloader; the HV steps fail with the HV message.
TEST_F(HvRunTest, ControllerLeftInItsBootloaderGetsNoBootCodeAndNoHvListing) {
    module();
    applicationAnswers = false;
    pub_.ProgramHVFilePath = file("hv.s19", "S1040000AA51\r\n");
    run_->StartCommand(hvOptions(true, true));

    const QByteArray bootCode = BuildWriteFrame(pub_, 999, "777777");
    EXPECT_EQ(count(paced_->writes, bootCode), 0);
    for (const QByteArray& w : {QByteArray("\r"), QByteArray("y"), QByteArray("w")})
        EXPECT_EQ(count(paced_->writes, w), 0) << w.toStdString();
    EXPECT_EQ(count(paced_->writes, "z"), 1) << "only the controller's application start";
    for (const QByteArray& w : paced_->writes)
        EXPECT_FALSE(w.startsWith('S')) << "no record";
    ASSERT_EQ(op_.shown.size(), 1u) << op_.texts().join('|').toStdString();
    EXPECT_TRUE(
        op_.shown[0].text.startsWith(QStringLiteral("HV Module Error\r\nImpossible to enter in Boot mode")));
    EXPECT_EQ(op_.shown[0].icon, Icon::Critical);
    EXPECT_EQ(run_->hvLinkOutcome(), Outcome::Fail);
    EXPECT_EQ(run_->hvApplicationOutcome(), Outcome::Fail);
    EXPECT_EQ(run_->outcome(ResultLabel::FlashEraseHV), Outcome::NotRun);
    EXPECT_EQ(run_->applicationOutcome(), Outcome::Fail) << "the controller's application did not start";
    EXPECT_FALSE(paced_->isOpen());
}
