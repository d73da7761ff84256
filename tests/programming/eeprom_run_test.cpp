// The EEPROM steps of the programming run on a scripted line: the parameter-listing checks before the
// port is opened, the EEPROM through the bootloader, and the entry into the application's monitor mode.

#include "programming/file_par_ctrl.h"
#include "programming/programming_run.h"
#include "recording_view.h"
#include "run_fixture.h"

#include "link/window_protocol.h"
#include "platform/clock.h"
#include "tests/link/answer_frames.h"
#include "tests/support/test_clock.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace kor;
using namespace kor::test;

namespace {

// The listing that each fixture run starts from: base 256 and three two-byte parameters. crc_fp
// 4660 is 0x1234, so a window 404 text of "1234" matches it in the compatibility check, and the
// monitor path reports "1234" as its CRC text.
const QByteArray kParameters = "256\r\n2,VREF,4096\r\n2,VE,250\r\n2,crc_fp,4660\r\n";
// A reply to CR + "U" that the monitor-path tests use for an entry that ends Ready. A reply of
// "ERR\r\n" in its place leads to the "Unable to enter into monitor mode" question.
const QByteArray kMonitorBanner = "QE MONITOR 1.0\r\n";
// The exact refusal expected when window 404 does not equal the listing's crc_fp. This includes a
// window text that is empty or is not a hexadecimal number.
const QString kIncompatible =
    QStringLiteral("Update not possible.\r\nParameters file incompatible with Program listing.");

// Each test gets run_, bound to a fresh line from ctx_ and to set_, loaded from par.txt. Tests
// that need a different set, view or listing build their own FileParCtrl, RecordingView and
// ProgrammingRun inside the loop, so no state carries over between cases.
class EepromRunTest : public RunFixture {
protected:
    // The listing is written and loaded before the run is built, so run_ starts with a loaded set
    // whose path equals pub_.ParameterFilePath.
    void SetUp() override {
        pub_.ParameterFilePath = file("par.txt", kParameters);
        set_.load(pub_.ParameterFilePath);
        line_ = ctx_.newLine();
        run_ = std::make_unique<ProgrammingRun>(ctx_, *line_, view_, set_);
    }
    // The script and the recorded writes and events live on paced_, while the run is handed line_
    // from ctx_.newLine(); the tests only ever inspect through this accessor.
    PacedLine& line() { return *paced_; }
    // Options for an EEPROM run with the application started afterwards. The VREF and VE texts
    // equal the listing's values, so by default the image written is the listing unchanged.
    static RunOptions eeprom(bool runApplication = true) {
        RunOptions o;
        o.CheckEeprom = true;
        o.CheckRunAppl = runApplication;
        o.VREFText = QStringLiteral("4096");
        o.VEText = QStringLiteral("250");
        return o;
    }
    // A bootloader that takes "x" and every record of the image.
    void goodEepromAnswers() {
        // Bootloader script. The "x" that opens the EEPROM step is echoed, and the S0 header gets
        // no reply. The S9 terminator is answered with "*" and the "Select :" prompt, and every
        // other record with "*".
        line().responder = [](const QByteArray& w) -> QByteArray {
            if (w == "x") return "x";
            if (w.startsWith("S0")) return {};
            if (w.startsWith("S9")) return "*\r\nSelect :";
            return "*";
        };
        line().afterPause("*");
    }
    // An application that answers CR + "U" with `answers` in turn and acknowledges window writes.
    void monitorAnswers(QList<QByteArray> answers) {
        // Each CR + "U" takes the next queued answer, or an empty reply once the list is used up.
        // A frame starting with STX (0x02) is answered with an ACK (0x06) status. Anything else,
        // including "z", gets no reply.
        line().responder = [answers](const QByteArray& w) mutable -> QByteArray {
            if (w == "\rU") return answers.isEmpty() ? QByteArray() : answers.takeFirst();
            if (w.startsWith('\x02')) return standardStatus('\x06');
            return {};
        };
    }

    // The fields below are declared after view_ and set_ and line_, and C++ destroys them in
    // reverse order. So run_ goes first, before the objects it was built on.
    TestClock clock_;
    RecordingView view_;
    FileParCtrl set_;
    std::unique_ptr<Line> line_;
    std::unique_ptr<ProgrammingRun> run_;
};

} // namespace

// ----------------------------------------------------------------------------------- bootloader path

TEST_F(EepromRunTest, BootloaderPathErasesProgramsTheImageAndStartsTheApplication) {
    goodEepromAnswers();
    RunOptions o = eeprom();
    // These values differ from the listing, so the expected records below can only match if the
    // run took VREF and VE from the option boxes rather than from the file.
    o.VREFText = QStringLiteral("5100");
    o.VEText = QStringLiteral("321");
    run_->StartCommand(o);
    EXPECT_TRUE(op_.shown.empty()) << op_.texts().join('|').toStdString();

    // The expected image is built the way the run should build it: the listing reloaded, the two
    // box values set, and its records sent in order between the erase "x" and the application
    // start "z".
    FileParCtrl expected;
    expected.load(pub_.ParameterFilePath);
    expected.setValue("VREF", "5100");
    expected.setValue("VE", "321");
    std::vector<QByteArray> writes{"x"};
    for (const auto& r : expected.imageRecords())
        writes.push_back(r);
    writes.push_back("z");
    EXPECT_EQ(line().writes, writes);

    using P = std::pair<ResultLabel, Outcome>;
    // Erase and program each pass through Running and then Pass, in that order. The application
    // start is not one of these labels; it is read through applicationOutcome().
    EXPECT_EQ(view_.changes, (std::vector<P>{{ResultLabel::EepromErase, Outcome::Running},
                                             {ResultLabel::EepromErase, Outcome::Pass},
                                             {ResultLabel::EepromProgram, Outcome::Running},
                                             {ResultLabel::EepromProgram, Outcome::Pass}}));
    EXPECT_EQ(view_.controller.captions,
              QStringList({"EEPROM Erase in progress...", "Operation:...", "EEPROM Program in progress...",
                           "Operation:...", "Application running..."}));
    EXPECT_EQ(run_->applicationOutcome(), Outcome::Pass);
    // The listing path is left as it was, and the temporary image tmp.s19 in the same folder no
    // longer exists after the run.
    EXPECT_EQ(pub_.ParameterFilePath, dir_.filePath("par.txt"));
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath("tmp.s19")));
    EXPECT_TRUE(run_->OperationStarted);
    EXPECT_FALSE(line().isOpen());

    // A second START repeats neither the erase nor the program step.
    line().writes.clear();
    // After the first run has set OperationStarted, a second START sends only "z": the EEPROM is
    // neither erased nor reprogrammed again.
    run_->StartCommand(eeprom());
    EXPECT_EQ(line().writes, (std::vector<QByteArray>{"z"}));
}

// The EEPROM erase is followed by 1 s before the first record of the image: no less, hardly more.
TEST_F(EepromRunTest, TheEepromEraseIsFollowedByItsSettleTime) {
    goodEepromAnswers();
    run_->StartCommand(eeprom());
    ASSERT_EQ(run_->outcome(ResultLabel::EepromProgram), Outcome::Pass);
    ASSERT_GE(line().writes.size(), 2u);
    // Measured from the "x" write to the first image record, writes[1]. A settle that is skipped
    // fails the lower bound, and one that is doubled fails the upper bound.
    const double settle = line().secondsBetween("x", line().writes[1]);
    // Above the settle only the 50 ms that end the second reply.
    EXPECT_GE(settle, kAfterEepromEraseMs / 1000.0);
    EXPECT_LT(settle, kAfterEepromEraseMs / 1000.0 + 0.1);
    // Pins the constant itself, so a change to the settle time fails here instead of silently
    // moving both bounds.
    EXPECT_EQ(kAfterEepromEraseMs, 1000);
}

TEST_F(EepromRunTest, FailedEepromEraseSkipsTheProgramAndRefusesTheApplicationStart) {
    // Only "*" comes back, not the echo of "x", which is what marks the erase as failed.
    line().queueReply("*"); // no echo of the "x"
    line().afterPause("\r\nSelect :");
    run_->StartCommand(eeprom());
    // Two messages: the erase error, then the refused application start. Nothing is written after
    // "x", so neither the image records nor "z" go out.
    EXPECT_EQ(op_.headlines(), QStringList({"EEprom erase error", "Impossible Run Application"}));
    EXPECT_EQ(run_->outcome(ResultLabel::EepromErase), Outcome::Fail);
    EXPECT_EQ(run_->outcome(ResultLabel::EepromProgram), Outcome::NotRun);
    EXPECT_EQ(line().writes, (std::vector<QByteArray>{"x"}));
}

// The EEPROM is not erased when its image could not be made afterwards: the run stops before the port.
TEST_F(EepromRunTest, ParameterSetThatCannotBeImagedStopsTheRunBeforeTheErase) {
    struct Case {
        const char* what;
        QByteArray listing;    // ParameterFilePath at START
        QByteArray loadedFrom; // what the set was loaded from when EEPROM was ticked
        const char* vref;
        const char* says;
    };
    const QByteArray bad = "256\r\n2,VREF,4096\r\n2,VE,x\r\n";
    // Three ways to reach START with no image that could be made. The first is a VREF box that is
    // not a number. The second is a set whose load failed. The third is a set whose load failed
    // although par.txt has since been mended; that set must not count as loaded.
    const Case cases[] = {
        {"VREF not a number", kParameters, kParameters, "5k", "VREF"},
        {"the listing's load failed", bad, bad, "4096", "line 3: VE"},
        {"the listing was mended since its load failed", kParameters, bad, "4096", "select it again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        op_.clear();
        // The set is loaded from loadedFrom, swallowing a failed load, and only then is par.txt
        // overwritten with listing. This way the set in memory and the file on disk can disagree,
        // as in the third case.
        pub_.ParameterFilePath = file("par.txt", c.loadedFrom);
        FileParCtrl set;
        try {
            set.load(pub_.ParameterFilePath);
        } catch (const FileParError&) {
        }
        file("par.txt", c.listing);
        auto l = ctx_.newLine();
        RecordingView v;
        ProgrammingRun r(ctx_, *l, v, set);
        RunOptions o = eeprom();
        o.VREFText = QString::fromLatin1(c.vref);
        r.StartCommand(o);
        ASSERT_EQ(op_.shown.size(), 1u);
        EXPECT_EQ(op_.shown[0].title, QStringLiteral("Warning"));
        EXPECT_EQ(op_.shown[0].icon, Icon::Critical);
        EXPECT_TRUE(op_.shown[0].text.startsWith(pub_.ParameterFilePath)) << op_.shown[0].text.toStdString();
        EXPECT_TRUE(op_.shown[0].text.contains(QString::fromLatin1(c.says)))
            << op_.shown[0].text.toStdString();
        // No event on the paced line and no lock counted on the view: the run stops before the
        // port and before locking the window.
        EXPECT_TRUE(paced_->events.isEmpty()) << "the port is not touched";
        EXPECT_EQ(v.locks, 0);
    }
}

// ----------------------------------------------------------------------------------- listing checks

TEST_F(EepromRunTest, MissingParameterListingIsRefusedBeforeThePort) {
    pub_.ParameterFilePath = dir_.filePath("absent.txt");
    run_->StartCommand(eeprom());
    ASSERT_EQ(op_.shown.size(), 1u);
    EXPECT_EQ(op_.shown[0].text, QStringLiteral("Parameter Listing: File not found."));
    EXPECT_EQ(op_.shown[0].icon, Icon::Critical);
    EXPECT_EQ(op_.shown[0].title, kAppTitle);
    // The missing file is reported with the application title and a Critical icon, and the port is
    // never touched.
    EXPECT_TRUE(line().events.isEmpty());
}

// Without FLASH, after a calibration read, the listing must belong to the firmware in the controller.
TEST_F(EepromRunTest, CompatibilityCheckComparesTheListingWithWindow404) {
    struct Case {
        const char* what;
        bool flash;
        quint8 programmingOption;
        const char* window404;
        QByteArray listing;
        QString message; // empty: the run goes on to the port
    };
    const QString notFound = QStringLiteral("Parameter Listing: File not found.");
    // Window 404 is read as a hexadecimal number and compared with crc_fp. "0x01234 ", with its
    // prefix, leading zero and trailing blank, still equals 4660 (0x1234); "1235", "ABCZ" and ""
    // do not. A listing without crc_fp gets the not-found text. With FLASH ticked, or with
    // ProgrammingOption 0, no comparison is made.
    const Case cases[] = {
        {"same CRC", false, 1, "1234", kParameters, {}},
        {"same CRC, other spelling", false, 1, "0x01234 ", kParameters, {}},
        {"other CRC", false, 1, "1235", kParameters, kIncompatible},
        {"window 404 not a CRC", false, 1, "ABCZ", kParameters, kIncompatible},
        {"window 404 empty", false, 1, "", kParameters, kIncompatible},
        {"no crc_fp field", false, 1, "1234", "256\r\n2,VREF,4096\r\n", notFound},
        {"with FLASH no check", true, 1, "1235", kParameters, {}},
        {"without a calibration read no check", false, 0, "1235", kParameters, {}},
    };
    // A program listing is present so that the FLASH case can get past its own file check.
    pub_.ProgramFilePath = file("app.s19", "S1040000AA51\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        op_.clear();
        pub_.ParameterFilePath = file("check.txt", c.listing);
        pub_.ProgrammingOption = c.programmingOption;
        pub_.FirmwareCrcText = QString::fromLatin1(c.window404);
        setSetting("Port", "1");
        // Every run that passes the checks ends at the port open, which fails with NotFound. So
        // the port message means the checks passed, and any other message is the check's refusal.
        line().failOpen = PortError::Kind::NotFound; // the port is the end of what is checked here
        RunOptions o = eeprom();
        o.CheckFlash = c.flash;
        FileParCtrl set;
        set.load(pub_.ParameterFilePath);
        RecordingView v;
        ProgrammingRun r(ctx_, *line_, v, set);
        r.StartCommand(o);
        ASSERT_EQ(op_.shown.size(), 1u);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(op_.shown[0].text.startsWith(QStringLiteral("The port COM1 does not exist: ")))
                << op_.shown[0].text.toStdString();
        } else {
            EXPECT_EQ(op_.shown[0].text, c.message);
            EXPECT_EQ(op_.shown[0].icon, Icon::Critical);
            line().failOpen.reset();
        }
    }
}

TEST_F(EepromRunTest, ListingFailureAfterAnAbandonedCalibrationHidesTheWindowSilently) {
    // ProgrammingOption 1 with CalibrationDone 1, and a listing that lacks crc_fp. The run ends
    // with no message, one hide of the window, CalibrationDone back to 0, and no port event.
    pub_.ProgrammingOption = 1;
    pub_.CalibrationDone = 1;
    pub_.ParameterFilePath = file("nocrc.txt", "256\r\n2,VREF,4096\r\n");
    run_->StartCommand(eeprom());
    EXPECT_TRUE(op_.shown.empty());
    EXPECT_EQ(view_.hides, 1);
    EXPECT_EQ(pub_.CalibrationDone, 0);
    EXPECT_TRUE(line().events.isEmpty());
}

// ----------------------------------------------------------------------------------- calibration import

TEST_F(EepromRunTest, CalibrationImportIsOfferedThroughItsHook) {
    const QString updated = file("updated.txt", "256\r\n2,VREF,4321\r\n2,VE,111\r\n2,crc_fp,4660\r\n");
    int calls = 0;
    // The hook counts its calls and returns the path of an updated listing, whose VREF and VE
    // differ from par.txt.
    run_->setCalibrationImport([&] {
        ++calls;
        return updated;
    });
    pub_.ProgrammingOption = 1;
    pub_.FirmwareCrcText = QStringLiteral("1234");
    line().failOpen = PortError::Kind::NotFound;
    // Yes is queued for the import question, and the port open fails afterwards, so the run stops
    // right after the import.
    op_.queueAnswer(Answer::Yes);
    run_->StartCommand(eeprom());

    ASSERT_GE(op_.shown.size(), 1u);
    EXPECT_EQ(op_.shown[0].text, QStringLiteral("Import the read Calibration?"));
    EXPECT_EQ(op_.shown[0].title, QStringLiteral("Import Calibration"));
    EXPECT_EQ(op_.shown[0].icon, Icon::Question);
    EXPECT_EQ(op_.shown[0].buttons, Buttons::YesNo);
    EXPECT_EQ(calls, 1);
    // The returned path replaces three things: the listing path, the set's path, and the single
    // listing shown in the view. VREF and VE (4321, 111) are read from the new file.
    EXPECT_EQ(pub_.ParameterFilePath, updated);
    EXPECT_EQ(set_.path(), updated) << "the updated listing is the set now";
    ASSERT_EQ(view_.listings.size(), 1u);
    EXPECT_EQ(view_.listings[0].path, updated);
    EXPECT_EQ(view_.listings[0].vref, QStringLiteral("4321"));
    EXPECT_EQ(view_.listings[0].ve, QStringLiteral("111"));
}

TEST_F(EepromRunTest, CalibrationImportIsNotOfferedWhenItCannotHappen) {
    struct Case {
        const char* what;
        bool hook;
        quint8 programmingOption;
        bool eepromEnabled;
        Answer answer;
    };
    // The hook is never called in any of these cases. Only in the last case, where the operator
    // answers No, is the question asked at all; in the other three it must not appear.
    const Case cases[] = {
        {"no Calibration window yet", false, 1, true, Answer::Yes},
        {"no calibration read", true, 0, true, Answer::Yes},
        {"EEPROM box locked by an earlier run", true, 1, false, Answer::Yes},
        {"operator says No", true, 1, true, Answer::No},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        op_.clear();
        int calls = 0;
        // A default-constructed CalibrationImport stands for "no Calibration window yet", so there
        // is no hook to call.
        run_->setCalibrationImport(c.hook ? ProgrammingRun::CalibrationImport([&] {
            ++calls;
            return QString();
        })
                                          : ProgrammingRun::CalibrationImport());
        pub_.ProgrammingOption = c.programmingOption;
        pub_.FirmwareCrcText = QStringLiteral("1234");
        line().failOpen = PortError::Kind::NotFound;
        op_.queueAnswer(c.answer);
        RunOptions o = eeprom();
        // CheckEepromEnabled false is the EEPROM box locked by an earlier run; it alone is enough
        // to suppress the question.
        o.CheckEepromEnabled = c.eepromEnabled;
        run_->StartCommand(o);
        EXPECT_EQ(calls, 0);
        const bool asked = op_.texts().contains(QStringLiteral("Import the read Calibration?"));
        EXPECT_EQ(asked, c.answer == Answer::No);
        line().failOpen.reset();
    }
}

// A calibration whose identity has no place in the listing (a backup read under another layout) is refused
// at START in the one message of the check, before the import is offered and before any byte.
TEST_F(EepromRunTest, ACalibrationThatDoesNotFitTheListingIsRefusedBeforeTheImport) {
    int calls = 0;
    run_->setCalibrationImport([&] {
        ++calls;
        return QString();
    });
    const QString refusal = QStringLiteral("The backup b.txt does not fit the listing p.txt: ...");
    // The check's text becomes the only message, shown with a Critical icon before the import
    // question. The hook is not called, and the run records "input" as the operation of its first
    // failure.
    run_->setImportCheck([&] { return refusal; });
    pub_.ProgrammingOption = 1;
    pub_.FirmwareCrcText = QStringLiteral("1234");
    op_.queueAnswer(Answer::Yes);
    run_->StartCommand(eeprom());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(op_.texts(), QStringList({refusal}));
    EXPECT_EQ(op_.shown[0].icon, Icon::Critical);
    EXPECT_TRUE(line().events.isEmpty());
    ASSERT_TRUE(run_->firstFailure());
    EXPECT_EQ(run_->firstFailure()->operation, QStringLiteral("input"));

    // A calibration that fits goes on to the import as before.
    op_.clear();
    // An empty string from the check means the calibration fits, so the question comes next.
    run_->setImportCheck([] { return QString(); });
    op_.queueAnswer(Answer::No);
    line().failOpen = PortError::Kind::NotFound;
    run_->StartCommand(eeprom());
    EXPECT_TRUE(op_.texts().contains(QStringLiteral("Import the read Calibration?")));
    line().failOpen.reset();
}

TEST_F(EepromRunTest, AbandonedCalibrationUpdateHidesTheWindowAndEndsTheRun) {
    // The hook sets CalibrationDone to 1 and returns an empty path. After that, the run hides the
    // window once, resets CalibrationDone to 0, and opens no port.
    run_->setCalibrationImport([&] {
        pub_.CalibrationDone = 1;
        return QString();
    });
    pub_.ProgrammingOption = 1;
    pub_.FirmwareCrcText = QStringLiteral("1234");
    op_.queueAnswer(Answer::Yes);
    run_->StartCommand(eeprom());
    EXPECT_EQ(op_.texts(), QStringList({"Import the read Calibration?"}));
    EXPECT_EQ(view_.hides, 1);
    EXPECT_EQ(pub_.CalibrationDone, 0);
    EXPECT_TRUE(line().events.isEmpty());
}

// ----------------------------------------------------------------------------------- monitor path

TEST_F(EepromRunTest, MonitorPathEnablesTheMonitorThroughWindow500) {
    // With BootOffersEeprom false, the EEPROM goes through the application's monitor. The writes
    // start with "z" and never contain "x" or image records.
    pub_.BootOffersEeprom = false;
    // Set to 3 beforehand, the count must be back at 0 once the monitor is entered.
    pub_.VerifyErrorCount = 3;
    // crc_fp 10 must come back as the four hexadecimal digits "000A".
    pub_.ParameterFilePath = file("crc10.txt", "256\r\n2,VREF,4096\r\n2,crc_fp,10\r\n");
    // Two empty replies, then the banner. The run tries CR + "U" twice, writes "1" to window 500,
    // and succeeds on the third try, which gives the write order checked below.
    monitorAnswers({"", "", kMonitorBanner});
    run_->StartCommand(eeprom());

    EXPECT_TRUE(op_.shown.empty()) << op_.texts().join('|').toStdString();
    const QByteArray enable = BuildWriteFrame(pub_, 500, "1");
    EXPECT_EQ(line().writes, (std::vector<QByteArray>{"z", "\rU", "\rU", enable, "\rU"}));
    // The bootloader port, then the application's: 9600 baud without handshaking.
    const int reopened = int(line().events.indexOf(QStringLiteral("open COM1 9600,N,8,1")));
    ASSERT_GT(reopened, 0) << line().events.join('|').toStdString();
    EXPECT_EQ(line().events.at(reopened - 1), QStringLiteral("discard"));
    EXPECT_EQ(line().events.at(reopened - 2), QStringLiteral("close"));
    EXPECT_EQ(line().handshaking(), Handshaking::None);
    EXPECT_FALSE(line().isOpen()) << "the CRC button opens it again";

    EXPECT_EQ(run_->monitorEntry(), MonitorEntry::Ready);
    EXPECT_EQ(run_->crcParText(), QStringLiteral("000A"));
    EXPECT_EQ(view_.monitorCrc, QStringList({"000A"}));
    EXPECT_EQ(pub_.VerifyErrorCount, 0);
    EXPECT_TRUE(run_->OperationStarted) << "the application was started";
    EXPECT_EQ(run_->applicationOutcome(), Outcome::NotRun) << "no application start step";
    ASSERT_TRUE(view_.ended);
    EXPECT_TRUE(view_.ended->restoreOptions);
    // Options are restored, but START stays off.
    EXPECT_FALSE(view_.ended->enableStart) << "the CRC button has the monitor path now";
}

// A failed flash step leaves a half-programmed controller: its application is not started for the
// monitor mode ("z"), the CRC controls stay hidden, one message says why, and EXIT is left.
TEST_F(EepromRunTest, NoMonitorEntryAfterAFailedFlashStep) {
    pub_.BootOffersEeprom = false;
    pub_.ProgramFilePath = file("app.s19", "S1040000AA51\r\nS9030000FC\r\n");
    // The first reply echoes "w" and reports the flash erase failure, so "w" is the only write.
    line().queueReply("w\r\nERR: flash erase failed\r\n");
    RunOptions o = eeprom();
    o.CheckFlash = true;
    run_->StartCommand(o);
    EXPECT_EQ(line().writes, (std::vector<QByteArray>{"w"}));
    EXPECT_EQ(op_.headlines(), QStringList({"Flash erase error", "Impossible Run Application"}));
    EXPECT_EQ(op_.shown.back().title, QStringLiteral("Error"));
    EXPECT_EQ(op_.shown.back().icon, Icon::Exclamation);
    EXPECT_EQ(run_->monitorEntry(), MonitorEntry::NotRun);
    EXPECT_TRUE(view_.monitorCrc.isEmpty()) << "the CRC controls stay hidden";
    // A single "open" event: the run does not reopen the port for the monitor after the flash step
    // failed.
    EXPECT_EQ(line().events.filter(QStringLiteral("open")).size(), 1) << "no port for the monitor";
    EXPECT_FALSE(line().isOpen());
    ASSERT_TRUE(view_.ended);
    EXPECT_FALSE(view_.ended->enableStart);
    EXPECT_FALSE(view_.ended->restoreOptions) << "EXIT only, as after a refused application start";
}

TEST_F(EepromRunTest, MonitorAnsweringAtOnceNeedsNoWindowWrite) {
    pub_.BootOffersEeprom = false;
    // Twelve characters are enough at first; the last request waits for thirteen, then looks at the
    // first two of whatever came.
    monitorAnswers({"QE MONITOR 1", "QE MONITOR 1"});
    // The entry takes at least kMonitorEntryWaitMs, less a 0.1 s tolerance, before it is settled.
    const double start = Clock::seconds();
    run_->StartCommand(eeprom());
    EXPECT_GE(Clock::seconds() - start, kMonitorEntryWaitMs / 1000.0 - 0.1);
    // Two CR + "U" and no window 500 frame, because the monitor answered without needing the
    // enable write.
    EXPECT_EQ(line().writes, (std::vector<QByteArray>{"z", "\rU", "\rU"}));
    EXPECT_EQ(run_->monitorEntry(), MonitorEntry::Ready);
    // "1234" is crc_fp 4660 of the fixture's listing, written in hexadecimal.
    EXPECT_EQ(run_->crcParText(), QStringLiteral("1234"));
}

TEST_F(EepromRunTest, UnconfirmedMonitorAsksWhetherToGoOn) {
    pub_.BootOffersEeprom = false;
    struct Case {
        Answer answer;
        MonitorEntry entry;
    };
    for (const Case& c :
         {Case{Answer::Yes, MonitorEntry::Unconfirmed}, Case{Answer::No, MonitorEntry::Declined}}) {
        SCOPED_TRACE(c.answer == Answer::Yes ? "Yes" : "No");
        op_.clear();
        // Two silent replies, then "ERR\r\n", leave the entry unconfirmed, and the run asks
        // whether to go on.
        monitorAnswers({"", "", "ERR\r\n"});
        op_.queueAnswer(c.answer);
        RecordingView v;
        ProgrammingRun r(ctx_, *line_, v, set_);
        r.StartCommand(eeprom());
        ASSERT_EQ(op_.shown.size(), 1u);
        EXPECT_EQ(op_.shown[0].text,
                  QStringLiteral("Unable to enter into monitor mode\r\n Try also send the parameters?"));
        EXPECT_EQ(op_.shown[0].buttons, Buttons::YesNo);
        EXPECT_EQ(op_.shown[0].icon, Icon::None);
        EXPECT_EQ(op_.shown[0].title, kAppTitle);
        EXPECT_EQ(r.monitorEntry(), c.entry);
        EXPECT_FALSE(line().isOpen());
        ASSERT_TRUE(v.ended);
        // Yes keeps the monitor path, showing the CRC with START off. No declines the monitor and
        // gives the window back, with the parameter chooser still disabled.
        if (c.answer == Answer::Yes) {
            EXPECT_EQ(v.monitorCrc, QStringList({"1234"}));
            EXPECT_FALSE(v.ended->enableStart);
        } else {
            EXPECT_TRUE(v.monitorCrc.isEmpty());
            // The window is usable again: the options, START for another try, and EXIT.
            EXPECT_TRUE(v.ended->restoreOptions);
            EXPECT_TRUE(v.ended->enableStart);
            EXPECT_FALSE(v.ended->enableParameterChooser);
        }
    }
}

TEST_F(EepromRunTest, ListingGoneByTheMonitorStepEndsTheRunWithItsMessage) {
    pub_.BootOffersEeprom = false;
    const QString path = pub_.ParameterFilePath;
    // The listing is deleted as soon as "z" is written, so it is gone by the time the monitor step
    // reads it, while every CR + "U" gets the banner.
    line().responder = [&](const QByteArray& w) -> QByteArray {
        if (w == "z") QFile::remove(path);
        return w == "\rU" ? kMonitorBanner : QByteArray();
    };
    run_->StartCommand(eeprom());
    ASSERT_EQ(op_.shown.size(), 1u);
    EXPECT_EQ(op_.shown[0].text, QStringLiteral("File: ") + path + QStringLiteral(" not found"));
    // The title "Errore" and Icon::None are part of what this message is expected to look like.
    EXPECT_EQ(op_.shown[0].title, QStringLiteral("Errore"));
    EXPECT_EQ(op_.shown[0].icon, Icon::None);
    EXPECT_EQ(op_.shown[0].buttons, Buttons::Ok);
    EXPECT_EQ(run_->monitorEntry(), MonitorEntry::NoListing);
    EXPECT_TRUE(view_.monitorCrc.isEmpty());
    ASSERT_TRUE(view_.ended);
    // Unlike the declined monitor, this end enables both START and the parameter chooser, so
    // another listing can be picked.
    EXPECT_TRUE(view_.ended->enableStart);
    EXPECT_TRUE(view_.ended->enableParameterChooser);
    EXPECT_FALSE(line().isOpen());
}

// A failure of the line in the monitor entry ends the run as anywhere else: one message, the port
// closed, the window usable again.
TEST_F(EepromRunTest, LineFailureInTheMonitorEntryEndsTheRunInOnePlace) {
    pub_.BootOffersEeprom = false;
    struct Case {
        const char* what;
        bool failReopen;
        const char* message;
    };
    const Case cases[] = {
        {"the application's port cannot be opened", true,
         "The port COM1 is in use by another program: close it and try again."},
        {"the line fails on CR U", false, "The line to the controller on COM1 failed: adapter removed\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        op_.clear();
        // c is captured by value. In the first case, the write of "z" makes the next open fail as
        // Busy, so the application's port never opens. In the second case, the port opens and the
        // first CR + "U" throws an I/O PortError.
        line().responder = [&, c](const QByteArray& w) -> QByteArray {
            if (w == "z" && c.failReopen) line().failOpen = PortError::Kind::Busy;
            if (w == "\rU") throw PortError(PortError::Kind::Io, 1, QStringLiteral("adapter removed"));
            return {};
        };
        RecordingView v;
        ProgrammingRun r(ctx_, *line_, v, set_);
        r.StartCommand(eeprom());
        // Both failures end with exactly one Critical message, the port closed, portFailed
        // reported both on the run and at the end, and START and the options usable again.
        ASSERT_EQ(op_.shown.size(), 1u) << op_.texts().join('|').toStdString();
        EXPECT_TRUE(op_.shown[0].text.startsWith(QString::fromLatin1(c.message)))
            << op_.shown[0].text.toStdString();
        EXPECT_EQ(op_.shown[0].icon, Icon::Critical);
        EXPECT_TRUE(r.portFailed());
        EXPECT_FALSE(line().isOpen());
        ASSERT_TRUE(v.ended);
        EXPECT_TRUE(v.ended->portFailed);
        EXPECT_TRUE(v.ended->restoreOptions);
        EXPECT_TRUE(v.ended->enableStart);
        EXPECT_FALSE(r.isRunning());
    }
}

TEST_F(EepromRunTest, LineFailureInTheEepromTransferFailsItsLabel) {
    // The erase is echoed, and the first data record after the S0 header throws an I/O PortError.
    line().responder = [](const QByteArray& w) -> QByteArray {
        if (w == "x") return "x";
        if (w.startsWith("S0")) return {};
        throw PortError(PortError::Kind::Io, 1, QStringLiteral("adapter removed"));
    };
    line().afterPause("*");
    run_->StartCommand(eeprom());
    ASSERT_EQ(op_.shown.size(), 1u) << op_.texts().join('|').toStdString();
    EXPECT_TRUE(op_.shown[0].text.startsWith(QStringLiteral("The line to the controller on COM1 failed")));
    // The erase keeps its Pass; only the program label is failed.
    EXPECT_EQ(run_->outcome(ResultLabel::EepromErase), Outcome::Pass);
    EXPECT_EQ(run_->outcome(ResultLabel::EepromProgram), Outcome::Fail);
    // Even after the failure, the listing path is unchanged and the temporary tmp.s19 has been
    // removed.
    EXPECT_EQ(pub_.ParameterFilePath, dir_.filePath("par.txt"));
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath("tmp.s19")));
    EXPECT_FALSE(line().isOpen());
    ASSERT_TRUE(view_.ended);
    EXPECT_TRUE(view_.ended->enableStart);
}
