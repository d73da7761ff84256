#include "programming_run.h"

#include "file_par_ctrl.h"
#include "listing_check.h"
#include "operation_progress.h"
#include "parameter_listing.h"

#include "core/context.h"
#include "core/line_memory.h"
#include "core/recovery_text.h"
#include "link/bootloader_dialogue.h"
#include "link/connection_check.h"
#include "platform/clock.h"
#include "platform/serial_line.h"

#include <QFile>
#include <QFileInfo>

namespace kor {

namespace {

const QString kParameterListingNotFound = QStringLiteral("Parameter Listing: File not found.");
const QString kImpossibleRunApplication = QStringLiteral("Impossible Run Application");
const QString kTitleError = QStringLiteral("Error");

} // namespace

ProgrammingRun::ProgrammingRun(const Context& ctx, Line& line, RunView& view, FileParCtrl& fileParCtrl)
    : ctx_(ctx), line_(line), view_(view), fileParCtrl_(fileParCtrl),
      flash_(line, ctx.pub, ctx.op, view.progress(Unit::Controller), view.progress(Unit::Hv)),
      eeprom_(ctx, line, flash_, fileParCtrl, view.progress(Unit::Controller)) {
    outcomes_.fill(Outcome::NotRun);
}

QString ProgrammingRun::bootloaderSettings() const {
    return ctx_.pub.PortSettings == kLine9600 ? kLine9600 : kLine38400;
}

static QString operationColumn(ResultLabel label) {
    switch (label) {
    case ResultLabel::FlashErase:
        return QStringLiteral("flash_erase");
    case ResultLabel::FlashProgram:
        return QStringLiteral("flash_program");
    case ResultLabel::EepromErase:
        return QStringLiteral("eeprom_erase");
    case ResultLabel::EepromProgram:
        return QStringLiteral("eeprom_program");
    case ResultLabel::FlashEraseHV:
        return QStringLiteral("hv_flash_erase");
    case ResultLabel::FlashProgramHV:
        return QStringLiteral("hv_flash_program");
    }
    return QString();
}

void ProgrammingRun::noteFailure(const QString& operation, const QString& reason, bool station) {
    if (!firstFailure_) firstFailure_ = StepFailure{operation, reason, station};
}

void ProgrammingRun::setOutcome(ResultLabel label, Outcome outcome) {
    outcomes_[size_t(label)] = outcome;
    if (outcome == Outcome::Fail) {
        const QString reason = flash_.failureReason();
        noteFailure(operationColumn(label), reason.isEmpty() ? QStringLiteral("failed") : reason,
                    flash_.bootloaderSilent());
    }
    view_.outcomeChanged(label, outcome);
}

bool ProgrammingRun::anyFailed() const {
    for (auto l : {ResultLabel::FlashErase, ResultLabel::FlashProgram, ResultLabel::EepromErase,
                   ResultLabel::EepromProgram})
        if (outcome(l) == Outcome::Fail) return true;
    return false;
}

QString ProgrammingRun::recoveryAdvice() const {
    QString advice =
        QStringLiteral("The controller waits in its bootloader with an incomplete program: its application "
                       "cannot start.") +
        QStringLiteral("\r\n") + kRecoveryFromBackup;
    // This update's read, else (a restore that failed again) the line's remembered backup.
    const QString backup = ctx_.pub.CalibrationBackupPath.isEmpty()
                               ? RememberedBackup(ctx_.settings, ctx_.lineName())
                               : ctx_.pub.CalibrationBackupPath;
    if (!backup.isEmpty())
        advice += QStringLiteral("\r\n") + QStringLiteral("Calibration backup of this update: ") + backup;
    return advice;
}

QString ProgrammingRun::stopAdvice() const {
    // The application was started for the monitor path: it runs, and the EEPROM may hold part of the
    // parameters (the CRC pass writes them one by one).
    if (eepromViaMonitor_)
        return QStringLiteral("The update was stopped: the controller's application runs, its EEPROM may be "
                              "half-written. Run the update again.");
    if (OperationStarted && application_ != Outcome::Pass)
        return QStringLiteral("The update was stopped.") + QStringLiteral("\r\n") + recoveryAdvice();
    if (application_ == Outcome::Pass) return QString();
    return QStringLiteral("The update was stopped before anything was erased: the controller waits in its "
                          "bootloader with its program intact (kor-cli start, or EXIT in the programming "
                          "window, runs its application).");
}

void ProgrammingRun::noteControllerStep(bool ok) {
    if (ok) return;
    if (controllerFailure_.isEmpty()) controllerFailure_ = flash_.lastControllerFailure();
    if (flash_.bootloaderSilent()) bootloaderSilent_ = true;
}

void ProgrammingRun::failRunningStep() {
    for (int i = 0; i < kResultLabelCount; ++i)
        if (outcomes_[size_t(i)] == Outcome::Running) setOutcome(ResultLabel(i), Outcome::Fail);
}

void ProgrammingRun::closePort() {
    if (line_.isOpen()) line_.close();
}

void ProgrammingRun::showPortFailure(const PortError& e, bool opening, bool controllerStepCut) {
    // A line given as a device (kor-cli --device) has no COM number: the device names it.
    const QString place = e.place().startsWith(QLatin1String("COM"))
                              ? QStringLiteral("COM") + QString::number(e.portNumber())
                              : e.place();
    QString text =
        opening ? e.message()
                : QStringLiteral("The line to the controller on ") + place + QStringLiteral(" failed: ") +
                      e.detail() + QStringLiteral("\r\n") +
                      QStringLiteral("Check the cable, the adapter and the controller's power supply.");
    // A step of the controller was cut short: it is half-programmed, and nothing more goes to it.
    if (controllerStepCut) {
        text += QStringLiteral("\r\n\r\n") + recoveryAdvice();
        if (controllerFailure_.isEmpty()) controllerFailure_ = text;
    }
    ctx_.op.show(text, Icon::Critical);
}

void ProgrammingRun::openLine(Handshaking handshaking, const QString& settings) {
    closePort();
    line_.discardInput();
    line_.setPortNumber(ctx_.portNumber());
    line_.setHandshaking(handshaking);
    line_.setSettings(settings);
    line_.setInputLength(0);
    opening_ = true;
    line_.open();
    opening_ = false;
}

void ProgrammingRun::openBootloaderPort() {
    openLine(Handshaking::XonXoff, bootloaderSettings());
}

// ------------------------------------------------------------------------------------------- the run

void ProgrammingRun::StartCommand(const RunOptions& o) {
    if (running_) return;
    running_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{running_};
    firstFailure_.reset();
    importSeconds_ = 0;

    // 1. Options. The HV options alone do not count: the HV module is handled inside the application start.
    if (!o.CheckFlash && !o.CheckEeprom && !o.CheckRunAppl) {
        ctx_.op.show(QStringLiteral("Please, select one or more options before press the START button."),
                     Icon::Critical);
        return;
    }
    // A controller left half-programmed by an earlier run of this window gets nothing more.
    if (!controllerFailure_.isEmpty()) {
        noteFailure(QStringLiteral("start"),
                    QStringLiteral("refused: an erase or program step failed earlier in this window"), false);
        ctx_.op.message(controllerFailure_, kTitleWarning, Icon::Critical, Buttons::Ok);
        return;
    }
    // 2. The program listing must be readable before anything is erased.
    if (o.CheckFlash) {
        QFile listing(ctx_.pub.ProgramFilePath);
        if (ctx_.pub.ProgramFilePath.isEmpty() || !listing.open(QIODevice::ReadOnly)) {
            noteFailure(QStringLiteral("input"), ctx_.pub.ProgramFilePath + QStringLiteral(": not found"),
                        true);
            ctx_.op.show(QStringLiteral("Program Listing: File not found."), Icon::Critical);
            return;
        }
    }
    // Every listing that is to be sent must be one the bootloader can take whole.
    if (!programListingsCheck(o)) return;
    struct ImageUnlock {
        EepromRoutines& eeprom;
        ~ImageUnlock() { eeprom.unlockImage(); }
    } imageUnlock{eeprom_};
    vref_ = o.VREFText;
    ve_ = o.VEText;
    // 3. The parameter listing, its fit to the firmware, the calibration import.
    if (o.CheckEeprom && !parameterListingChecks(o)) return;
    if (!eepromImageCheck(o)) return;

    eepromViaMonitor_ = false;
    application_ = Outcome::NotRun;
    monitor_ = MonitorEntry::NotRun;
    hvLink_ = Outcome::NotRun;
    hvApplication_ = Outcome::NotRun;
    portFailed_ = false;
    stopped_ = false;
    hvActive_ = false;
    bootloaderSilent_ = false;
    flash_.setFailureAdvice(recoveryAdvice());

    // 4. The port, in the bootloader's settings.
    if (ctx_.stopRequested()) {
        stopped_ = true;
        return;
    }
    try {
        openBootloaderPort();
    } catch (const PortError& e) {
        opening_ = false;
        closePort();
        portFailed_ = true;
        noteFailure(QStringLiteral("port"), e.message().section(QStringLiteral("\r\n"), 0, 0), true);
        showPortFailure(e, true);
        return;
    }

    RunEnd end;
    end.locked = true;
    Step step = Step::Continue;
    try {
        // 5. Nothing may start a second operation from here on.
        view_.lockControls();
        // 6. Controller flash.
        controllerFlash(o);
        // 7. Controller EEPROM through the bootloader.
        controllerEeprom(o);
        // 8. Controller EEPROM through the running application's monitor mode.
        if (!ctx_.pub.BootOffersEeprom && o.CheckEeprom) step = monitorEntry(o, end);
        // 9. Application start, and the HV module behind the splitter box.
        if (step == Step::Continue && o.CheckRunAppl && !eepromViaMonitor_) {
            step = applicationStart(o, end);
        } else if (step == Step::Continue) {
            // 10. Without an application start the options come back; START too, unless the CRC button
            // now has the monitor path.
            end.restoreOptions = true;
            end.enableStart = !eepromViaMonitor_;
        }
    } catch (const RunStopped&) {
        // A stop (a signal) ends the run where it stands: the step it cut is left FAIL (its memory is
        // half-written), no failure is noted, and nothing more goes to the controller.
        stopped_ = true;
        for (int i = 0; i < kResultLabelCount; ++i) {
            if (outcomes_[size_t(i)] != Outcome::Running) continue;
            outcomes_[size_t(i)] = Outcome::Fail;
            view_.outcomeChanged(ResultLabel(i), Outcome::Fail);
        }
        if (hvApplication_ == Outcome::Running) hvApplication_ = Outcome::Fail;
        if (hvLink_ == Outcome::Running) hvLink_ = Outcome::Fail;
    } catch (const PortError& e) {
        // The one place a failure of the line ends the run, whichever step it hit.
        const bool opening = opening_;
        opening_ = false;
        bool controllerStepCut = false;
        QString cutStep = QStringLiteral("port");
        for (auto l : {ResultLabel::FlashErase, ResultLabel::FlashProgram, ResultLabel::EepromErase,
                       ResultLabel::EepromProgram, ResultLabel::FlashEraseHV, ResultLabel::FlashProgramHV}) {
            if (outcome(l) != Outcome::Running) continue;
            cutStep = operationColumn(l);
            controllerStepCut =
                controllerStepCut || (l != ResultLabel::FlashEraseHV && l != ResultLabel::FlashProgramHV);
        }
        if (cutStep == QLatin1String("port") && hvActive_) cutStep = QStringLiteral("hv_run");
        noteFailure(cutStep, QStringLiteral("the line to the controller failed: ") + e.detail(), true);
        failRunningStep();
        if (hvActive_) {
            HvLinkPending = true;
            hvLink_ = Outcome::Fail;
            if (hvApplication_ == Outcome::Running) hvApplication_ = Outcome::Fail;
            view_.hvLinkChanged(HvLink::Failed);
        }
        try {
            closePort();
        } catch (const PortError&) {
        }
        showPortFailure(e, opening, controllerStepCut);
        portFailed_ = true;
        end.portFailed = true;
        end.restoreOptions = true;
        end.enableStart = true;
    }
    // 11.
    try {
        closePort();
    } catch (const PortError&) {
        closePort();
    }
    // The pump waits in its bootloader with an incomplete program: its line keeps the backup its read
    // took, so that its recovery (here or in another program) restores its own values and no other's.
    if (anyFailed() && !ctx_.pub.CalibrationBackupPath.isEmpty())
        RememberFailedUpdate(ctx_.settings, ctx_.lineName(), ctx_.pub.CalibrationBackupPath,
                             ctx_.pub.CalibrationBackupSerial);
    view_.runEnded(end);
}

bool ProgrammingRun::programListingsCheck(const RunOptions& o) {
    struct Listing {
        bool sent;
        QString path;
        const char* what;
    };
    const Listing listings[] = {
        {o.CheckFlash, ctx_.pub.ProgramFilePath, "Program Listing: "},
        {o.CheckFlashHV && ctx_.pub.DeviceType == kDeviceSplitterBox, ctx_.pub.ProgramHVFilePath,
         "HV Program Listing: "},
    };
    for (const Listing& l : listings) {
        if (!l.sent) continue;
        const ListingVerdict v = checkProgramListingFile(l.path);
        if (!v.ok) {
            noteFailure(QStringLiteral("input"), v.message(l.path), true);
            ctx_.op.show(QLatin1String(l.what) + v.message(l.path), Icon::Critical);
            return false;
        }
    }
    return true;
}

bool ProgrammingRun::parameterListingChecks(const RunOptions& o) {
    // Any failure to read the listing ends the run with one message; after an abandoned calibration
    // update the window goes away instead.
    auto notFound = [this] {
        if (ctx_.pub.CalibrationDone == 1) {
            // The operator abandoned the calibration update: no failure.
            ctx_.pub.CalibrationDone = 0;
            view_.hideWindow();
        } else {
            noteFailure(QStringLiteral("input"), ctx_.pub.ParameterFilePath + QStringLiteral(": not found"),
                        true);
            ctx_.op.show(kParameterListingNotFound, Icon::Critical);
        }
        return false;
    };
    const QString path = ctx_.pub.ParameterFilePath;
    {
        QFile listing(path);
        if (path.isEmpty() || !listing.open(QIODevice::ReadOnly)) return notFound();
    }

    // 3.1 Compatibility: the listing must belong to the firmware the controller runs (window 404).
    if (!o.CheckFlash && ctx_.pub.ProgrammingOption == 1) {
        const auto field = ParameterListing::firmwareCrcField(path);
        if (!field) return notFound();
        if (!ParameterListing::firmwareCrcMatches(*field, ctx_.pub.FirmwareCrcText)) {
            noteFailure(QStringLiteral("input"),
                        path + QStringLiteral(": parameters file incompatible with the firmware (crc_fp)"),
                        false);
            ctx_.op.show(QStringLiteral("Update not possible.") + QStringLiteral("\r\n") +
                             QStringLiteral("Parameters file incompatible with Program listing."),
                         Icon::Critical);
            return false;
        }
    }

    // 3.3 Calibration import.
    if (ctx_.pub.ProgrammingOption == 1 && o.CheckEepromEnabled && calibrationImport_ && importCheck_) {
        if (const QString misfit = importCheck_(); !misfit.isEmpty()) {
            noteFailure(QStringLiteral("input"), misfit, true);
            ctx_.op.message(misfit, kTitleWarning, Icon::Critical, Buttons::Ok);
            return false;
        }
    }
    if (ctx_.pub.ProgrammingOption == 1 && o.CheckEepromEnabled && calibrationImport_) {
        if (ctx_.op.askYesNo(QStringLiteral("Import the read Calibration?"),
                             QStringLiteral("Import Calibration"), Icon::Question)) {
            // The message boxes inside the import (the Save question, the file choice) count as the
            // operator's dialog time already: only the rest of the import is added here.
            const double importStart = Clock::seconds();
            const double dialogsBefore = ctx_.op.dialogSeconds();
            const QString updated = calibrationImport_();
            importSeconds_ +=
                qMax(0.0, Clock::seconds() - importStart - (ctx_.op.dialogSeconds() - dialogsBefore));
            if (ctx_.pub.CalibrationDone == 1) {
                ctx_.pub.CalibrationDone = 0;
                view_.hideWindow();
                return false;
            }
            if (!updated.isEmpty()) ctx_.pub.ParameterFilePath = updated;
            try {
                fileParCtrl_.load(ctx_.pub.ParameterFilePath);
            } catch (const FileParError& e) {
                if (!QFileInfo(ctx_.pub.ParameterFilePath).isFile()) return notFound();
                noteFailure(QStringLiteral("input"), e.message(), true);
                ctx_.op.message(e.message(), kTitleWarning, Icon::Critical, Buttons::Ok);
                return false;
            }
            vref_ = fileParCtrl_.value(QStringLiteral("VREF")).value_or(vref_);
            ve_ = fileParCtrl_.value(QStringLiteral("VE")).value_or(ve_);
            view_.parameterListingChanged(ctx_.pub.ParameterFilePath, vref_, ve_);
        }
    }
    return true;
}

bool ProgrammingRun::eepromImageCheck(const RunOptions& o) {
    // The EEPROM must not be erased unless its image can be made and written: a parameter set that was
    // never loaded (a malformed listing), a VREF or VE that the set refuses, or an application folder
    // that cannot take the temporary image would otherwise leave an erased EEPROM behind.
    if (!ctx_.pub.BootOffersEeprom && o.CheckEeprom) {
        // The monitor path writes the listing only at the CRC button: a listing it would refuse there is
        // refused now, before the flash is touched.
        const QString path = ctx_.pub.ParameterFilePath;
        try {
            FileParCtrl probe;
            probe.load(path);
        } catch (const FileParError& e) {
            noteFailure(QStringLiteral("input"), e.message(), true);
            ctx_.op.message(e.message(), kTitleWarning, Icon::Critical, Buttons::Ok);
            return false;
        }
        const ParameterListing::ScanResult scan = ParameterListing::scanParameterCrc(path);
        if (!scan.ok) {
            noteFailure(QStringLiteral("input"), scan.error, true);
            ctx_.op.message(scan.error, kTitleWarning, Icon::Critical, Buttons::Ok);
            return false;
        }
        return true;
    }
    if (!ctx_.pub.BootOffersEeprom || !o.CheckEeprom || outcome(ResultLabel::EepromErase) != Outcome::NotRun)
        return true;
    if (const QString held = eeprom_.lockImage(); !held.isEmpty()) {
        noteFailure(QStringLiteral("input"), held, true);
        ctx_.op.message(held, kTitleWarning, Icon::Critical, Buttons::Ok);
        return false;
    }
    try {
        eeprom_.checkImage(vref_, ve_);
    } catch (const FileParError& e) {
        noteFailure(QStringLiteral("input"), e.message(), true);
        ctx_.op.message(e.message(), kTitleWarning, Icon::Critical, Buttons::Ok);
        return false;
    }
    return true;
}

void ProgrammingRun::controllerFlash(const RunOptions& o) {
    if (!o.CheckFlash || outcome(ResultLabel::FlashErase) != Outcome::NotRun) return;
    setOutcome(ResultLabel::FlashErase, Outcome::Running);
    OperationStarted = true;
    OperationOk = flash_.FlashErase();
    setOutcome(ResultLabel::FlashErase, OperationOk ? Outcome::Pass : Outcome::Fail);
    noteControllerStep(OperationOk);
    // The pause lets the bootloader finish its erase housekeeping before the first record; after a
    // failed erase no record follows.
    if (!OperationOk) return;

    Clock::waitNamed(kWaitAfterFlashErase, kAfterFlashEraseMs, true);

    if (outcome(ResultLabel::FlashProgram) == Outcome::NotRun &&
        outcome(ResultLabel::FlashErase) == Outcome::Pass) {
        setOutcome(ResultLabel::FlashProgram, Outcome::Running);
        OperationOk = flash_.FlashProgram();
        setOutcome(ResultLabel::FlashProgram, OperationOk ? Outcome::Pass : Outcome::Fail);
        noteControllerStep(OperationOk);
        // The bootloader's closing prompt; its text is not used. A silent bootloader sends none.
        if (!bootloaderSilent_) BootloaderDialogue(line_).waitForPrompt();
    }
}

void ProgrammingRun::controllerEeprom(const RunOptions& o) {
    if (!ctx_.pub.BootOffersEeprom || !o.CheckEeprom || outcome(ResultLabel::EepromErase) != Outcome::NotRun)
        return;
    // A controller whose flash step failed is reprogrammed anyway: its calibration stays where it is.
    if (!controllerFailure_.isEmpty()) return;
    setOutcome(ResultLabel::EepromErase, Outcome::Running);
    OperationStarted = true;
    OperationOk = eeprom_.EepromErase();
    setOutcome(ResultLabel::EepromErase, OperationOk ? Outcome::Pass : Outcome::Fail);
    noteControllerStep(OperationOk);
    if (!OperationOk) return;

    Clock::waitNamed(kWaitAfterEepromErase, kAfterEepromEraseMs, true);

    if (outcome(ResultLabel::EepromProgram) == Outcome::NotRun &&
        outcome(ResultLabel::EepromErase) == Outcome::Pass) {
        setOutcome(ResultLabel::EepromProgram, Outcome::Running);
        OperationOk = eeprom_.EepromProgram(vref_, ve_);
        setOutcome(ResultLabel::EepromProgram, OperationOk ? Outcome::Pass : Outcome::Fail);
        noteControllerStep(OperationOk);
        if (!bootloaderSilent_) BootloaderDialogue(line_).waitForPrompt();
    }
}

// ------------------------------------------------------------------------------------------- monitor path

ProgrammingRun::Step ProgrammingRun::monitorEntry(const RunOptions&, RunEnd& end) {
    // The two endings below leave the operator what a run without an application start leaves (the
    // options, START for another try), and EXIT; after a missing listing also the listing's chooser.
    auto ended = [&](MonitorEntry how) {
        monitor_ = how;
        end.restoreOptions = true;
        end.enableStart = true;
        end.enableParameterChooser = how == MonitorEntry::NoListing;
        return Step::Ended;
    };

    // A failed erase or program step leaves a half-written controller: its application must not be
    // started, so the parameters cannot go through its monitor mode. The run ends with EXIT only, as
    // after a refused application start.
    if (anyFailed()) {
        application_ = Outcome::Fail;
        ctx_.op.message(kImpossibleRunApplication, kTitleError, Icon::Exclamation, Buttons::Ok);
        return Step::Ended;
    }

    // 1. Leave the bootloader: the application's monitor mode takes the parameters. The application is
    // started here, so closing the window must not send its "z" again (into the monitor).
    MonitorModeEntry entry(line_, ctx_.pub, ctx_.op);
    Clock::yieldOnce();
    OperationStarted = true;
    entry.leaveBootloader();
    eepromViaMonitor_ = true;
    ctx_.pub.VerifyErrorCount = 0;
    closePort();

    // 2. The application's line: 9600 baud, no handshaking.
    openLine(Handshaking::None, kLine9600);

    // 3.-7. CR + "U" until the monitor answers, through window 500 if need be.
    const bool confirmed = entry.askMonitor();
    if (!confirmed) {
        const Answer a =
            ctx_.op.message(QStringLiteral("Unable to enter into monitor mode") + QStringLiteral("\r\n") +
                                QStringLiteral(" Try also send the parameters?"),
                            kAppTitle, Icon::None, Buttons::YesNo);
        if (a != Answer::Yes) {
            noteFailure(QStringLiteral("run"),
                        QStringLiteral("the application did not answer in monitor mode"), false);
            closePort();
            return ended(MonitorEntry::Declined);
        }
    }
    // 8. The CRC button opens the port again.
    closePort();

    // 9. The parameter CRC of the listing.
    const QString path = ctx_.pub.ParameterFilePath;
    if (!QFileInfo(path).isFile()) {
        noteFailure(QStringLiteral("input"), path + QStringLiteral(": not found"), true);
        ctx_.op.message(QStringLiteral("File: ") + path + QStringLiteral(" not found"),
                        QStringLiteral("Errore"), Icon::None, Buttons::Ok);
        return ended(MonitorEntry::NoListing);
    }
    const ParameterListing::ScanResult scan = ParameterListing::scanParameterCrc(path);
    if (!scan.ok) {
        noteFailure(QStringLiteral("input"), scan.error, true);
        ctx_.op.message(scan.error, kTitleWarning, Icon::Critical, Buttons::Ok);
        return ended(MonitorEntry::NoListing);
    }
    crcParText_ = scan.crcParText;

    // 10. The CRC controls, for the CRC button.
    monitor_ = confirmed ? MonitorEntry::Ready : MonitorEntry::Unconfirmed;
    view_.monitorReady(crcParText_);
    return Step::Continue;
}

// ------------------------------------------------------------------------------------------- application

ProgrammingRun::Step ProgrammingRun::applicationStart(const RunOptions& o, RunEnd& end) {
    if (anyFailed()) {
        // The controller stays in its bootloader with a half-written memory. The HV module's sequence is
        // not entered: its banner test would find the controller's own bootloader, and the HV listing
        // would be erased and written into the controller's flash.
        application_ = Outcome::Fail;
        ctx_.op.message(kImpossibleRunApplication, kTitleError, Icon::Exclamation, Buttons::Ok);
        return Step::Continue;
    }
    // Behind the splitter box the HV module's sequence follows on this line and keeps START for it;
    // only a controller on its own is finished here. Either way the controller's application now runs:
    // closing the window must not send "z" into it again.
    const bool startDisabled = ctx_.pub.DeviceType != kDeviceSplitterBox;
    OperationStarted = true;
    view_.progress(Unit::Controller).setCaption(kCaptionApplicationRunning);
    BootloaderDialogue(line_).startApplication();
    application_ = Outcome::Pass;
    view_.applicationRunning(Unit::Controller, startDisabled);
    if (ctx_.pub.DeviceType == kDeviceSplitterBox && (o.CheckFlashHV || o.CheckRunHV))
        return hvModuleSequence(o, end);
    return Step::Continue;
}

// ------------------------------------------------------------------------------------------- HV module

ProgrammingRun::Step ProgrammingRun::hvModuleSequence(const RunOptions& o, RunEnd&) {
    hvActive_ = true;

    // 1.-9. From the controller's application to the module's bootloader.
    HvLinkPending = true;
    hvLink_ = Outcome::Running;
    HvModuleLink link(ctx_, line_, view_, [this](Handshaking handshaking, const QString& settings) {
        openLine(handshaking, settings);
    });
    if (!link.connect()) {
        // The controller's application did not answer after its "z": it did not start.
        if (link.applicationSilent()) {
            application_ = Outcome::Fail;
            noteFailure(
                QStringLiteral("run"),
                QStringLiteral("the controller's application did not answer after \"z\" (window 999)"),
                false);
        } else {
            noteFailure(o.CheckFlashHV ? QStringLiteral("hv_flash_erase") : QStringLiteral("hv_run"),
                        QStringLiteral("the HV module did not enter its bootloader"), false);
        }
        // The run ends here with only EXIT enabled.
        HvLinkPending = true;
        hvLink_ = Outcome::Fail;
        if (o.CheckRunHV) hvApplication_ = Outcome::Fail;
        view_.hvLinkChanged(HvLink::Failed);
        return Step::Ended;
    }
    HvLinkPending = false;
    hvLink_ = Outcome::Pass;
    view_.hvLinkChanged(HvLink::Connected);
    // 10.
    hvFlash(o);
    // 11.
    if (o.CheckRunHV) hvApplication();
    return Step::Continue;
}

void ProgrammingRun::hvFlash(const RunOptions& o) {
    if (!o.CheckFlashHV || outcome(ResultLabel::FlashEraseHV) != Outcome::NotRun) return;
    setOutcome(ResultLabel::FlashEraseHV, Outcome::Running);
    OperationStarted = true;
    OperationOk = flash_.FlashEraseHV();
    setOutcome(ResultLabel::FlashEraseHV, OperationOk ? Outcome::Pass : Outcome::Fail);
    Clock::waitNamed(kWaitAfterFlashEraseHV, kAfterFlashEraseMs, true);

    if (outcome(ResultLabel::FlashProgramHV) == Outcome::NotRun &&
        outcome(ResultLabel::FlashEraseHV) == Outcome::Pass) {
        setOutcome(ResultLabel::FlashProgramHV, Outcome::Running);
        OperationOk = flash_.FlashProgramHV();
        setOutcome(ResultLabel::FlashProgramHV, OperationOk ? Outcome::Pass : Outcome::Fail);
        BootloaderDialogue(line_).waitForPrompt();
    }
}

void ProgrammingRun::hvApplication() {
    if (outcome(ResultLabel::FlashEraseHV) != Outcome::Fail &&
        outcome(ResultLabel::FlashProgramHV) != Outcome::Fail) {
        OperationStarted = true;
        view_.progress(Unit::Hv).setCaption(kCaptionApplicationRunning);
        hvApplication_ = Outcome::Running;
        BootloaderDialogue(line_).startApplication();
        hvApplication_ = Outcome::Pass;
        view_.applicationRunning(Unit::Hv, true);
    } else {
        hvApplication_ = Outcome::Fail;
        ctx_.op.message(kImpossibleRunApplication, kTitleError, Icon::Exclamation, Buttons::Ok);
    }
    view_.hvLinkChanged(HvLink::ApplicationStep);
}

// ------------------------------------------------------------------------------------------- unload

void ProgrammingRun::leaveControllerRunning() {
    // After a stop nothing more is sent: the person is told the controller's state instead.
    if (OperationStarted || running_ || stopped_ || ctx_.stopRequested()) return;
    try {
        closePort();
        line_.setPortNumber(ctx_.portNumber());
        line_.setSettings(bootloaderSettings());
        line_.open();
    } catch (const PortError& e) {
        closePort();
        showPortFailure(e, true);
        return;
    }
    try {
        BootloaderDialogue(line_).startApplication();
        closePort();
    } catch (const RunStopped&) {
        // Stopped between the look above and the write: "z" was not sent. Called from destructors, so
        // nothing may leave here.
        stopped_ = true;
        try {
            closePort();
        } catch (const PortError&) {
        }
    } catch (const PortError& e) {
        try {
            closePort();
        } catch (const PortError&) {
        }
        showPortFailure(e, false);
    }
}

} // namespace kor
