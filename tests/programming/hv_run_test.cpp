// The HV-module sequence of the programming run on a scripted line, byte for byte. Its waits are the
// module's own (nine seconds for the splitter box alone), so the cases are few.

#include "programming/file_par_ctrl.h"
#include "programming/programming_run.h"
#include "recording_view.h"
#include "run_fixture.h"

#include "link/window_protocol.h"
#include "platform/clock.h"
#include "tests/link/answer_frames.h"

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
        if (w.startsWith('\x02')) return standardStatus('\x06');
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
    EXPECT_EQ(paced_->writes, (std::vector<QByteArray>{"z", bootCode, "\r", "y", "\r", "z"}));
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
    EXPECT_GE(took, waits - 0.1);
    EXPECT_LT(took, waits + 2.0);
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
    EXPECT_TRUE(op_.shown[0].text.startsWith(QStringLiteral("Port COM1 already open\r\n")))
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
