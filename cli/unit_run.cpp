// The whole update of one unit on one line: the inputs checked, the reading run and its backup
// (--keep-calibration), the connection check, the import, the programming run of the programming window
// without the window (flash and EEPROM through the bootloader or up to the monitor mode, the application
// start, the HV module behind the splitter box), the verification and the run log's record. kor-cli's
// program, each slot of a gang run and each row of the Station window run it.

#include "unit_run.h"
#include "calibration/calibration_backup.h"
#include "calibration/calibration_update.h"
#include "calibration/identity_fit.h"

#include "cli_command.h"
#include "cli_session.h"
#include "core/line_memory.h"
#include "core/text_helpers.h"
#include "link/connection_check.h"
#include "platform/app_folder.h"
#include "platform/clock.h"
#include "platform/serial_line.h"
#include "platform/stop_signals.h"
#include "platform/terminal.h"
#include "program_read_step.h"
#include "programming/crc_verification.h"
#include "programming/eeprom_routines.h"
#include "programming/file_par_ctrl.h"
#include "programming/listing_check.h"
#include "programming/operation_progress.h"
#include "programming/programming_run.h"
#include "programming/progress_estimate.h"
#include "programming/run_recorder.h"
#include "reading/backup_choice.h"
#include "reading/reading_config.h"
#include "run_record.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLockFile>
#include <optional>

namespace kor::cli {

namespace {

// Progress lines on standard error at most this often (the last record is always reported).
constexpr double kProgressReportSeconds = 1.0;

QString operationName(ResultLabel label) {
    switch (label) {
    case ResultLabel::FlashErase:
        return QStringLiteral("flash-erase");
    case ResultLabel::FlashProgram:
        return QStringLiteral("flash-program");
    case ResultLabel::EepromErase:
        return QStringLiteral("eeprom-erase");
    case ResultLabel::EepromProgram:
        return QStringLiteral("eeprom-program");
    case ResultLabel::FlashEraseHV:
        return QStringLiteral("hv-flash-erase");
    case ResultLabel::FlashProgramHV:
        return QStringLiteral("hv-flash-program");
    }
    return QString();
}

// On a terminal a bar that redraws itself (percent, records per second, time left); into a file or pipe
// plain progress lines, at most one a second.
class StderrProgress : public OperationProgress {
public:
    explicit StderrProgress(CliSession& session)
        : err_(session.err()), terminal_(session.errIsTerminal()), observer_(session.observer()) {}
    void setMaximum(int maximum) override {
        maximum_ = maximum;
        estimate_.start(maximum, Clock::seconds());
    }
    void setValue(int value) override {
        if (value <= 0) return;
        if (observer_) observer_->progress(value, maximum_);
        const double now = Clock::seconds();
        estimate_.update(value, now);
        if (value < maximum_ && now - last_ < (terminal_ ? kBarRedrawSeconds : kProgressReportSeconds))
            return;
        last_ = now;
        if (terminal_) {
            err_ << "\rprogram: " << estimate_.terminalLine();
            barShown_ = value < maximum_;
            if (!barShown_) err_ << '\n';
            err_.flush();
            return;
        }
        err_ << "program: record " << value << "/" << maximum_;
        const double left = estimate_.secondsLeft();
        if (left >= 0 && value < maximum_)
            err_ << " (" << estimate_.percent() << "%, " << ProgressEstimate::clockText(left) << " left)";
        err_ << Qt::endl;
    }
    void setCaption(const QString& caption) override {
        if (caption == caption_) return;
        caption_ = caption;
        if (barShown_) err_ << '\n';
        barShown_ = false;
        err_ << "program: " << caption << Qt::endl;
    }
    // A wait of the controller's, named with the time it has left: on a terminal the progress line is
    // redrawn with it, otherwise a line when the whole seconds left change.
    void showWait(const QString& what, double secondsLeft) {
        if (what.isEmpty()) {
            if (terminal_ && waitShown_) err_ << "\r\033[K";
            err_.flush();
            waitShown_ = false;
            waitText_.clear();
            return;
        }
        const QString text = what + QStringLiteral(": ") + waitLeftText(secondsLeft);
        if (text == waitText_) return;
        waitText_ = text;
        if (terminal_) {
            if (barShown_) err_ << '\n';
            barShown_ = false;
            err_ << "\r\033[Kprogram: " << text;
            waitShown_ = true;
            err_.flush();
            return;
        }
        err_ << "program: " << text << Qt::endl;
    }

private:
    // A bar on a terminal is redrawn this often.
    static constexpr double kBarRedrawSeconds = 0.2;
    QTextStream& err_;
    bool terminal_;
    UnitObserver* observer_;
    bool barShown_ = false;
    bool waitShown_ = false;
    QString waitText_;
    int maximum_ = 0;
    double last_ = 0;
    QString caption_;
    ProgressEstimate estimate_;
};

class StderrRunView : public RunView {
public:
    explicit StderrRunView(CliSession& session)
        : err_(session.err()), observer_(session.observer()), controller_(session), hv_(session) {}
    OperationProgress& progress(Unit unit) override { return unit == Unit::Hv ? hv_ : controller_; }
    void showWait(const QString& what, double secondsLeft) { controller_.showWait(what, secondsLeft); }
    void outcomeChanged(ResultLabel label, Outcome outcome) override {
        err_ << operationName(label) << ": " << outcomeWord(outcome);
        // How long the step took: the figure a bench compares with the line rate.
        if (outcome == Outcome::Running) {
            started_ = Clock::seconds();
            if (observer_) observer_->operation(operationName(label));
        } else
            err_ << QStringLiteral(" (%1 s)").arg(Clock::seconds() - started_, 0, 'f', 3);
        err_ << Qt::endl;
    }

private:
    QTextStream& err_;
    UnitObserver* observer_;
    StderrProgress controller_, hv_;
    double started_ = 0;
};

// The CRC button's pass: progress on standard error; the lists of the log window are not kept.
class StderrVerificationView : public CrcVerificationView {
public:
    explicit StderrVerificationView(CliSession& session) : progress_(session) {}
    OperationProgress& progress() override { return progress_; }

private:
    StderrProgress progress_;
};

// The verification that follows the monitor entry: the CRC query (its question answered by --yes / --no),
// the writes and the read-back, on `verification`. True when the CRC matched and the verification passed.
bool verifyThroughMonitor(CliSession& session, CrcVerification& verification, const QString& crcParText,
                          bool& portFailed) {
    verification.CRCCommand(crcParText);
    portFailed = verification.portFailed();
    QTextStream& out = session.out();
    switch (verification.crcCheck()) {
    case CrcVerification::CrcCheck::Match:
        out << "crc-check: PASS\n";
        break;
    case CrcVerification::CrcCheck::Mismatch:
        out << "crc-check: FAIL\n";
        break;
    case CrcVerification::CrcCheck::NotRun:
        out << "crc-check: SKIPPED\n";
        break;
    }
    for (const auto& m : verification.mismatches())
        out << "mismatch: " << m.name << " file=" << m.fileText << " controller=" << m.controllerText << "\n";
    out << "eeprom-verify: " << outcomeWord(verification.outcome()) << "\n";
    return verification.crcCheck() == CrcVerification::CrcCheck::Match &&
           verification.outcome() == Outcome::Pass;
}

class StderrCheckView : public ConnectionCheckView {
public:
    explicit StderrCheckView(QTextStream& err) : err_(err) {}
    void stage(const QString& what) override { err_ << "check: " << what << Qt::endl; }
    void powerOnCaption(const QString& caption) override { err_ << "check: " << caption << Qt::endl; }

private:
    QTextStream& err_;
};

// The command line of one program run.
struct ProgramArgs {
    QString flash, eeprom, hvFlash;
    std::optional<QString> vref, ve;
    bool run = false;
    bool hvRun = false;
    bool verify = false; // --verify, a global option
};

// Empty on success, else what is wrong.
QString parseArgs(const QStringList& args, ProgramArgs& p) {
    // "--flash FILE" or "--flash=FILE", as the global options take their values.
    auto value = [&](int& i, const char* name, auto& target) -> bool {
        const QString prefix = QLatin1String(name) + QLatin1Char('=');
        if (args[i].startsWith(prefix)) {
            target = args[i].mid(prefix.size());
            return true;
        }
        if (args[i] != QLatin1String(name)) return false;
        if (i + 1 >= args.size()) return false;
        target = args[++i];
        return true;
    };
    for (int i = 0; i < args.size(); ++i) {
        QString v;
        if (args[i] == QLatin1String("--run")) {
            p.run = true;
        } else if (args[i] == QLatin1String("--hv-run")) {
            p.hvRun = true;
        } else if (p.flash.isEmpty() && value(i, "--flash", p.flash)) {
        } else if (p.eeprom.isEmpty() && value(i, "--eeprom", p.eeprom)) {
        } else if (p.hvFlash.isEmpty() && value(i, "--hv-flash", p.hvFlash)) {
        } else if (!p.vref && value(i, "--vref", v)) {
            p.vref = v;
        } else if (!p.ve && value(i, "--ve", v)) {
            p.ve = v;
        } else {
            return QStringLiteral("unexpected ") + args[i];
        }
    }
    if (p.flash.isEmpty() && p.eeprom.isEmpty() && p.hvFlash.isEmpty() && !p.hvRun)
        return QStringLiteral("--flash FILE, --eeprom FILE, --hv-flash FILE or --hv-run is required");
    if ((p.vref || p.ve) && p.eeprom.isEmpty())
        return QStringLiteral("--vref and --ve go with --eeprom FILE");
    if (p.verify && p.eeprom.isEmpty()) return QStringLiteral("--verify goes with --eeprom FILE");
    return QString();
}

bool readable(const QString& path) {
    const QFileInfo f(path);
    return f.isFile() && f.isReadable();
}

// The calibration and identity of a backup, as a complete read leaves them, with the device's header keys
// from config.cfg. Empty on success, else what is wrong (a wrong command line: nothing is opened).
QString restoreFromBackup(CliSession& session, const QString& path, CalibrationBackup& kept) {
    QString error;
    const auto backup = ReadCalibrationBackup(path, &error);
    if (!backup) return error;
    kept = *backup;
    const CliOptions& o = session.options();
    if (o.deviceType && *o.deviceType != backup->deviceType)
        return QStringLiteral("--device-type \"%1\" conflicts with the backup's \"%2\"")
            .arg(*o.deviceType, backup->deviceType);
    if (o.customer && *o.customer != backup->customer)
        return QStringLiteral("--customer %1 conflicts with the backup's %2")
            .arg(*o.customer, backup->customer);
    Public& pub = session.pub();
    ApplyCalibrationBackup(*backup, pub);
    return LoadHeaderLines(findAppFile(session.context().appFolder, kConfigFileName), pub.CustomerCode,
                           pub.DeviceType, pub);
}

// Every value of the backup as the import will merge it: a name the listing holds, a value its size takes;
// and every identity word read from the pump a place in the listing (`pub` as the backup left it).
QString checkBackupFitsListing(const CalibrationBackup& backup, const QString& path,
                               const FileParCtrl& listing, const Public& pub) {
    FileParCtrl trial = listing;
    const QString wrong =
        CheckBackupValues(backup, path, [&trial](const QString& name, const QString& coded) {
            try {
                trial.setValue(name.trimmed(), coded);
            } catch (const FileParError& e) {
                return PrintableText(e.reason());
            }
            return QString();
        });
    if (!wrong.isEmpty()) return wrong;
    const QString misfit = IdentityMisfitOfFile(pub, listing.path());
    return misfit.isEmpty() ? QString() : BackupMisfitText(path, listing.path(), misfit);
}

// The operations asked for, as the run's record holds them: after a stop, one line each, as a run that
// went to its end prints them.
void printRecordedOutcomes(CliSession& session, const RunOptions& asked) {
    RunRecord& r = session.runRecord();
    auto line = [&](const char* printed, RunColumn column) {
        session.out() << printed << ": " << r.outcome(column) << "\n";
    };
    if (asked.CheckFlash) {
        line("flash-erase", RunColumn::FlashErase);
        line("flash-program", RunColumn::FlashProgram);
    }
    if (asked.CheckEeprom && !r.outcome(RunColumn::EepromErase).isEmpty()) {
        line("eeprom-erase", RunColumn::EepromErase);
        line("eeprom-program", RunColumn::EepromProgram);
    }
    if (!r.outcome(RunColumn::Run).isEmpty()) line("run", RunColumn::Run);
    if (asked.CheckFlashHV) {
        line("hv-flash-erase", RunColumn::HvFlashErase);
        line("hv-flash-program", RunColumn::HvFlashProgram);
    }
    if (asked.CheckRunHV) line("hv-run", RunColumn::HvRun);
    session.out().flush();
}

// The update of the unit; with `inputsOnly` only its inputs are checked (-1 when good).
int programUnit(CliSession& session, const QStringList& args, bool inputsOnly) {
    ProgramArgs p;
    p.verify = session.options().verify;
    const QString wrong = parseArgs(args, p);
    if (!wrong.isEmpty()) {
        session.err() << "kor-cli: program: " << wrong << " (kor-cli --help)" << Qt::endl;
        return kExitUsage;
    }
    Public& pub = session.pub();
    const CliOptions& o = session.options();
    const bool keepCalibration = o.keepCalibration || !o.calibrationFrom.isEmpty();
    if (keepCalibration && p.eeprom.isEmpty()) {
        session.err() << "kor-cli: program: --keep-calibration and --calibration-from go with --eeprom FILE"
                      << Qt::endl;
        return kExitUsage;
    }
    if (!o.saveListing.isEmpty() && !keepCalibration) {
        session.err() << "kor-cli: program: --save-listing goes with --keep-calibration" << Qt::endl;
        return kExitUsage;
    }
    const bool hv = !p.hvFlash.isEmpty() || p.hvRun;
    if (hv && pub.DeviceType != kDeviceSplitterBox) {
        session.err() << "kor-cli: program: --hv-flash and --hv-run need --device-type \""
                      << kDeviceSplitterBox << "\" (the HV module sits behind the splitter box)" << Qt::endl;
        return kExitUsage;
    }
    // The operations asked for, as printed and as the run log's columns name them. Before the check it is
    // not known whether the EEPROM goes through the bootloader or the monitor: the bootloader's.
    RunOptions asked;
    asked.CheckFlash = !p.flash.isEmpty();
    asked.CheckEeprom = !p.eeprom.isEmpty();
    asked.CheckRunAppl = p.run || hv; // the HV options need the application start
    asked.CheckFlashHV = !p.hvFlash.isEmpty();
    asked.CheckRunHV = p.hvRun;
    // A run that ends before its operations: each one asked for is SKIPPED, printed and recorded.
    auto endBefore = [&](const std::optional<StepFailure>& failure, int status) {
        RunRecord& r = session.runRecord();
        auto skip = [&](const char* printed, RunColumn column) {
            session.out() << printed << ": SKIPPED\n";
            r.outcome(column) = outcomeWord(Outcome::NotRun);
        };
        if (asked.CheckFlash) {
            skip("flash-erase", RunColumn::FlashErase);
            skip("flash-program", RunColumn::FlashProgram);
        }
        if (asked.CheckEeprom) {
            skip("eeprom-erase", RunColumn::EepromErase);
            skip("eeprom-program", RunColumn::EepromProgram);
        }
        if (asked.CheckRunAppl) skip("run", RunColumn::Run);
        if (asked.CheckFlashHV) {
            skip("hv-flash-erase", RunColumn::HvFlashErase);
            skip("hv-flash-program", RunColumn::HvFlashProgram);
        }
        if (asked.CheckRunHV) skip("hv-run", RunColumn::HvRun);
        session.out().flush();
        decideResult(r, failure);
        session.setRecordsRun(true);
        return status;
    };
    // The record of a run refused before it began (its reason already told).
    auto recordRefusal = [&](const StepFailure& failure, int status) {
        RunRecord& r = session.runRecord();
        for (QString& o : r.outcomes)
            o.clear();
        decideResult(r, failure);
        session.setRecordsRun(true);
        return status;
    };
    // A refused input file: its reason on standard error, the record of a run that did not begin.
    auto refuseInput = [&](const QString& reason) {
        session.err() << "kor-cli: program: " << reason << Qt::endl;
        return recordRefusal(StepFailure{QStringLiteral("input"), reason, true}, kExitUsage);
    };
    CalibrationBackup backup;
    // --calibration-from last: the backup of this line's failed update, remembered by the station.
    QString calibrationFrom = o.calibrationFrom;
    const QString lineName = session.context().lineName();
    if (calibrationFrom == kCalibrationFromLast) {
        calibrationFrom = RememberedBackup(session.settings(), lineName);
        if (calibrationFrom.isEmpty()) return refuseInput(NoRememberedBackupText(lineName));
    }
    if (!calibrationFrom.isEmpty()) {
        const QString problem = restoreFromBackup(session, calibrationFrom, backup);
        // The record names the backup this unit is given ("last" resolved to the line's own).
        session.context().pub.RestoredBackupPath = calibrationFrom;
        if (!problem.isEmpty()) return refuseInput(problem);
    }
    // The pump is not read: nothing shows that the backup is its own. Once the backup is found good, the
    // operator says so (--yes) before anything is sent. Empty when confirmed, else the refusal.
    auto confirmRestore = [&]() -> QString {
        if (o.restoreConfirmed) return QString();
        if (session.op().askYesNo(RestoreQuestion(lineName, calibrationFrom, BackupSerialNumber(backup),
                                                  LastSerialRead(session.settings(), lineName)),
                                  kTitleRestoreBackup, Icon::Question))
            return QString();
        return QStringLiteral("the restore of %1 into the pump on %2 was not confirmed (--yes)")
            .arg(calibrationFrom, PrintableText(lineName));
    };
    // A listing that cannot be read is a wrong command line: the controller is not touched.
    for (const QString& listing : {p.flash, p.eeprom, p.hvFlash}) {
        if (!listing.isEmpty() && !readable(listing))
            return refuseInput(QStringLiteral("cannot read the listing ") + listing);
    }
    // A listing the bootloader cannot take whole is refused before the controller is touched.
    for (const QString& listing : {p.flash, p.hvFlash}) {
        if (listing.isEmpty()) continue;
        const ListingVerdict v = checkProgramListingFile(listing);
        if (!v.ok) return refuseInput(v.message(listing));
    }
    if (!p.flash.isEmpty()) pub.ProgramFilePath = QFileInfo(p.flash).absoluteFilePath();
    if (!p.hvFlash.isEmpty()) pub.ProgramHVFilePath = QFileInfo(p.hvFlash).absoluteFilePath();

    // The parameter set, as the window loads it when EEPROM is ticked; VREF and VE as the boxes show them.
    FileParCtrl fileParCtrl;
    QString vref = QStringLiteral("5000"), ve = QStringLiteral("500");
    if (!p.eeprom.isEmpty()) {
        pub.ParameterFilePath = QFileInfo(p.eeprom).absoluteFilePath();
        try {
            fileParCtrl.load(pub.ParameterFilePath);
        } catch (const FileParError& e) {
            return refuseInput(e.message());
        }
        vref = p.vref.value_or(fileParCtrl.value(QStringLiteral("VREF")).value_or(vref));
        ve = p.ve.value_or(fileParCtrl.value(QStringLiteral("VE")).value_or(ve));
        // VREF and VE as the image will carry them: a value the set refuses is a wrong command line,
        // found before the controller is switched into its bootloader.
        // Only the bootloader path writes VREF and VE, and which path the controller takes is known only
        // after the check: a listing without them is good for the monitor path, and the bootloader path
        // refuses it then, starting the application again.
        // With --keep-calibration the listing programmed is the merged one, made after the check: its
        // values are checked then, and a refusal there starts the application again.
        try {
            FileParCtrl trial = fileParCtrl;
            auto trialValue = [&trial](const QString& name, const QString& text) {
                if (trial.value(name)) trial.setValue(name, text);
            };
            if (p.vref || !keepCalibration) trialValue(QStringLiteral("VREF"), vref);
            if ((p.ve || !keepCalibration) && pub.DeviceType != kDevice7QRM)
                trialValue(QStringLiteral("VE"), ve);
        } catch (const FileParError& e) {
            return refuseInput(e.message());
        }
    }
    // The reading run's inputs (config.cfg, the device's read list) are refused here, before the
    // folder's lock and any byte, and the unit keeps its record.
    if (keepCalibration && calibrationFrom.isEmpty()) {
        QString reason;
        if (const int status = checkReadingInputs(session, &reason); status >= 0)
            return recordRefusal(StepFailure{QStringLiteral("input"), reason, true}, status);
    }
    if (inputsOnly) {
        if (!calibrationFrom.isEmpty()) {
            const QString wrong = checkBackupFitsListing(backup, calibrationFrom, fileParCtrl, pub);
            if (!wrong.isEmpty()) return refuseInput(wrong);
            if (const QString refused = confirmRestore(); !refused.isEmpty()) return refuseInput(refused);
        }
        return -1;
    }
    // The files this run writes in the application folder (tmp.s19, update.txt) are its own from before
    // its first byte to its end: a second run in the same folder is refused here, having written and
    // sent nothing.
    std::shared_ptr<QLockFile> folderLock;
    if (!p.eeprom.isEmpty()) {
        QString held;
        folderLock = LockApplicationFolder(session.context().appFolder, &held, session.context().slot);
        if (!folderLock) {
            session.err() << "kor-cli: program: " << held << Qt::endl;
            // The station's folder is another tool's for now: this unit was not touched.
            return recordRefusal(StepFailure{QStringLiteral("folder"), held, true}, kExitFailed);
        }
    }
    // The whole backup is checked against the listing before the controller is touched.
    if (!calibrationFrom.isEmpty()) {
        const QString wrong = checkBackupFitsListing(backup, calibrationFrom, fileParCtrl, pub);
        if (!wrong.isEmpty()) return refuseInput(wrong);
        if (const QString refused = confirmRestore(); !refused.isEmpty()) return refuseInput(refused);
        session.out() << "customer: " << backup.customer << " (from the backup)" << Qt::endl;
    }

    // A stop (a signal) before the programming run: the operations SKIPPED, no failure (an operator's
    // stop), and the controller's state told. Nothing more is sent.
    auto endStopped = [&](const RunStopped& stop, bool inBootloader) {
        if (inBootloader)
            session.err() << "kor-cli: program: the update was stopped before anything was erased: the "
                             "controller waits in its bootloader with its program intact (kor-cli start "
                             "runs its application)."
                          << Qt::endl;
        return endBefore(std::nullopt, StopSignals::exitStatus(stop.signal()));
    };

    UnitObserver* observer = session.observer();
    if (keepCalibration && calibrationFrom.isEmpty()) {
        if (observer) observer->operation(QStringLiteral("read"));
        ProgramReadResult read;
        try {
            read = programReadStep()(session);
        } catch (const RunStopped& stop) {
            return endStopped(stop, false);
        }
        if (observer && read.complete) observer->serialRead(pub.Window323Text);
        if (!read.complete) {
            if (read.status == kExitUsage) return read.status; // refused before any byte
            return endBefore(StepFailure{QStringLiteral("read"),
                                         read.stalled ? QStringLiteral("the controller stopped answering "
                                                                       "during the reading run")
                                                      : QStringLiteral("the reading run did not complete"),
                                         read.status == kExitPort || read.stalled},
                             read.status);
        }
    }

    // The controller's waits, from the check's to the run's last, are named on the progress line.
    StderrRunView view(session);
    Clock::WaitListenerScope waits(
        [&view](const QString& what, double left, double) { view.showWait(what, left); });
    StderrCheckView checkView(session.err());
    if (observer) observer->operation(QStringLiteral("check"));
    ConnectionCheck check(session.context(), &checkView);
    bool found = false;
    try {
        found = check.run() == ConnectionCheck::Outcome::Pass;
    } catch (const RunStopped& stop) {
        return endStopped(stop, !check.bootloaderName().isEmpty());
    }
    if (session.context().stopRequested())
        return endStopped(RunStopped(session.context().stop->load()), found);
    session.setBootloaderName(check.bootloaderName());
    session.out() << "check: " << (found ? "PASS" : "FAIL") << Qt::endl;
    if (!found)
        return endBefore(StepFailure{QStringLiteral("check"),
                                     check.portFailed() ? QStringLiteral("the port failed")
                                                        : QStringLiteral("no bootloader answered"),
                                     true},
                         check.portFailed() ? kExitPort : kExitFailed);

    const bool monitorPath = !p.eeprom.isEmpty() && !pub.BootOffersEeprom;
    if (p.verify && !monitorPath)
        session.err() << "kor-cli: program: --verify is ignored: the bootloader programs the EEPROM itself"
                      << Qt::endl;
    // The windows ask before they overwrite a pump's calibration; the command line does not ask, but says
    // so before the EEPROM is touched, with the options that keep it.
    if (!p.eeprom.isEmpty() && !keepCalibration)
        session.err()
            << "kor-cli: program: the pump's calibration and identity are replaced by those of "
            << QFileInfo(p.eeprom).fileName()
            << "; --keep-calibration keeps them, --calibration-from BACKUP restores them from a backup"
            << Qt::endl;
    auto line = session.context().newLine();
    ProgrammingRun programming(session.context(), *line, view, fileParCtrl);
    // The run may refuse before it sends anything (a listing changed since it was checked, the
    // temporary image's lock held by another run): the check has left the controller in its bootloader,
    // and its application is started again, as the window's EXIT does.
    struct LeaveRunning {
        ProgrammingRun* run = nullptr;
        ~LeaveRunning() {
            if (run && !run->OperationStarted && !run->portFailed()) run->leaveControllerRunning();
        }
    } leaveRunning{&programming};
    RunOptions options = asked;
    // The HV options and the monitor path need the application start, as the window's boxes force it.
    options.CheckRunAppl = asked.CheckRunAppl || monitorPath;
    options.VREFText = vref;
    options.VEText = ve;
    // The import of the read calibration: "Import the read Calibration?" Yes, the revision dialog's OK
    // (the identity as read), and the save question Yes with --save-listing PATH, else No (update.txt).
    bool importAsked = false;
    QString updatedListing;
    if (keepCalibration) {
        pub.ProgrammingOption = 1;
        session.op().queueAnswer(Answer::Yes);
        const QString savePath =
            o.saveListing.isEmpty() ? QString() : QFileInfo(o.saveListing).absoluteFilePath();
        programming.setCalibrationImport([&session, &importAsked, &updatedListing, savePath] {
            importAsked = true;
            if (UnitObserver* o = session.observer()) o->operation(QStringLiteral("import"));
            updatedListing =
                UpdateListingWithoutWindow(session.context(), session.pub().ParameterFilePath, savePath);
            return updatedListing;
        });
    }
    programming.StartCommand(options);
    session.setRecordsRun(true);
    if (programming.stopped()) {
        if (const QString advice = programming.stopAdvice(); !advice.isEmpty()) {
            QString text = advice;
            text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            session.err() << "kor-cli: program: " << text << Qt::endl;
        }
        recordRunOutcomes(session.runRecord(), options, monitorPath, programming, nullptr);
        printRecordedOutcomes(session, asked);
        return StopSignals::exitStatus(session.context().stop->load());
    }
    if (keepCalibration) {
        if (!importAsked || updatedListing.isEmpty()) {
            session.out() << "import: FAIL" << Qt::endl;
            return endBefore(programming.firstFailure().value_or(StepFailure{
                                 QStringLiteral("import"),
                                 QStringLiteral("the calibration import did not complete"), false}),
                             kExitFailed);
        }
        // PASS only when the merged listing is what the EEPROM got: a run that stopped before its EEPROM
        // step (a held tmp.s19, an image that cannot be made) programmed nothing from it.
        const bool programmed = monitorPath
                                    ? programming.monitorEntry() != MonitorEntry::NotRun
                                    : programming.outcome(ResultLabel::EepromErase) != Outcome::NotRun;
        session.out() << "import: " << (programmed ? "PASS" : "SKIPPED") << "\nlisting: " << updatedListing
                      << "\n";
    }

    bool passed = true;
    auto report = [&](const QString& name, Outcome o) {
        session.out() << name << ": " << outcomeWord(o) << "\n";
        passed = passed && o == Outcome::Pass;
    };
    if (options.CheckFlash) {
        for (ResultLabel l : {ResultLabel::FlashErase, ResultLabel::FlashProgram})
            report(operationName(l), programming.outcome(l));
        // A figure beside the step's duration: a USB adapter's latency timer shows in it.
        const AckDelays& d = programming.flash().flashAckDelays();
        if (d.count > 0)
            session.err() << QStringLiteral("ack-delay: mean %1 ms, max %2 ms")
                                 .arg(d.meanMs(), 0, 'f', 1)
                                 .arg(d.maxMs, 0, 'f', 1)
                          << Qt::endl;
    }
    if (options.CheckEeprom && !monitorPath)
        for (ResultLabel l : {ResultLabel::EepromErase, ResultLabel::EepromProgram})
            report(operationName(l), programming.outcome(l));
    bool verifyPortFailed = false;
    StderrVerificationView verificationView(session);
    CrcVerification verification(session.context(), *line, verificationView);
    bool verificationRan = false;
    if (monitorPath) {
        const MonitorEntry m = programming.monitorEntry();
        const bool entered = m == MonitorEntry::Ready || m == MonitorEntry::Unconfirmed;
        if (entered) session.out() << "crc: " << programming.crcParText() << "\n";
        // Not entered at all (a failed flash step refuses the application start): SKIPPED.
        session.out() << "monitor: "
                      << (m == MonitorEntry::Ready         ? "ready"
                          : m == MonitorEntry::Unconfirmed ? "unconfirmed"
                          : m == MonitorEntry::NotRun      ? "SKIPPED"
                                                           : "FAIL")
                      << "\n";
        passed = passed && m == MonitorEntry::Ready;
        // The parameters go through the monitor: the CRC query, the writes and the read-back, always
        // together (a write is never left unverified).
        if (entered) {
            if (observer) observer->operation(QStringLiteral("eeprom-verify"));
            bool verified = false;
            try {
                verified =
                    verifyThroughMonitor(session, verification, programming.crcParText(), verifyPortFailed);
            } catch (const RunStopped& stop) {
                // The CRC pass writes the parameters one by one: the EEPROM may hold part of them.
                session.err() << "kor-cli: program: the update was stopped: the controller's application "
                                 "runs, its EEPROM may be half-written. Run the update again."
                              << Qt::endl;
                recordRunOutcomes(session.runRecord(), options, monitorPath, programming, &verification);
                // The step the stop cut reads FAIL, as a cut flash does: the EEPROM was not verified.
                session.runRecord().outcome(RunColumn::EepromVerify) = outcomeWord(Outcome::Fail);
                session.out() << "eeprom-verify: " << session.runRecord().outcome(RunColumn::EepromVerify)
                              << Qt::endl;
                return StopSignals::exitStatus(stop.signal());
            }
            verificationRan = true;
            passed = passed && verified;
        }
    } else if (options.CheckRunAppl) {
        report(QStringLiteral("run"), programming.applicationOutcome());
    }
    if (options.CheckFlashHV)
        for (ResultLabel l : {ResultLabel::FlashEraseHV, ResultLabel::FlashProgramHV})
            report(operationName(l), programming.outcome(l));
    if (options.CheckRunHV) report(QStringLiteral("hv-run"), programming.hvApplicationOutcome());
    if (hv && programming.hvLinkOutcome() == Outcome::Fail) passed = false;
    session.out().flush();
    recordRunOutcomes(session.runRecord(), options, monitorPath, programming,
                      verificationRan ? &verification : nullptr);
    if (passed) return kExitOk;
    return programming.portFailed() || verifyPortFailed ? kExitPort : kExitFailed;
}

} // namespace

int checkUnitInputs(CliSession& session, const QStringList& programArgs) {
    return programUnit(session, programArgs, true);
}

int runUnit(CliSession& session, const QStringList& programArgs) {
    const QDateTime startedAt = QDateTime::currentDateTime();
    QElapsedTimer elapsed;
    elapsed.start();
    const int status = programUnit(session, programArgs, false);
    // Every run that got past its command line leaves a record of the unit (a refused input file
    // included).
    if (session.recordsRun()) appendRunRecord(session, startedAt, elapsed.nsecsElapsed() / 1e9);
    return status;
}

} // namespace kor::cli
