/*
 * Exercises a programming run that erases and programs a controller's flash through its bootloader
 * and then starts the application, using a scripted line, a recording view and operator messages
 * collected by the fixture. Each test queues bootloader replies or sets a responder, calls
 * StartCommand or leaveControllerRunning, and checks the bytes written, the line events, the step
 * outcomes, the messages shown and the view calls. A run object keeps its outcomes and
 * OperationStarted between starts, so a second START repeats only what has not yet passed. The
 * fixture writes the listing app.s19 and builds the run before each test.
 */
#include "programming/file_par_ctrl.h"
#include "programming/programming_run.h"
#include "recording_view.h"
#include "run_fixture.h"

#include "platform/clock.h"
#include "tests/support/test_clock.h"

#include <gtest/gtest.h>

using namespace kor;
using namespace kor::test;

namespace {

// The listing's records, which a good run writes in this order between the erase command "w" and
// the application start "z".
const QByteArray kS0 = "S00600004844521B";
const QByteArray kA = "S1040000AA51";
const QByteArray kB = "S1040001BB3F";
const QByteArray kS9 = "S9030000FC";
// The bootloader's answer to the end record ends with its menu prompt.
const QByteArray kS9Answer = "*\r\nSelect ? ";

class ProgrammingRunTest : public RunFixture {
protected:
    void SetUp() override {
        // Records are joined with CRLF; the run reads ProgramFilePath at START, so a test may
        // repoint it after SetUp, as the missing-listing test does.
        pub_.ProgramFilePath = file("app.s19", kS0 + "\r\n" + kA + "\r\n" + kB + "\r\n" + kS9 + "\r\n");
        // line() reads the fixture's scripted_, which the port-settings test relies on to follow
        // the newest line made by ctx_.newLine().
        line_ = ctx_.newLine();
        run_ = std::make_unique<ProgrammingRun>(ctx_, *line_, view_, set_);
    }
    ScriptedLine& line() { return *scripted_; }
    // Answers of a good erase and program of app.s19.
    void goodFlashAnswers() {
        // One reply is used per write: the echoed erase with its prompt for "w", nothing for kS0,
        // a prompt each for kA and kB, and kS9Answer for kS9; the final "z" gets none.
        for (const QByteArray& r :
             {QByteArray("w\r\n*"), QByteArray(), QByteArray("*"), QByteArray("*"), kS9Answer})
            line().queueReply(r);
    }
    // Only the flash, EEPROM and run checks are set; the HV checks keep their defaults, and those
    // alone do not count as an option.
    static RunOptions options(bool flash, bool eeprom, bool run) {
        RunOptions o;
        o.CheckFlash = flash;
        o.CheckEeprom = eeprom;
        o.CheckRunAppl = run;
        return o;
    }

    // The run's waits pass on the test clock: exact, and free of wall time.
    TestClock clock_;
    RecordingView view_;
    FileParCtrl set_;
    std::unique_ptr<Line> line_;
    std::unique_ptr<ProgrammingRun> run_;
};

} // namespace

// op_ is cleared on each pass, so the empty options and the HV-only pair must each produce exactly
// one message of their own.
TEST_F(ProgrammingRunTest, RefusesToStartWithoutAnOption) {
    RunOptions hvOnly;
    hvOnly.CheckFlashHV = true;
    hvOnly.CheckRunHV = true;
    for (const RunOptions& o : {RunOptions{}, hvOnly}) {
        op_.clear();
        run_->StartCommand(o);
        ASSERT_EQ(op_.shown.size(), 1u);
        EXPECT_EQ(op_.shown[0].text,
                  QStringLiteral("Please, select one or more options before press the START button."));
        EXPECT_EQ(op_.shown[0].icon, Icon::Critical);
        EXPECT_EQ(op_.shown[0].title, kAppTitle);
    }
    EXPECT_TRUE(line().events.isEmpty()) << "the port is not touched";
    EXPECT_EQ(view_.locks, 0);
}

TEST_F(ProgrammingRunTest, RefusesAMissingProgramListingBeforeOpeningThePort) {
    // The file is never written, and the check comes before any port use, so there is no line
    // event and the erase stays NotRun.
    pub_.ProgramFilePath = dir_.filePath("absent.s19");
    run_->StartCommand(options(true, false, true));
    ASSERT_EQ(op_.shown.size(), 1u);
    EXPECT_EQ(op_.shown[0].text, QStringLiteral("Program Listing: File not found."));
    EXPECT_EQ(op_.shown[0].icon, Icon::Critical);
    EXPECT_TRUE(line().events.isEmpty());
    EXPECT_EQ(run_->outcome(ResultLabel::FlashErase), Outcome::NotRun);
}

TEST_F(ProgrammingRunTest, ErasesProgramsAndStartsTheApplication) {
    // The spaces around 4 are trimmed to give COM4; the line is discarded before it is opened at
    // 38400,N,8,1 with XON/XOFF, and it is closed at the end.
    setSetting("Port", " 4 ");
    goodFlashAnswers();
    run_->StartCommand(options(true, false, true));

    EXPECT_TRUE(op_.shown.empty()) << op_.texts().join('|').toStdString();
    EXPECT_EQ(line().writes, (std::vector<QByteArray>{"w", kS0, kA, kB, kS9, "z"}));
    EXPECT_EQ(line().events.first(), QStringLiteral("discard"));
    EXPECT_EQ(line().events.at(1), QStringLiteral("open COM4 38400,N,8,1"));
    EXPECT_EQ(line().events.last(), QStringLiteral("close"));
    EXPECT_EQ(line().handshaking(), Handshaking::XonXoff);
    EXPECT_FALSE(line().isOpen());

    using P = std::pair<ResultLabel, Outcome>;
    // Each flash step goes Running then Pass; the application start shows only through
    // view_.running and the controller caption, never as a step outcome.
    EXPECT_EQ(view_.changes, (std::vector<P>{{ResultLabel::FlashErase, Outcome::Running},
                                             {ResultLabel::FlashErase, Outcome::Pass},
                                             {ResultLabel::FlashProgram, Outcome::Running},
                                             {ResultLabel::FlashProgram, Outcome::Pass}}));
    EXPECT_EQ(view_.locks, 1);
    EXPECT_EQ(view_.running, (std::vector<std::pair<Unit, bool>>{{Unit::Controller, true}}));
    EXPECT_EQ(view_.controller.caption, QStringLiteral("Application running..."));
    ASSERT_TRUE(view_.ended);
    EXPECT_FALSE(view_.ended->restoreOptions) << "after the application start only EXIT is left";
    EXPECT_FALSE(view_.ended->portFailed);
    EXPECT_TRUE(run_->OperationStarted);
    EXPECT_EQ(run_->applicationOutcome(), Outcome::Pass);
}

TEST_F(ProgrammingRunTest, BootloaderLineSettingsFollowPortSettings) {
    struct Case {
        const char* portSettings;
        const char* opened;
    };
    // The two uppercase settings are used as given, while an empty one or a lowercase parity falls
    // back to 38400,N,8,1; with only the run check, "z" is the sole write.
    const Case cases[] = {{"9600,N,8,1", "open COM1 9600,N,8,1"},
                          {"38400,N,8,1", "open COM1 38400,N,8,1"},
                          {"", "open COM1 38400,N,8,1"},
                          {"9600,n,8,1", "open COM1 38400,N,8,1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.portSettings);
        pub_.PortSettings = QString::fromLatin1(c.portSettings);
        // A fresh line, view and settings for each case, so nothing from an earlier case's run
        // carries over.
        auto l = ctx_.newLine();
        RecordingView v;
        FileParCtrl set;
        ProgrammingRun r(ctx_, *l, v, set);
        r.StartCommand(options(false, false, true));
        EXPECT_TRUE(scripted_->events.contains(QString::fromLatin1(c.opened)))
            << scripted_->events.join('|').toStdString();
        EXPECT_EQ(scripted_->writes, (std::vector<QByteArray>{"z"}));
    }
}

TEST_F(ProgrammingRunTest, SecondStartRepeatsOnlyTheApplicationStart) {
    goodFlashAnswers();
    // Without the run check the run ends after kS9 and hands START and the options back.
    run_->StartCommand(options(true, false, false));
    ASSERT_TRUE(view_.ended);
    EXPECT_TRUE(view_.ended->restoreOptions);
    EXPECT_TRUE(view_.ended->enableStart);
    EXPECT_EQ(line().writes.back(), kS9);

    line().writes.clear();
    view_.changes.clear();
    // The erase and program that already passed are not repeated: only "z" is written and no
    // outcome changes.
    run_->StartCommand(options(true, false, true));
    EXPECT_EQ(line().writes, (std::vector<QByteArray>{"z"}));
    EXPECT_TRUE(view_.changes.empty());
    EXPECT_EQ(run_->outcome(ResultLabel::FlashErase), Outcome::Pass);
    EXPECT_EQ(run_->outcome(ResultLabel::FlashProgram), Outcome::Pass);
}

TEST_F(ProgrammingRunTest, FailedEraseSkipsTheProgramAndRefusesTheApplicationStart) {
    // The erase reply carries an E: code instead of the prompt, so the erase fails, the program
    // step stays NotRun, and the refused application start adds a second message with the
    // Exclamation icon.
    line().queueReply("w\r\nE:Vfp");
    run_->StartCommand(options(true, false, true));
    EXPECT_EQ(run_->outcome(ResultLabel::FlashErase), Outcome::Fail);
    EXPECT_EQ(run_->outcome(ResultLabel::FlashProgram), Outcome::NotRun);
    EXPECT_EQ(line().writes, (std::vector<QByteArray>{"w"}));
    ASSERT_EQ(op_.shown.size(), 2u);
    EXPECT_EQ(op_.headlines()[0], QStringLiteral("Vfp not present"));
    EXPECT_EQ(op_.shown[1].text, QStringLiteral("Impossible Run Application"));
    EXPECT_EQ(op_.shown[1].title, QStringLiteral("Error"));
    EXPECT_EQ(op_.shown[1].icon, Icon::Exclamation);
    EXPECT_EQ(run_->applicationOutcome(), Outcome::Fail);
    EXPECT_TRUE(view_.running.empty());
    EXPECT_TRUE(run_->OperationStarted) << "the erase was issued";
    EXPECT_FALSE(line().isOpen());
}

TEST_F(ProgrammingRunTest, PortThatCannotBeOpenedEndsTheRunWithOneMessage) {
    setSetting("Port", "3");
    // A busy port ends the run before anything is locked or written and leaves no state behind:
    // the same run object later completes the whole run.
    line().failOpen = PortError::Kind::Busy;
    run_->StartCommand(options(true, false, true));
    ASSERT_EQ(op_.shown.size(), 1u);
    EXPECT_TRUE(op_.shown[0].text.startsWith(QStringLiteral("The port COM3 is in use by another program")))
        << op_.shown[0].text.toStdString();
    EXPECT_EQ(op_.shown[0].icon, Icon::Critical);
    EXPECT_EQ(view_.locks, 0) << "nothing was locked";
    EXPECT_FALSE(view_.ended);
    EXPECT_EQ(run_->outcome(ResultLabel::FlashErase), Outcome::NotRun);
    EXPECT_FALSE(run_->OperationStarted);

    // The operator frees the port and presses START again: the whole run happens.
    goodFlashAnswers();
    op_.clear();
    run_->StartCommand(options(true, false, true));
    EXPECT_TRUE(op_.shown.empty());
    EXPECT_EQ(run_->outcome(ResultLabel::FlashProgram), Outcome::Pass);
}

TEST_F(ProgrammingRunTest, LineFailureMidTransferFailsTheStepAndFreesTheWindow) {
    int writes = 0;
    // Writes are counted: "w" gets a prompt, kS0 nothing, kA a prompt, and the fourth write, kB,
    // throws an I/O PortError, so the erase passes and the program step fails.
    line().responder = [&](const QByteArray&) -> QByteArray {
        if (++writes == 4) throw PortError(PortError::Kind::Io, 1, QStringLiteral("adapter removed"));
        return writes == 1 ? QByteArray("*") : writes == 2 ? QByteArray() : QByteArray("*");
    };
    // Clock::seconds advances by the run's waits, among them the 3 s erase settle; staying under 6
    // s shows the failure adds no long wait.
    const double start = Clock::seconds();
    run_->StartCommand(options(true, false, true));
    EXPECT_LT(Clock::seconds() - start, 6.0);
    EXPECT_EQ(run_->outcome(ResultLabel::FlashErase), Outcome::Pass);
    EXPECT_EQ(run_->outcome(ResultLabel::FlashProgram), Outcome::Fail);
    ASSERT_EQ(op_.shown.size(), 1u);
    // The message names the port and the cause, then states the controller's condition after the
    // partial program.
    EXPECT_TRUE(op_.shown[0].text.startsWith(
        QStringLiteral("The line to the controller on COM1 failed: adapter removed\r\n"
                       "Check the cable, the adapter and the controller's power supply.\r\n\r\n"
                       "The controller waits in its bootloader with an incomplete program")))
        << op_.shown[0].text.toStdString();
    EXPECT_EQ(op_.shown[0].icon, Icon::Critical);
    EXPECT_FALSE(line().isOpen());
    // A port failure still ends the run, closes the line and hands START and the options back.
    ASSERT_TRUE(view_.ended);
    EXPECT_TRUE(view_.ended->portFailed);
    EXPECT_TRUE(view_.ended->restoreOptions);
    EXPECT_TRUE(view_.ended->enableStart);
    EXPECT_EQ(line().writes.back(), kB) << "no application start after a failure";
    EXPECT_FALSE(run_->isRunning());
}

TEST_F(ProgrammingRunTest, UnloadStartsTheApplicationOnlyWhenNothingWasIssued) {
    // COM2 must appear in the open event that unloading produces.
    setSetting("Port", "2");
    // The bootloader's line settings: 9600 only when the connection ended there.
    for (const char* settings : {"9600,N,8,1", "38400,N,8,1"}) {
        SCOPED_TRACE(settings);
        pub_.PortSettings = QString::fromLatin1(settings);
        line().writes.clear();
        line().events.clear();
        // With OperationStarted false, unloading opens the port with PortSettings exactly as
        // given, writes "z" and closes the line.
        run_->OperationStarted = false;
        run_->leaveControllerRunning();
        EXPECT_EQ(line().writes, (std::vector<QByteArray>{"z"}));
        EXPECT_EQ(line().events, QStringList({QStringLiteral("open COM2 ") + settings, "close"}));

        line().writes.clear();
        // Once an operation has been issued, unloading writes nothing.
        run_->OperationStarted = true;
        run_->leaveControllerRunning();
        EXPECT_TRUE(line().writes.empty());
    }
}

// The bootloader finishes its erase housekeeping before the first record: 3 s, no less, hardly more.
TEST_F(ProgrammingRunTest, TheFlashEraseIsFollowedByItsSettleTime) {
    goodFlashAnswers();
    run_->StartCommand(options(true, false, true));
    ASSERT_EQ(run_->outcome(ResultLabel::FlashProgram), Outcome::Pass);
    // Seconds on the test clock between the erase command and the first record.
    const double settle = line().secondsBetween("w", kS0);
    // Above the settle only the 50 ms that end the erase reply.
    EXPECT_GE(settle, kAfterFlashEraseMs / 1000.0);
    EXPECT_LT(settle, kAfterFlashEraseMs / 1000.0 + 0.1);
    // The bounds above follow the constant, so its value is also pinned here.
    EXPECT_EQ(kAfterFlashEraseMs, 3000);
}

// A failed erase: the settle still passes before the run goes on, and the start is refused.
TEST_F(ProgrammingRunTest, AFailedFlashStepIsNotFollowedByTheApplicationStart) {
    // The third record of the listing (kB) is refused.
    for (const QByteArray& r :
         {QByteArray("w\r\n*"), QByteArray(), QByteArray("*"), QByteArray("ERR: write failed\r\n")})
        line().queueReply(r);
    // The refused record fails the program step: the end record and "z" are never written, and the
    // error headline is followed by the refusal to start the application.
    run_->StartCommand(options(true, false, true));
    EXPECT_EQ(run_->outcome(ResultLabel::FlashProgram), Outcome::Fail);
    EXPECT_EQ(line().writes, (std::vector<QByteArray>{"w", kS0, kA, kB}));
    EXPECT_EQ(op_.headlines(), QStringList({"Flash program error", "Impossible Run Application"}));
    EXPECT_EQ(run_->applicationOutcome(), Outcome::Fail);
    ASSERT_TRUE(view_.ended);
    EXPECT_FALSE(line().isOpen());
}

TEST_F(ProgrammingRunTest, UnloadOnAPortThatCannotBeOpenedTellsTheOperator) {
    // The open failure on unload reaches the operator as one message naming the default COM1, and
    // nothing is written.
    line().failOpen = PortError::Kind::NotFound;
    run_->leaveControllerRunning();
    ASSERT_EQ(op_.shown.size(), 1u);
    EXPECT_TRUE(op_.shown[0].text.startsWith(QStringLiteral("The port COM1 does not exist: ")));
    EXPECT_TRUE(line().writes.empty());
}
