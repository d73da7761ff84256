/*
 * Drives ProgramFormNEW as an operator would, through the RunFixture. Settings and the shared
 * public state pub_ are set before open(), because the constructor reads them and may already ask
 * questions. The scripted operator op_ records every message box and answers file choosers and
 * questions from its queue. The scripted and paced lines stand in for the serial port: tests queue
 * replies or set a responder (directly or via prepare_), click START, and then check the result
 * labels, widget states, the bytes written and the port events. The last test covers
 * HoldingOperator alone.
 */
#include "programming/program_form_new.h"
#include "run_fixture.h"
#include "tests/support/test_clock.h"

#include "programming/drawn_line.h"
#include "programming/drawn_shape.h"
#include "programming/srecord_writer.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using namespace kor;
using namespace kor::test;

namespace {

const QByteArray kListing = "S00600004844521B\r\nS1040000AA51\r\nS9030000FC\r\n";
const QByteArray kParameters = "256\r\n2,VREF,4096\r\n2,VE,250\r\n2,crc_fp,4660\r\n";

class ProgramFormTest : public RunFixture {
protected:
    // The form is built inside each test, after the settings and pub_ are in place. This matters
    // because construction can show choosers and warnings that the test checks.
    std::unique_ptr<ProgramFormNEW> open() {
        auto f = std::make_unique<ProgramFormNEW>(ctx_);
        return f;
    }
    // isVisibleTo asks whether the widget would show with the form, so it works before the form
    // itself is shown.
    static bool shown(QWidget* w, QWidget* form) { return w->isVisibleTo(form); }
    // The result labels are checked by their Window palette colour: green for PASS, red for FAIL.
    QColor back(QLabel* l) { return l->palette().color(QPalette::Window); }
    // A bootloader that erases ("w" then "*"), acknowledges the listing's records and shows its prompt.
    static void answerAGoodFlashRun(ScriptedLine& l) {
        // The replies are queued in the order the run needs them: "w*" to the erase, nothing for
        // the header record, "*" for the data record and "*\r\n? " after the end record.
        for (const QByteArray& r : {QByteArray("w*"), QByteArray(), QByteArray("*"), QByteArray("*\r\n? ")})
            l.queueReply(r);
    }
    // A bootloader that erases, then refuses the first record ("?").
    static void answerAFailedFlashProgram(ScriptedLine& l) {
        for (const QByteArray& r : {QByteArray("w*"), QByteArray(), QByteArray("?")})
            l.queueReply(r);
    }
};

} // namespace

// The saved paths are trimmed and kept whole in pub_. The text boxes show "..." plus the last 50
// characters. The port text " 7" is trimmed, and the serial address 5 is printed with two digits
// as "05". Without a Splitter Box the HV frame is hidden and the form is 412 wide. No timer runs
// and all six result labels wait hidden with "Esito".
TEST_F(ProgramFormTest, LoadShowsSettingsPathsAndPort) {
    const QString longPath = QStringLiteral("/bench/listings/customer-seven/pump-controller-v2/app.s19");
    // These assertions guard the premise: both paths must be longer than 50 characters, or the
    // shortening would not be exercised. parPath is 3 + 57 = 60 characters.
    ASSERT_GT(longPath.size(), 50);
    const QString parPath = QStringLiteral("/p/") + QString(57, QLatin1Char('x'));
    ASSERT_EQ(parPath.size(), 60);
    setSetting("Program", "  " + longPath + " ");
    setSetting("Parameter", parPath);
    setSetting("Port", " 7");
    pub_.PortSettings = QStringLiteral("38400,N,8,1");
    pub_.SerialAddress = 5;

    auto f = open();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Program Device"));
    EXPECT_EQ(pub_.ProgramFilePath, longPath) << "trimmed, and whole";
    EXPECT_EQ(f->ProgTxt->text(), QStringLiteral("...") + longPath.right(50));
    EXPECT_EQ(pub_.ParameterFilePath, parPath);
    EXPECT_EQ(f->ParTxt->text(), QStringLiteral("...") + parPath.right(50));
    EXPECT_EQ(pub_.PortNumberText, QStringLiteral("7"));
    EXPECT_EQ(f->ComPort->text(), QStringLiteral("Com7  (38400,N,8,1) - 485 Address (05)"));
    EXPECT_EQ(f->width(), 412);
    EXPECT_FALSE(shown(f->Frame2, f.get()));
    EXPECT_FALSE(f->Frame2->isEnabled());
    EXPECT_FALSE(f->StartCommand->isEnabled());
    EXPECT_FALSE(f->Timer1->isActive() || f->Timer2->isActive() || f->Timer3->isActive());
    for (auto l : {ResultLabel::FlashErase, ResultLabel::FlashProgram, ResultLabel::EepromErase,
                   ResultLabel::EepromProgram, ResultLabel::FlashEraseHV, ResultLabel::FlashProgramHV}) {
        EXPECT_EQ(f->esitoLabel(l)->text(), QStringLiteral("Esito"));
        EXPECT_FALSE(shown(f->esitoLabel(l), f.get()));
    }
    EXPECT_TRUE(op_.shown.empty());
}

TEST_F(ProgramFormTest, ShortPathsAndCaptionsAreShownWhole) {
    // The limit is inclusive. 50 characters stay whole, while 51 become "..." plus the last 50,
    // that is the last 49 a's and the "b". An address of 123 keeps its three digits, 0 becomes
    // "00", and empty port settings still leave their parentheses.
    const QString fifty = QString(50, QLatin1Char('a'));
    EXPECT_EQ(ProgramFormNEW::shortenedPath(fifty), fifty);
    EXPECT_EQ(ProgramFormNEW::shortenedPath(fifty + "b"), QStringLiteral("...") + fifty.right(49) + "b");
    EXPECT_EQ(ProgramFormNEW::comPortCaption("1", "9600,N,8,1", 123),
              QStringLiteral("Com1  (9600,N,8,1) - 485 Address (123)"));
    EXPECT_EQ(ProgramFormNEW::comPortCaption("10", "", 0), QStringLiteral("Com10  () - 485 Address (00)"));
}

TEST_F(ProgramFormTest, SplitterBoxLayoutShowsTheHVHalf) {
    // The Splitter Box widens the form to 811 and enables the HV frame. The ProgramHV path is
    // trimmed, and CRApplHV "1" ticks CheckRunHV. The application start is ticked and locked, so
    // START is enabled with no other option.
    pub_.DeviceType = QStringLiteral("Splitter Box");
    setSetting("ProgramHV", " /hv/module.s19 ");
    setSetting("CRApplHV", "1");
    auto f = open();
    EXPECT_EQ(f->width(), 811);
    EXPECT_TRUE(shown(f->Frame2, f.get()));
    EXPECT_TRUE(f->Frame2->isEnabled());
    EXPECT_EQ(pub_.ProgramHVFilePath, QStringLiteral("/hv/module.s19"));
    EXPECT_EQ(f->ProgTxtHV->text(), QStringLiteral("/hv/module.s19"));
    EXPECT_TRUE(f->CheckRunHV->isChecked());
    EXPECT_TRUE(f->CheckRunAppl->isChecked()) << "the HV module is handled inside the application start";
    EXPECT_FALSE(f->CheckRunAppl->isEnabled());
    EXPECT_TRUE(f->StartCommand->isEnabled());
}

TEST_F(ProgramFormTest, SavedEepromTickWithoutListingAsksForOne) {
    setSetting("CEEP", "1");
    const QString chosen = file("par.txt", kParameters);
    op_.queueFile(chosen);
    auto f = open();
    ASSERT_GE(op_.shown.size(), 1u);
    EXPECT_EQ(op_.shown[0].text, QStringLiteral("Select Parameter Listing"));
    EXPECT_EQ(op_.shown[0].title, QStringLiteral("Warning"));
    EXPECT_EQ(op_.shown[0].icon, Icon::Exclamation);
    ASSERT_EQ(op_.fileFilters.size(), 1);
    EXPECT_EQ(op_.fileFilters[0], QStringLiteral("Parameter Listing [*.txt]|*.txt"));
    // The chosen listing is kept and loaded (untick and tick again).
    EXPECT_EQ(setting("Parameter"), chosen);
    EXPECT_EQ(pub_.ParameterFilePath, chosen);
    EXPECT_TRUE(f->CheckEeprom->isChecked());
    EXPECT_EQ(f->VREFText->text(), QStringLiteral("4096"));
    EXPECT_EQ(f->VEText->text(), QStringLiteral("250"));
    EXPECT_TRUE(f->StartCommand->isEnabled());
    EXPECT_EQ(op_.shown.size(), 1u);
}

// No file is queued, so the chooser is cancelled. The program box and setting stay empty and START
// stays disabled.
TEST_F(ProgramFormTest, CancelledChooserChangesNothing) {
    setSetting("CFEP", "1");
    auto f = open();
    ASSERT_EQ(op_.texts(), QStringList({"Select Program Listing"}));
    EXPECT_EQ(op_.fileFilters, QStringList({"Program Listing [*.s19]|*.s19|Program Listing DSP [*.s]|*.s"}));
    EXPECT_TRUE(f->ProgTxt->text().isEmpty());
    EXPECT_EQ(setting("Program"), QString());
    EXPECT_FALSE(f->StartCommand->isEnabled());
}

// The form is opened and shown with the listing already set, so the saved flash tick needs no
// chooser.
TEST_F(ProgramFormTest, ProgrammaticTickRunsTheHandlerOnlyOnAChange) {
    setSetting("Program", file("app.s19", kListing));
    setSetting("CFEP", "1");
    auto f = open();
    f->show();
    EXPECT_TRUE(op_.shown.empty());
    EXPECT_TRUE(f->CheckFlash->isChecked());
    EXPECT_TRUE(f->StartCommand->isEnabled());

    // The key is removed first so that any save shows up as a non-empty value.
    settings_.remove(kAppKORupgrader, kSectionSettings, "CRAppl");
    // QCheckBox emits no toggle signal when the state does not change, so the handler, which saves
    // the setting, does not run.
    f->CheckRunAppl->setChecked(false); // already clear: no handler, nothing saved
    EXPECT_EQ(setting("CRAppl"), QString());
    f->CheckRunAppl->setChecked(true);
    EXPECT_EQ(setting("CRAppl"), QStringLiteral("1"));
    // A click toggles the box, so it saves "0", the same as a programmatic change.
    QTest::mouseClick(f->CheckRunAppl, Qt::LeftButton);
    EXPECT_EQ(setting("CRAppl"), QStringLiteral("0"));
    f->CheckFlash->setChecked(false);
    EXPECT_EQ(setting("CFEP"), QStringLiteral("0"));
}

// Ticking and unticking the application start enables START with no option ticked. START must then
// refuse with the option message and leave the line untouched.
TEST_F(ProgramFormTest, StartWithoutOptionsShowsTheOptionMessage) {
    auto f = open();
    f->CheckRunAppl->setChecked(true);
    f->CheckRunAppl->setChecked(false);
    ASSERT_TRUE(f->StartCommand->isEnabled());
    QTest::mouseClick(f->StartCommand, Qt::LeftButton);
    EXPECT_EQ(op_.texts(),
              QStringList({"Please, select one or more options before press the START button."}));
    EXPECT_TRUE(scripted_->events.isEmpty());
}

// Closing without a run opens the configured port (COM2 at 9600,N,8,1), writes "z" and closes it.
// The second close writes nothing more.
TEST_F(ProgramFormTest, ClosingStraightAfterOpeningStartsTheApplicationOnce) {
    setSetting("Port", "2");
    pub_.PortSettings = QStringLiteral("9600,N,8,1");
    auto f = open();
    f->show();
    f->close();
    EXPECT_EQ(scripted_->writes, (std::vector<QByteArray>{"z"}));
    EXPECT_EQ(scripted_->events, QStringList({"open COM2 9600,N,8,1", "close"}));
    f->close();
    EXPECT_EQ(scripted_->writes.size(), 1u) << "once";
}

// EXIT reloads the customer code from the KORRireveze settings, replacing "7477" in pub_ with
// "9806", and sends the "z". A later close does not repeat it.
TEST_F(ProgramFormTest, ExitReloadsTheCustomerAndStartsTheApplication) {
    settings_.set(kAppKORRireveze, "Customer", "9806");
    pub_.CustomerCode = QStringLiteral("7477");
    auto f = open();
    QTest::mouseClick(f->ExitCommand, Qt::LeftButton);
    EXPECT_EQ(pub_.CustomerCode, QStringLiteral("9806"));
    EXPECT_EQ(scripted_->writes, (std::vector<QByteArray>{"z"}));
    f->close();
    EXPECT_EQ(scripted_->writes.size(), 1u) << "unloaded once";
}

// The run asks for flash erase, flash program and the application start. Only the asked steps'
// labels appear, so the EEPROM erase label stays hidden. The progress bar gives way to the
// blinking running text driven by Timer1. START and the options stay locked.
TEST_F(ProgramFormTest, RunShowsResultsAndClosingAfterwardsSendsNothing) {
    setSetting("Program", file("app.s19", kListing));
    setSetting("CFEP", "1");
    setSetting("CRAppl", "1");
    prepare_ = answerAGoodFlashRun;
    auto f = open();
    f->show();
    QTest::mouseClick(f->StartCommand, Qt::LeftButton);
    EXPECT_TRUE(op_.shown.empty()) << op_.texts().join('|').toStdString();
    EXPECT_EQ(f->EsitoFlashErase->text(), QStringLiteral("PASS"));
    EXPECT_EQ(back(f->EsitoFlashErase), QColor(0, 255, 0));
    EXPECT_TRUE(f->EsitoFlashErase->isVisible());
    EXPECT_EQ(f->EsitoFlashProgram->text(), QStringLiteral("PASS"));
    EXPECT_FALSE(f->EsitoEEpromErase->isVisible());
    EXPECT_EQ(f->Operation->text(), QStringLiteral("Application running..."));
    EXPECT_FALSE(f->PBarOperation->isVisible());
    EXPECT_TRUE(f->TextOperation->isVisible());
    EXPECT_EQ(f->TextOperation->text(), QStringLiteral("APPLICATION RUNNING...."));
    EXPECT_TRUE(f->Timer1->isActive());
    EXPECT_FALSE(f->StartCommand->isEnabled());
    EXPECT_TRUE(f->ExitCommand->isEnabled());
    EXPECT_FALSE(f->CheckFlash->isEnabled());
    EXPECT_FALSE(f->CmdProgFile->isEnabled());

    // The application has already been started by the run, so closing the window must add no
    // further writes.
    scripted_->writes.clear();
    f->close();
    EXPECT_TRUE(scripted_->writes.empty());
}

// The refused data record marks flash program FAIL in red and ends the run before the application
// start.
TEST_F(ProgramFormTest, FailedStepsShowFailInRed) {
    setSetting("Program", file("app.s19", kListing));
    setSetting("CFEP", "1");
    prepare_ = answerAFailedFlashProgram;
    auto f = open();
    f->show();
    QTest::mouseClick(f->StartCommand, Qt::LeftButton);
    EXPECT_EQ(op_.headlines(), QStringList({"Flash program error"}));
    EXPECT_EQ(f->EsitoFlashProgram->text(), QStringLiteral("FAIL"));
    EXPECT_EQ(back(f->EsitoFlashProgram), QColor(255, 0, 0));
    // No application start: the options and START come back, the ticked flash stays locked.
    EXPECT_TRUE(f->StartCommand->isEnabled());
    EXPECT_TRUE(f->ExitCommand->isEnabled());
    EXPECT_TRUE(f->CheckRunAppl->isEnabled());
    // The flash box stays ticked and locked after the failure, while the other options return.
    EXPECT_FALSE(f->CheckFlash->isEnabled());
    EXPECT_TRUE(f->CheckEeprom->isEnabled());

    // The message says what to do; a later START of this window sends nothing to the half-programmed
    // controller and repeats it.
    ASSERT_EQ(op_.shown.size(), 1u);
    EXPECT_TRUE(
        op_.shown[0].text.contains(QStringLiteral("waits in its bootloader with an incomplete program")))
        << op_.shown[0].text.toStdString();
    EXPECT_TRUE(op_.shown[0].text.contains(
        QStringLiteral("EXIT, then Device Program → No → Import from backup… → START")));
    scripted_->writes.clear();
    scripted_->events.clear();
    // This click ticks the application start, so the next START passes the option check. The
    // refusal must then come from the incomplete program, not from missing options.
    QTest::mouseClick(f->CheckRunAppl, Qt::LeftButton);
    QTest::mouseClick(f->StartCommand, Qt::LeftButton);
    ASSERT_EQ(op_.shown.size(), 2u);
    EXPECT_EQ(op_.shown[1].text, op_.shown[0].text);
    EXPECT_EQ(op_.shown[1].icon, Icon::Critical);
    EXPECT_TRUE(scripted_->writes.empty());
    EXPECT_TRUE(scripted_->events.isEmpty()) << scripted_->events.join('|').toStdString();
}

// A text file chosen as the program listing: START names the file, the line and the reason, and the port is
// never opened (the bootloader would take its letters as commands); the window stays as it was.
TEST_F(ProgramFormTest, StartRefusesAListingThatIsNotSRecordsBeforeOpeningThePort) {
    const QString path = file("notes.s19", "hello world, this is not a program listing: xyz\r\n");
    setSetting("Program", path);
    setSetting("CFEP", "1");
    auto f = open();
    f->show();
    QTest::mouseClick(f->StartCommand, Qt::LeftButton);
    ASSERT_EQ(op_.shown.size(), 1u);
    EXPECT_TRUE(op_.shown[0].text.startsWith(QStringLiteral("Program Listing: ") + path +
                                             QStringLiteral(", line 1: \"hello world")))
        << op_.shown[0].text.toStdString();
    EXPECT_EQ(op_.shown[0].icon, Icon::Critical);
    EXPECT_TRUE(scripted_->events.isEmpty()) << scripted_->events.join('|').toStdString();
    EXPECT_FALSE(f->EsitoFlashErase->isVisible());
    EXPECT_TRUE(f->StartCommand->isEnabled());
    EXPECT_TRUE(f->CheckFlash->isEnabled());
}

// The fixed text of a FAIL, with its reason in the message box's details.
TEST_F(ProgramFormTest, AFailedProgramStepCarriesItsReason) {
    // The headline stays the fixed "Flash program error". The record and line that were refused,
    // and the bootloader's answer, go into the message box's details.
    setSetting("Program", file("app.s19", kListing));
    setSetting("CFEP", "1");
    prepare_ = answerAFailedFlashProgram;
    auto f = open();
    f->show();
    QTest::mouseClick(f->StartCommand, Qt::LeftButton);
    ASSERT_EQ(op_.shown.size(), 1u);
    EXPECT_EQ(op_.headlines()[0], QStringLiteral("Flash program error"));
    EXPECT_EQ(op_.shown[0].details,
              QStringLiteral("record 2 (line 2) refused: the bootloader answered \"?\""));
}

// The responder answers the erase with "*" and throws an I/O PortError on the next write. The
// erase is therefore PASS and the program FAIL, and the message names COM1 because no Port is set.
// The port is closed afterwards, EXIT and START are usable, and no application text shows.
TEST_F(ProgramFormTest, LineFailureLeavesTheWindowUsable) {
    setSetting("Program", file("app.s19", kListing));
    setSetting("CFEP", "1");
    setSetting("CRAppl", "1");
    prepare_ = [](ScriptedLine& l) {
        l.responder = [](const QByteArray& w) -> QByteArray {
            if (w == "w") return "*";
            throw PortError(PortError::Kind::Io, 1, QStringLiteral("device disappeared"));
        };
    };
    auto f = open();
    f->show();
    QTest::mouseClick(f->StartCommand, Qt::LeftButton);
    ASSERT_EQ(op_.shown.size(), 1u);
    EXPECT_TRUE(op_.shown[0].text.startsWith(QStringLiteral("The line to the controller on COM1 failed")));
    EXPECT_EQ(f->EsitoFlashErase->text(), QStringLiteral("PASS"));
    EXPECT_EQ(f->EsitoFlashProgram->text(), QStringLiteral("FAIL"));
    EXPECT_TRUE(f->ExitCommand->isEnabled());
    EXPECT_TRUE(f->StartCommand->isEnabled());
    EXPECT_FALSE(scripted_->isOpen());
    EXPECT_FALSE(f->TextOperation->isVisible());
}

// Ticking EEPROM loads the listing into FileParCtrl1, fills VREF and VE from it, shows the boxes
// and saves CEEP "1". Unticking hides the VREF box again and saves "0".
TEST_F(ProgramFormTest, EepromTickOnTheBootloaderPathLoadsVrefAndVe) {
    setSetting("Parameter", file("par.txt", kParameters));
    auto f = open();
    f->CheckEeprom->setChecked(true);
    EXPECT_EQ(f->VREFText->text(), QStringLiteral("4096"));
    EXPECT_EQ(f->VEText->text(), QStringLiteral("250"));
    EXPECT_TRUE(shown(f->VREFText, f.get()));
    EXPECT_EQ(setting("CEEP"), QStringLiteral("1"));
    EXPECT_TRUE(f->FileParCtrl1.isLoaded());

    f->CheckEeprom->setChecked(false);
    EXPECT_FALSE(shown(f->VREFText, f.get()));
    EXPECT_TRUE(shown(f->CheckRunAppl, f.get()));
    EXPECT_EQ(setting("CEEP"), QStringLiteral("0"));
}

// A record size of 3 is rejected with the file, the line and the allowed sizes. The boxes keep
// their presets, 5000 and 500, and FileParCtrl1 stays unloaded.
TEST_F(ProgramFormTest, EepromTickWithAMalformedListingSaysWhatIsWrong) {
    const QString path = file("bad.txt", "256\r\n3,VREF,1\r\n");
    setSetting("Parameter", path);
    auto f = open();
    f->CheckEeprom->setChecked(true);
    ASSERT_EQ(op_.shown.size(), 1u);
    EXPECT_EQ(op_.shown[0].text, path + QStringLiteral(", line 2: size 3 is not 1, 2 or 4"));
    EXPECT_EQ(op_.shown[0].icon, Icon::Critical);
    EXPECT_EQ(f->VREFText->text(), QStringLiteral("5000")) << "the preset stays";
    EXPECT_EQ(f->VEText->text(), QStringLiteral("500"));
    EXPECT_FALSE(f->FileParCtrl1.isLoaded());
}

// With BootOffersEeprom false, the EEPROM tick takes the monitor path. Only EPMMLabel shows, the
// VREF/VE controls are hidden, and the application start is ticked but hidden. The listing is not
// loaded into FileParCtrl1.
TEST_F(ProgramFormTest, MonitorPathShowsItsLabelAndForcesTheApplicationStart) {
    pub_.BootOffersEeprom = false;
    setSetting("Parameter", file("par.txt", kParameters));
    setSetting("CEEP", "1");
    auto f = open();
    EXPECT_TRUE(shown(f->EPMMLabel, f.get()));
    for (QWidget* w : {static_cast<QWidget*>(f->EELabel), static_cast<QWidget*>(f->EPLabel),
                       static_cast<QWidget*>(f->VREF), static_cast<QWidget*>(f->VREFText),
                       static_cast<QWidget*>(f->VE), static_cast<QWidget*>(f->VEText)})
        EXPECT_FALSE(shown(w, f.get())) << w->objectName().toStdString();
    EXPECT_TRUE(f->CheckEeprom->isChecked());
    EXPECT_TRUE(f->CheckRunAppl->isChecked());
    EXPECT_FALSE(shown(f->CheckRunAppl, f.get()));
    EXPECT_FALSE(f->FileParCtrl1.isLoaded()) << "the monitor path sends the listing itself";
}

// ProgramHV is already set, so the tick opens no chooser. Ticking HV flash ticks and locks the
// application start. Unticking unlocks it but leaves it ticked.
TEST_F(ProgramFormTest, HVFlashTickForcesAndLocksTheApplicationStart) {
    pub_.DeviceType = QStringLiteral("Splitter Box");
    setSetting("ProgramHV", file("hv.s19", kListing));
    auto f = open();
    f->CheckFlashHV->setChecked(true);
    EXPECT_TRUE(f->CheckRunAppl->isChecked());
    EXPECT_FALSE(f->CheckRunAppl->isEnabled());
    EXPECT_EQ(setting("CFEPHV"), QStringLiteral("1"));
    f->CheckFlashHV->setChecked(false);
    EXPECT_TRUE(f->CheckRunAppl->isChecked()) << "stays ticked";
    EXPECT_TRUE(f->CheckRunAppl->isEnabled());
}

TEST_F(ProgramFormTest, ProgramChooserKeepsThePathAndEnablesStart) {
    const QString path = file("new.s19", kListing);
    auto f = open();
    // The signals are blocked so the flash tick runs no handler and opens no chooser. The only
    // chooser is then the one from the CmdProgFile click.
    f->CheckFlash->blockSignals(true);
    f->CheckFlash->setChecked(true);
    f->CheckFlash->blockSignals(false);
    op_.queueFile(path);
    QTest::mouseClick(f->CmdProgFile, Qt::LeftButton);
    EXPECT_EQ(setting("Program"), path);
    EXPECT_EQ(pub_.ProgramFilePath, path);
    EXPECT_EQ(f->ProgTxt->text(), ProgramFormNEW::shortenedPath(path));
    EXPECT_TRUE(f->StartCommand->isEnabled());
}

// VEText accepts digits only, so "12a-3.4 " types "1234". Backspace and Delete still edit. After
// "123", Left puts the cursor before the "3" and Delete removes it, leaving "12".
TEST_F(ProgramFormTest, VETakesDigitsAndBackspaceOnly) {
    auto f = open();
    f->show();
    f->VEText->setFocus();
    f->VEText->clear();
    QTest::keyClicks(f->VEText, "12a-3.4 ");
    EXPECT_EQ(f->VEText->text(), QStringLiteral("1234"));
    QTest::keyClick(f->VEText, Qt::Key_Backspace);
    EXPECT_EQ(f->VEText->text(), QStringLiteral("123"));
    QTest::keyClick(f->VEText, Qt::Key_Left);
    QTest::keyClick(f->VEText, Qt::Key_Delete);
    EXPECT_EQ(f->VEText->text(), QStringLiteral("12"));
}

// Each tick flips between a bold phase and a plain white phase in the Base colour. The bold phase
// is green while VerifyErrorCount is 0 and red once it is not. The third tick is a bold phase
// again, so it shows red.
TEST_F(ProgramFormTest, Timer1BlinksGreenOrRedByTheVerification) {
    auto f = open();
    f->onTimer1Tick();
    EXPECT_TRUE(f->TextOperation->font().bold());
    EXPECT_EQ(f->TextOperation->palette().color(QPalette::Base), QColor(0, 255, 0));
    f->onTimer1Tick();
    EXPECT_FALSE(f->TextOperation->font().bold());
    EXPECT_EQ(f->TextOperation->palette().color(QPalette::Base), QColor(Qt::white));
    pub_.VerifyErrorCount = 1;
    f->onTimer1Tick();
    EXPECT_EQ(f->TextOperation->palette().color(QPalette::Base), QColor(255, 0, 0));
}

// In the bold phase, the colour comes from HvLinkPending and the HV text. Pending with the
// connecting text is yellow, pending with any other text is red, and not pending is green. Each
// case takes two ticks, so every case starts from the same phase.
TEST_F(ProgramFormTest, Timer3ColourFollowsTheHVLink) {
    auto f = open();
    struct Case {
        bool pending;
        QString text;
        QColor colour;
    };
    const Case cases[] = {{true, kConnectingHvModule, QColor(255, 255, 0)},
                          {true, QStringLiteral("HV Module Connection Error"), QColor(255, 0, 0)},
                          {false, QStringLiteral("APPLICATION RUNNING...."), QColor(0, 255, 0)}};
    for (const auto& c : cases) {
        f->HvLinkPending = c.pending;
        f->TextOperationHV->setText(c.text);
        f->onTimer3Tick();
        EXPECT_TRUE(f->TextOperationHV->font().bold());
        EXPECT_EQ(f->TextOperationHV->palette().color(QPalette::Base), c.colour);
        f->onTimer3Tick();
        EXPECT_FALSE(f->TextOperationHV->font().bold());
        EXPECT_EQ(f->TextOperationHV->palette().color(QPalette::Base), QColor(Qt::white));
    }
}

// Group g uses two wires, lines g-1 and g+3, which must always agree. After the tick at step n,
// group g shows when g <= n < g+4. For example, n = 5 shows groups 2, 3 and 4, n = 8 shows none,
// and the tick at n = 10 hides everything and resets LinkAnimationStep to 0.
TEST_F(ProgramFormTest, Timer2AnimatesTheConnectionInFourGroups) {
    auto f = open();
    const auto lines = f->connectionLines();
    auto groupShown = [&](int g) {
        const bool a = !lines[size_t(g - 1)]->isHidden();
        EXPECT_EQ(a, !lines[size_t(g + 3)]->isHidden()) << "both wires of group " << g;
        return a;
    };
    // Groups shown at each step n = 0..10, then all hidden and n restarts.
    for (int n = 0; n <= 10; ++n) {
        SCOPED_TRACE(n);
        f->onTimer2Tick();
        if (n == 10) {
            for (auto* l : lines)
                EXPECT_TRUE(l->isHidden());
            EXPECT_EQ(f->LinkAnimationStep, 0);
            continue;
        }
        for (int g = 1; g <= 4; ++g)
            EXPECT_EQ(groupShown(g), n >= g && n < g + 4) << "group " << g;
        EXPECT_EQ(f->LinkAnimationStep, n + 1);
    }
    // The shapes swapped their hatches at n = 4, 8 and 0: three swaps in all.
    EXPECT_EQ(f->Shape1->fill(), DrawnShape::Fill::DiagonalDown);
    EXPECT_EQ(f->Shape2->fill(), DrawnShape::Fill::DiagonalUp);
}

// inviacom adds "\r" to the command. leggi writes "R" with the address as four hex digits, so 0x10
// becomes "R0010". It returns the hex answer "12" as the decimal "18".
TEST_F(ProgramFormTest, InviacomAndLeggiUseTheWindowsLine) {
    auto f = open();
    scripted_->open();
    scripted_->queueReply("*\r"); // a line end alone is never an answer
    scripted_->queueReply("12");
    EXPECT_TRUE(f->inviacom("E010012"));
    EXPECT_EQ(f->leggi(1, 0x10), QStringLiteral("18"));
    EXPECT_EQ(scripted_->writes, (std::vector<QByteArray>{"E010012\r", "R0010\r"}));
    scripted_->close();
}

// Ticking HV flash with no HV listing warns and opens a chooser that offers only .s19, without the
// DSP entry of the main listing. The chosen path is saved and then handled as a ticked HV flash.
TEST_F(ProgramFormTest, HVTickWithoutListingAsksForTheHVListing) {
    pub_.DeviceType = QStringLiteral("Splitter Box");
    const QString hv = file("hv.s19", kListing);
    op_.queueFile(hv);
    auto f = open();
    f->CheckFlashHV->setChecked(true);
    ASSERT_EQ(op_.texts(), QStringList({"Select Program Listing"}));
    EXPECT_EQ(op_.shown[0].title, QStringLiteral("Warning"));
    EXPECT_EQ(op_.fileFilters, QStringList({"Program Listing [*.s19]|*.s19"}));
    EXPECT_EQ(setting("ProgramHV"), hv);
    EXPECT_EQ(pub_.ProgramHVFilePath, hv);
    // The chosen listing with HV flash ticked: the application start is forced and locked.
    EXPECT_TRUE(f->CheckRunAppl->isChecked());
    EXPECT_FALSE(f->CheckRunAppl->isEnabled());
    EXPECT_TRUE(shown(f->CheckRunHV, f.get()));
    EXPECT_TRUE(f->StartCommand->isEnabled());
}

// ---------------------------------------------------------------------------------------------- option
// rules of a run

// Only the HV box ticked (its listing chooser was cancelled, so the application start was not forced):
// START refuses with the option message and touches nothing.
TEST_F(ProgramFormTest, OnlyTheHVBoxTickedRefusesWithTheOptionMessage) {
    // The saved HV tick has no listing, and the chooser on open is cancelled, so the application
    // start is not forced. Toggling that box only enables START, and op_.clear() drops the
    // chooser's record so only the refusal is counted.
    pub_.DeviceType = QStringLiteral("Splitter Box");
    setSetting("CFEPHV", "1");
    auto f = open();
    ASSERT_EQ(op_.texts(), QStringList({"Select Program Listing"}));
    ASSERT_TRUE(f->CheckFlashHV->isChecked());
    ASSERT_FALSE(f->CheckRunAppl->isChecked());
    f->CheckRunAppl->setChecked(true); // enables START
    f->CheckRunAppl->setChecked(false);
    op_.clear();
    QTest::mouseClick(f->StartCommand, Qt::LeftButton);
    EXPECT_EQ(op_.texts(),
              QStringList({"Please, select one or more options before press the START button."}));
    EXPECT_TRUE(scripted_->events.isEmpty());
    EXPECT_TRUE(f->StartCommand->isEnabled());
    EXPECT_TRUE(f->ExitCommand->isEnabled());
}

// The erase answer "w\r\nE:Vfp" fails the erase with "Vfp not present". Only "w" is written, so
// the program step is skipped and its label keeps "Esito", hidden. The requested application start
// is refused with a second message, and Timer1 stays off.
TEST_F(ProgramFormTest, FailedFlashEraseSkipsTheProgramAndRefusesTheApplicationStart) {
    setSetting("Program", file("app.s19", kListing));
    setSetting("CFEP", "1");
    setSetting("CRAppl", "1");
    prepare_ = [](ScriptedLine& l) { l.queueReply("w\r\nE:Vfp"); };
    auto f = open();
    f->show();
    QTest::mouseClick(f->StartCommand, Qt::LeftButton);
    EXPECT_EQ(op_.headlines(), QStringList({"Vfp not present", "Impossible Run Application"}));
    EXPECT_EQ(op_.shown[1].title, QStringLiteral("Error"));
    EXPECT_EQ(op_.shown[1].icon, Icon::Exclamation);
    EXPECT_EQ(f->EsitoFlashErase->text(), QStringLiteral("FAIL"));
    EXPECT_EQ(back(f->EsitoFlashErase), QColor(255, 0, 0));
    EXPECT_EQ(f->EsitoFlashProgram->text(), QStringLiteral("Esito"));
    EXPECT_FALSE(f->EsitoFlashProgram->isVisible());
    EXPECT_EQ(scripted_->writes, (std::vector<QByteArray>{"w"}));
    EXPECT_FALSE(f->TextOperation->isVisible()) << "no application start";
    EXPECT_FALSE(f->Timer1->isActive());
    EXPECT_TRUE(f->ExitCommand->isEnabled());
}

// Flash is still ticked, though locked, after the first good run. A second START with the
// application start ticked writes only "z", and the earlier PASS labels remain.
TEST_F(ProgramFormTest, SecondStartRepeatsNothingButTheApplicationStart) {
    setSetting("Program", file("app.s19", kListing));
    setSetting("CFEP", "1");
    prepare_ = answerAGoodFlashRun;
    auto f = open();
    f->show();
    QTest::mouseClick(f->StartCommand, Qt::LeftButton);
    ASSERT_TRUE(op_.shown.empty()) << op_.texts().join('|').toStdString();
    ASSERT_EQ(f->EsitoFlashProgram->text(), QStringLiteral("PASS"));
    // Without an application start the options and START come back.
    ASSERT_TRUE(f->StartCommand->isEnabled());
    ASSERT_TRUE(f->CheckRunAppl->isEnabled());

    scripted_->writes.clear();
    f->CheckRunAppl->setChecked(true);
    QTest::mouseClick(f->StartCommand, Qt::LeftButton);
    EXPECT_EQ(scripted_->writes, (std::vector<QByteArray>{"z"}));
    EXPECT_EQ(f->EsitoFlashErase->text(), QStringLiteral("PASS"));
    EXPECT_EQ(f->EsitoFlashProgram->text(), QStringLiteral("PASS"));
    EXPECT_TRUE(f->TextOperation->isVisible());
    EXPECT_FALSE(f->StartCommand->isEnabled());
}

// ---------------------------------------------------------------------------------------------- EEPROM

TEST_F(ProgramFormTest, EepromRunSendsTheImageWithTheValuesInTheBoxes) {
    // The values typed into the boxes replace the listing's VREF and VE before the image is built.
    // The responder echoes "x", leaves the header record unanswered, acknowledges the data records
    // with "*" and ends with the menu after the end record. afterPause supplies the "*" that
    // follows the echo of "x" only once the form waits past the reply gap.
    setSetting("Parameter", file("par.txt", kParameters));
    setSetting("CEEP", "1");
    auto f = open();
    f->show();
    ASSERT_EQ(f->VREFText->text(), QStringLiteral("4096"));
    f->VREFText->setText(QStringLiteral("4100"));
    f->VEText->setText(QStringLiteral("260"));
    paced_->responder = [](const QByteArray& w) -> QByteArray {
        if (w == "x") return "x";
        if (w.startsWith("S0")) return {};
        return w.startsWith("S9") ? QByteArray("*\r\nSelect :") : QByteArray("*");
    };
    paced_->afterPause("*");
    QTest::mouseClick(f->StartCommand, Qt::LeftButton);
    EXPECT_TRUE(op_.shown.empty()) << op_.texts().join('|').toStdString();
    EXPECT_EQ(f->EsitoEEpromErase->text(), QStringLiteral("PASS"));
    EXPECT_EQ(f->EsitoEEpromProgram->text(), QStringLiteral("PASS"));
    EXPECT_EQ(f->FileParCtrl1.value("VREF"), QStringLiteral("4100"));
    EXPECT_EQ(f->FileParCtrl1.value("VE"), QStringLiteral("260"));
    // The image: the base 256 = 0x100, VREF 4100 = 0x1004, VE 260 = 0x0104, crc_fp 4660 = 0x1234.
    ASSERT_GE(scripted_->writes.size(), 3u);
    // Each value is two bytes, high byte first and in listing order, so 4100 is written as 10 04.
    EXPECT_EQ(scripted_->writes[2], SRecordWriter::data('1', 0x100, QByteArray::fromHex("100401041234")));
    EXPECT_FALSE(f->VREFText->isEnabled()) << "locked by the run";
    EXPECT_TRUE(f->ExitCommand->isEnabled());
}

// The option and firmware CRC text make START ask "Import the read Calibration?". With "1234"
// equal to the listing's crc_fp of 4660, the Yes answer calls the import. The form then adopts the
// returned listing, showing its path, 4001 and 201. The port open is made to fail so that the run
// stops right after the import.
TEST_F(ProgramFormTest, CalibrationImportGivenToTheWindowShowsTheUpdatedListing) {
    setSetting("Parameter", file("par.txt", kParameters));
    setSetting("CEEP", "1");
    const QString updated = file("updated.txt", "256\r\n2,VREF,4001\r\n2,VE,201\r\n2,crc_fp,4660\r\n");
    pub_.ProgrammingOption = 1;
    pub_.FirmwareCrcText = QStringLiteral("1234");
    auto f = open();
    f->setCalibrationImport([&] { return updated; });
    op_.queueAnswer(Answer::Yes);
    scripted_->failOpen = PortError::Kind::NotFound; // the run stops at the port: the import is what counts
    QTest::mouseClick(f->StartCommand, Qt::LeftButton);
    ASSERT_GE(op_.shown.size(), 1u);
    EXPECT_EQ(op_.shown[0].text, QStringLiteral("Import the read Calibration?"));
    EXPECT_EQ(pub_.ParameterFilePath, updated);
    EXPECT_EQ(f->ParTxt->text(), ProgramFormNEW::shortenedPath(updated));
    EXPECT_EQ(f->VREFText->text(), QStringLiteral("4001"));
    EXPECT_EQ(f->VEText->text(), QStringLiteral("201"));
}

// An import that returns an empty path after setting CalibrationDone makes the form hide itself,
// reset CalibrationDone to 0 and touch no line.
TEST_F(ProgramFormTest, AbandonedCalibrationUpdateHidesTheWindow) {
    setSetting("Parameter", file("par.txt", kParameters));
    setSetting("CEEP", "1");
    pub_.ProgrammingOption = 1;
    pub_.FirmwareCrcText = QStringLiteral("1234");
    auto f = open();
    f->show();
    f->setCalibrationImport([&] {
        pub_.CalibrationDone = 1;
        return QString();
    });
    op_.queueAnswer(Answer::Yes);
    QTest::mouseClick(f->StartCommand, Qt::LeftButton);
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(pub_.CalibrationDone, 0);
    EXPECT_TRUE(scripted_->events.isEmpty());
}

// ---------------------------------------------------------------------------------------------- monitor
// path

namespace {
// An application that answers CR + "U" in monitor mode at once.
QByteArray monitorAnswer(const QByteArray& w) {
    // Only "\rU" gets the banner. Every other write gets no answer.
    return w == "\rU" ? QByteArray("QE MONITOR 1.0\r\n") : QByteArray();
}
} // namespace

// On the monitor path, the writes are "z" and then "\rU" twice. The CRC controls then show crc_fp
// 10 as "000A", selected, and START stays off because the CRC button continues from here. The port
// is closed and the application runs, so closing the window must not write.
TEST_F(ProgramFormTest, MonitorPathShowsTheCrcControlsForTheCrcButton) {
    pub_.BootOffersEeprom = false;
    setSetting("Parameter", file("par.txt", "256\r\n2,VREF,4096\r\n2,crc_fp,10\r\n"));
    setSetting("CEEP", "1");
    auto f = open();
    f->show();
    ASSERT_FALSE(f->CRCParText->isVisible());
    paced_->responder = monitorAnswer;
    QTest::mouseClick(f->StartCommand, Qt::LeftButton);
    EXPECT_TRUE(op_.shown.empty()) << op_.texts().join('|').toStdString();
    EXPECT_EQ(scripted_->writes, (std::vector<QByteArray>{"z", "\rU", "\rU"}));
    for (QWidget* w : {static_cast<QWidget*>(f->CRCParLabel), static_cast<QWidget*>(f->CRCParText),
                       static_cast<QWidget*>(f->CRCCommand)}) {
        EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    }
    EXPECT_EQ(f->CRCParText->text(), QStringLiteral("000A"));
    EXPECT_EQ(f->CRCParText->selectedText(), QStringLiteral("000A"));
    EXPECT_FALSE(f->StartCommand->isEnabled()) << "the CRC button goes on from here";
    EXPECT_TRUE(f->ExitCommand->isEnabled());
    EXPECT_FALSE(f->TextOperation->isVisible());
    EXPECT_FALSE(scripted_->isOpen());

    // The application runs (in monitor mode): closing the window sends nothing into it.
    scripted_->writes.clear();
    f->close();
    EXPECT_TRUE(scripted_->writes.empty());
}

// The two endings of the monitor path that leave the operator nothing to do but try again or leave.
TEST_F(ProgramFormTest, MonitorPathEndingsLeaveTheWindowUsable) {
    pub_.BootOffersEeprom = false;
    const QString listing = file("par.txt", kParameters);
    setSetting("Parameter", listing);
    setSetting("CEEP", "1");
    struct Case {
        const char* what;
        bool declined; // else the listing is gone
        QString message;
    };
    const Case cases[] = {
        {"monitor declined", true,
         QStringLiteral("Unable to enter into monitor mode\r\n Try also send the parameters?")},
        {"listing gone", false, QStringLiteral("File: ") + listing + QStringLiteral(" not found")},
    };
    // The first case silences the line and answers No to the question. The second deletes the
    // listing once "z" is written, so it is gone when the form needs it. par.txt is written again
    // at the start of each case, and only the missing-listing case re-enables its chooser.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        file("par.txt", kParameters);
        op_.clear();
        auto f = open();
        f->show();
        if (c.declined) {
            paced_->responder = [](const QByteArray&) { return QByteArray(); };
            op_.queueAnswer(Answer::No);
        } else {
            paced_->responder = [&](const QByteArray& w) {
                if (w == "z") QFile::remove(listing);
                return monitorAnswer(w);
            };
        }
        QTest::mouseClick(f->StartCommand, Qt::LeftButton);
        EXPECT_EQ(op_.texts(), QStringList({c.message}));
        EXPECT_FALSE(f->CRCParText->isVisible());
        EXPECT_TRUE(f->ExitCommand->isEnabled());
        EXPECT_TRUE(f->StartCommand->isEnabled());
        EXPECT_TRUE(f->CheckRunAppl->isEnabled());
        EXPECT_TRUE(f->CheckFlash->isEnabled()) << "unticked";
        EXPECT_FALSE(f->CheckEeprom->isEnabled()) << "ticked: stays locked, as after any run";
        EXPECT_EQ(f->CmdParFile->isEnabled(), !c.declined) << "the missing listing can be chosen again";
        EXPECT_FALSE(scripted_->isOpen());
        f->close();
    }
}

// The throw on "\rU" ends the monitor entry with the COM1 line message. The run is no longer
// running, the port is closed and the CRC controls stay hidden.
TEST_F(ProgramFormTest, LineFailureInTheMonitorEntryLeavesTheWindowUsable) {
    pub_.BootOffersEeprom = false;
    setSetting("Parameter", file("par.txt", kParameters));
    setSetting("CEEP", "1");
    auto f = open();
    f->show();
    paced_->responder = [](const QByteArray& w) -> QByteArray {
        if (w == "\rU") throw PortError(PortError::Kind::Io, 1, QStringLiteral("device disappeared"));
        return {};
    };
    QTest::mouseClick(f->StartCommand, Qt::LeftButton);
    ASSERT_EQ(op_.shown.size(), 1u);
    EXPECT_TRUE(op_.shown[0].text.startsWith(QStringLiteral("The line to the controller on COM1 failed")));
    EXPECT_TRUE(f->ExitCommand->isEnabled());
    EXPECT_TRUE(f->StartCommand->isEnabled());
    EXPECT_FALSE(f->CRCParText->isVisible());
    EXPECT_FALSE(scripted_->isOpen());
    EXPECT_FALSE(f->run().isRunning());
}

// The run log of the window: one record per START past the option check, today's counts under the port,
// and a log that cannot be written only warns, after the run.
TEST_F(ProgramFormTest, EveryStartPastTheOptionCheckLeavesOneRecordAndTheCountsFollow) {
    // Two STARTs past the option check give two rows in runs.csv, which the form writes here with
    // no RunLog setting. The counts label on each new form reflects earlier rows. The third START,
    // with no option ticked, is refused and adds nothing.
    const QString listing = file("app.s19", kListing);
    setSetting("Program", listing);
    setSetting("CFEP", "1");
    setSetting("CRAppl", "1");
    const RunLog log(dir_.filePath(QStringLiteral("runs.csv")));
    {
        prepare_ = answerAGoodFlashRun;
        auto f = open();
        EXPECT_EQ(f->LabelCounts->text(), QStringLiteral("Today at this station: 0 PASS, 0 FAIL"));
        f->show();
        QTest::mouseClick(f->StartCommand, Qt::LeftButton);
        EXPECT_EQ(f->LabelCounts->text(), QStringLiteral("Today at this station: 1 PASS, 0 FAIL"));
    }
    {
        prepare_ = answerAFailedFlashProgram;
        auto f = open();
        EXPECT_EQ(f->LabelCounts->text(), QStringLiteral("Today at this station: 1 PASS, 0 FAIL"));
        f->show();
        QTest::mouseClick(f->StartCommand, Qt::LeftButton);
        EXPECT_EQ(f->LabelCounts->text(), QStringLiteral("Today at this station: 1 PASS, 1 FAIL"));
        // No option ticked: refused before anything, and no unit's record.
        f->CheckFlash->setEnabled(true);
        f->CheckFlash->setChecked(false);
        f->CheckRunAppl->setChecked(false);
        f->onStartCommandClick();
        EXPECT_EQ(f->LabelCounts->text(), QStringLiteral("Today at this station: 1 PASS, 1 FAIL"));
    }
    const QList<QStringList> rows = log.records();
    ASSERT_EQ(rows.size(), 2);
    const QStringList columns = runLogColumns();
    // Looks up a value by column name. A column missing from runLogColumns gives index -1, for
    // which QStringList::value returns an empty string.
    auto at = [&](int row, const char* column) {
        return rows[row].value(columns.indexOf(QLatin1String(column)));
    };
    EXPECT_EQ(at(0, "flash_erase"), QStringLiteral("PASS"));
    EXPECT_EQ(at(0, "flash_program"), QStringLiteral("PASS"));
    EXPECT_EQ(at(0, "run"), QStringLiteral("PASS"));
    EXPECT_EQ(at(0, "eeprom_erase"), QString()) << "not asked";
    EXPECT_EQ(at(0, "first_failure"), QString());
    EXPECT_EQ(at(0, "program_listing"), QFileInfo(listing).absoluteFilePath());
    EXPECT_EQ(at(0, "program_sha256"), fileSha256(listing));
    EXPECT_EQ(at(0, "bootloader"), QString())
        << "the banner's name, as the connection check read it: none here";
    EXPECT_EQ(at(0, "result"), QStringLiteral("PASS"));
    EXPECT_EQ(at(0, "line_settings"), QStringLiteral("38400,N,8,1"));
    EXPECT_EQ(at(0, "com_port"), QStringLiteral("1"));
    EXPECT_EQ(at(1, "flash_program"), QStringLiteral("FAIL"));
    EXPECT_EQ(at(1, "run"), QStringLiteral("FAIL")) << "refused after the failure";
    EXPECT_EQ(at(1, "first_failure"),
              QStringLiteral("flash_program: record 2 (line 2) refused: the bootloader answered \"?\""));
    EXPECT_EQ(at(1, "result"), QStringLiteral("FAIL"));
}

// The controller's waits of a run are named on the operation line with the time they have left, and the
// bar counts them down; afterwards the line shows the operation again.
TEST_F(ProgramFormTest, TheWaitAfterTheFlashEraseIsNamedWithItsTimeLeft) {
    // The clock subclass records, for each wait, the time, its length, the operation caption, the
    // bar text and whether backup import was enabled. The erase time is taken at the first wait
    // after the erase label reads PASS.
    struct Seen {
        double at;
        int ms;
        QString caption;
        QString bar;
        bool importEnabled;
    };
    struct WatchingClock : TestClock {
        std::function<void(double, int)> onWait;
        void wait(int ms, bool yielding) override {
            if (onWait) onWait(seconds(), ms);
            TestClock::wait(ms, yielding);
        }
    } clock;
    setSetting("Program", file("app.s19", kListing));
    setSetting("CFEP", "1");
    prepare_ = answerAGoodFlashRun;
    auto f = open();
    f->show();
    std::vector<Seen> seen;
    double erased = -1;
    clock.onWait = [&](double at, int ms) {
        if (erased < 0 && f->EsitoFlashErase->text() == QStringLiteral("PASS")) erased = at;
        seen.push_back(
            {at, ms, f->Operation->text(), f->PBarOperation->text(), f->CmdImportBackup->isEnabled()});
    };
    QTest::mouseClick(f->StartCommand, Qt::LeftButton);
    ASSERT_EQ(f->EsitoFlashProgram->text(), QStringLiteral("PASS")) << op_.texts().join('|').toStdString();
    ASSERT_GE(erased, 0.0);
    // Every wait in the 3 s after the erase shows the wait's name and the whole seconds it has left.
    QStringList captions;
    for (const Seen& s : seen)
        if (s.at >= erased && s.at < erased + kAfterFlashEraseMs / 1000.0 - 1e-6) {
            // The 1e-6 keeps whole seconds from rounding up. With a 3 s wait, a wait starting 0.5
            // s in gives ceil(2.5) = 3 "s left", and one at 2.0 s gives ceil(0.999999) = 1.
            const int left = int(std::ceil(erased + kAfterFlashEraseMs / 1000.0 - s.at - 1e-6));
            const QString leftText = QString::number(left) + QStringLiteral(" s left");
            EXPECT_EQ(s.caption, kWaitAfterFlashErase + QStringLiteral(": ") + leftText);
            EXPECT_EQ(s.bar, leftText);
            EXPECT_FALSE(s.importEnabled) << "no backup import while the run holds the line";
            captions << s.caption;
        }
    captions.removeDuplicates();
    EXPECT_EQ(captions, (QStringList{kWaitAfterFlashErase + ": 3 s left", kWaitAfterFlashErase + ": 2 s left",
                                     kWaitAfterFlashErase + ": 1 s left"}));
    EXPECT_FALSE(f->Operation->text().startsWith(QStringLiteral("Waiting"))) << "the wait is over";
    EXPECT_TRUE(f->CmdImportBackup->isEnabled());
}

// The time a person spends in the calibration import's Save question is left out of the record once; the
// standard profile (no customer chosen in the Customers dialog) is recorded by its code.
TEST_F(ProgramFormTest, APauseInTheImportsSaveQuestionIsLeftOutOfTheDurationOnce) {
    // The import callback asks the Save question, and op_ answers No after 20 s of clock time. The
    // recorded duration must be the wall time minus those 20 s, to within 1 s. The run itself must
    // take over 1 s, so the subtraction is measurable. An empty customer code is recorded as
    // "3030".
    TestClock clock;
    setSetting("Parameter", file("par.txt", kParameters));
    setSetting("CEEP", "1");
    const QString updated = file("updated.txt", "256\r\n2,VREF,4001\r\n2,VE,201\r\n2,crc_fp,4660\r\n");
    pub_.ProgrammingOption = 1;
    pub_.FirmwareCrcText = QStringLiteral("1234");
    pub_.CustomerCode.clear();
    pub_.DeviceType = QStringLiteral("GP 300");
    auto f = open();
    f->show();
    f->setCalibrationImport([&] {
        ctx_.op.askYesNo(QStringLiteral("Save the file par_SN7.txt before programming?"));
        return updated;
    });
    op_.queueAnswer(Answer::Yes);            // Import the read Calibration?
    op_.queueAnswerAfter(Answer::No, 20000); // Save the file ... before programming? after 20 s
    paced_->responder = [](const QByteArray& w) -> QByteArray {
        if (w == "x") return "x";
        if (w.startsWith("S0")) return {};
        return w.startsWith("S9") ? QByteArray("*\r\nSelect :") : QByteArray("*");
    };
    paced_->afterPause("*");
    const double before = clock.seconds();
    QTest::mouseClick(f->StartCommand, Qt::LeftButton);
    const double wall = clock.seconds() - before;
    ASSERT_EQ(f->EsitoEEpromProgram->text(), QStringLiteral("PASS")) << op_.texts().join('|').toStdString();
    ASSERT_GT(wall - 20.0, 1.0) << "the run itself takes the wait after the erase";

    const QList<QStringList> rows = RunLog(dir_.filePath(QStringLiteral("runs.csv"))).records();
    ASSERT_EQ(rows.size(), 1);
    const QStringList columns = runLogColumns();
    auto at = [&](const char* column) { return rows[0].value(columns.indexOf(QLatin1String(column))); };
    EXPECT_NEAR(at("duration_s").toDouble(), wall - 20.0, 1.0) << "wall " << wall;
    EXPECT_EQ(at("customer"), QStringLiteral("3030"));
    EXPECT_EQ(at("device_type"), QStringLiteral("GP 300"));
    EXPECT_EQ(at("result"), QStringLiteral("PASS"));
}

// A failed run's record and the counts are there before its message boxes show; the boxes keep their
// texts and order.
TEST_F(ProgramFormTest, AFailedRunIsCountedBeforeItsMessagesShow) {
    // The echo runs as each message box is shown. Both boxes already see "1 FAIL" and one log row,
    // which proves that the record and the counts come before the first message.
    setSetting("Program", file("app.s19", kListing));
    setSetting("CFEP", "1");
    setSetting("CRAppl", "1");
    prepare_ = answerAFailedFlashProgram;
    auto f = open();
    f->show();
    const RunLog log(dir_.filePath(QStringLiteral("runs.csv")));
    QStringList countsSeen;
    std::vector<qsizetype> recordsSeen;
    op_.setEcho([&](const ScriptedOperator::Shown&) {
        countsSeen << f->LabelCounts->text();
        recordsSeen.push_back(log.records().size());
    });
    QTest::mouseClick(f->StartCommand, Qt::LeftButton);
    EXPECT_EQ(op_.headlines(), (QStringList{"Flash program error", "Impossible Run Application"}));
    EXPECT_EQ(countsSeen, (QStringList{"Today at this station: 0 PASS, 1 FAIL",
                                       "Today at this station: 0 PASS, 1 FAIL"}));
    EXPECT_EQ(recordsSeen, (std::vector<qsizetype>{1, 1}));
    EXPECT_EQ(f->EsitoFlashProgram->text(), QStringLiteral("FAIL"));
}

// The log path runs through a regular file, so it cannot be written. The good run still shows PASS
// and the running text. Exactly one Exclamation warning follows, naming the path.
TEST_F(ProgramFormTest, AnUnwritableRunLogWarnsOnceAfterTheRunAndTheRunStillPasses) {
    // A file where the log's folder should be.
    const QString blocker = file("blocker", "not a folder");
    setSetting("RunLog", blocker + QStringLiteral("/runs.csv"));
    setSetting("Program", file("app.s19", kListing));
    setSetting("CFEP", "1");
    setSetting("CRAppl", "1");
    prepare_ = answerAGoodFlashRun;
    auto f = open();
    f->show();
    QTest::mouseClick(f->StartCommand, Qt::LeftButton);
    EXPECT_EQ(f->EsitoFlashProgram->text(), QStringLiteral("PASS"));
    ASSERT_EQ(op_.shown.size(), 1u) << op_.texts().join('|').toStdString();
    EXPECT_TRUE(op_.shown[0].text.startsWith(QStringLiteral("The run log ") + blocker + "/runs.csv" +
                                             " could not be written: "))
        << op_.shown[0].text.toStdString();
    EXPECT_EQ(op_.shown[0].icon, Icon::Exclamation);
    EXPECT_EQ(f->TextOperation->text(), QStringLiteral("APPLICATION RUNNING...."));
}

// The run's operator holds its failure messages; a text question shows them first, then asks.
TEST(HoldingOperatorTest, ATextQuestionShowsTheHeldMessagesFirst) {
    // After hold(), show() reaches nothing in the inner operator. askText first passes the held
    // message on, then puts the prompt to the inner operator and returns its queued answer.
    // Afterwards holds() is false.
    ScriptedOperator inner;
    HoldingOperator op(inner);
    op.hold();
    op.show(QStringLiteral("Flash program error"), Icon::Critical);
    EXPECT_TRUE(inner.shown.empty());
    inner.queueText(QStringLiteral("Line A"));
    EXPECT_EQ(op.askText(QStringLiteral("Name of the recipe:"), QStringLiteral("T"), QString()),
              QStringLiteral("Line A"));
    EXPECT_EQ(inner.texts(), QStringList{QStringLiteral("Flash program error")});
    EXPECT_EQ(inner.textPrompts, QStringList{QStringLiteral("Name of the recipe:")});
    EXPECT_FALSE(op.holds());
}
