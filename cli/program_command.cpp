// kor-cli program: the connection check, then the programming run of the programming window without the
// window: the controller's flash and EEPROM (through the bootloader, or up to the monitor mode), the
// application start, and the HV module behind the splitter box.

#include "calibration/calibration_backup.h"
#include "calibration/calibration_update.h"
#include "cli_command.h"
#include "cli_session.h"
#include "core/text_helpers.h"
#include "link/connection_check.h"
#include "platform/app_folder.h"
#include "platform/clock.h"
#include "platform/serial_line.h"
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
#include "reading/reading_config.h"

#include <QDir>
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
    explicit StderrProgress(QTextStream& err) : err_(err), terminal_(isTerminal(stderr)) {}
    void setMaximum(int maximum) override {
        maximum_ = maximum;
        estimate_.start(maximum, Clock::seconds());
    }
    void setValue(int value) override {
        if (value <= 0) return;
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

private:
    // A bar on a terminal is redrawn this often.
    static constexpr double kBarRedrawSeconds = 0.2;
    QTextStream& err_;
    bool terminal_;
    bool barShown_ = false;
    int maximum_ = 0;
    double last_ = 0;
    QString caption_;
    ProgressEstimate estimate_;
};

class StderrRunView : public RunView {
public:
    explicit StderrRunView(QTextStream& err) : err_(err), controller_(err), hv_(err) {}
    OperationProgress& progress(Unit unit) override { return unit == Unit::Hv ? hv_ : controller_; }
    void outcomeChanged(ResultLabel label, Outcome outcome) override {
        err_ << operationName(label) << ": " << outcomeWord(outcome);
        // How long the step took: the figure a bench compares with the line rate.
        if (outcome == Outcome::Running)
            started_ = Clock::seconds();
        else
            err_ << QStringLiteral(" (%1 s)").arg(Clock::seconds() - started_, 0, 'f', 3);
        err_ << Qt::endl;
    }

private:
    QTextStream& err_;
    StderrProgress controller_, hv_;
    double started_ = 0;
};

// The CRC button's pass: progress on standard error; the lists of the log window are not kept.
class StderrVerificationView : public CrcVerificationView {
public:
    explicit StderrVerificationView(QTextStream& err) : progress_(err) {}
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

// Every value of the backup as the import will merge it: a name the listing holds, a value its size takes.
QString checkBackupFitsListing(const CalibrationBackup& backup, const QString& path,
                               const FileParCtrl& listing) {
    FileParCtrl trial = listing;
    return CheckBackupValues(backup, path, [&trial](const QString& name, const QString& coded) {
        try {
            trial.setValue(name.trimmed(), coded);
        } catch (const FileParError& e) {
            return PrintableText(e.reason());
        }
        return QString();
    });
}

int runProgram(CliSession& session, const QStringList& args) {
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
    auto endBefore = [&](const StepFailure& failure, int status) {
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
    // A refused input file: its reason on standard error, the record of a run that did not begin.
    auto refuseInput = [&](const QString& reason) {
        session.err() << "kor-cli: program: " << reason << Qt::endl;
        RunRecord& r = session.runRecord();
        for (QString& o : r.outcomes)
            o.clear();
        decideResult(r, StepFailure{QStringLiteral("input"), reason, true});
        session.setRecordsRun(true);
        return kExitUsage;
    };
    CalibrationBackup backup;
    if (!o.calibrationFrom.isEmpty()) {
        const QString problem = restoreFromBackup(session, o.calibrationFrom, backup);
        if (!problem.isEmpty()) return refuseInput(problem);
    }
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
        // A listing without its VREF or VE record is refused here too, before the line is opened, rather
        // than after the check has raised the bootloader.
        // With --keep-calibration the listing programmed is the merged one, made after the check: its
        // values are checked then, and a refusal there starts the application again.
        try {
            FileParCtrl trial = fileParCtrl;
            if (p.vref || !keepCalibration) trial.setValue(QStringLiteral("VREF"), vref);
            if ((p.ve || !keepCalibration) && pub.DeviceType != kDevice7QRM)
                trial.setValue(QStringLiteral("VE"), ve);
        } catch (const FileParError& e) {
            return refuseInput(e.message());
        }
    }
    // The files this run writes in the application folder (tmp.s19, update.txt) are its own from before
    // its first byte to its end: a second run in the same folder is refused here, having written and
    // sent nothing.
    std::shared_ptr<QLockFile> folderLock;
    if (!p.eeprom.isEmpty()) {
        QString held;
        folderLock = LockApplicationFolder(session.context().appFolder, &held);
        if (!folderLock) {
            session.err() << "kor-cli: program: " << held << Qt::endl;
            return kExitFailed;
        }
    }
    // The whole backup is checked against the listing before the controller is touched.
    if (!o.calibrationFrom.isEmpty()) {
        const QString wrong = checkBackupFitsListing(backup, o.calibrationFrom, fileParCtrl);
        if (!wrong.isEmpty()) return refuseInput(wrong);
        session.out() << "customer: " << backup.customer << " (from the backup)" << Qt::endl;
    }

    if (keepCalibration && o.calibrationFrom.isEmpty()) {
        const ProgramReadResult read = programReadStep()(session);
        if (!read.complete) {
            if (read.status == kExitUsage) return read.status; // refused before any byte
            return endBefore(StepFailure{QStringLiteral("read"),
                                         QStringLiteral("the reading run did not complete"),
                                         read.status == kExitPort},
                             read.status);
        }
    }

    StderrCheckView checkView(session.err());
    ConnectionCheck check(session.context(), &checkView);
    const bool found = check.run() == ConnectionCheck::Outcome::Pass;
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
    StderrRunView view(session.err());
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
            updatedListing =
                UpdateListingWithoutWindow(session.context(), session.pub().ParameterFilePath, savePath);
            return updatedListing;
        });
    }
    programming.StartCommand(options);
    session.setRecordsRun(true);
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
    StderrVerificationView verificationView(session.err());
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
            const bool verified =
                verifyThroughMonitor(session, verification, programming.crcParText(), verifyPortFailed);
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

ProgramReadStep& programReadStep() {
    // A read that is not complete (or whose NORDAX adjustments did not reach the controller) stops the
    // update before anything is erased, with the read's own exit status.
    static ProgramReadStep step = [](CliSession& session) {
        const int status = runReadingRun(session);
        return ProgramReadResult{status == kExitOk, status};
    };
    return step;
}

extern const CliCommand kProgramCommand = {
    QStringLiteral("program"),
    QStringLiteral(
        "program [--flash FILE] [--eeprom FILE [--vref V] [--ve V] [--verify] [--keep-calibration] "
        "[--calibration-from BACKUP] [--save-listing PATH]] [--hv-flash FILE] [--hv-run] [--run]"),
    QStringLiteral(
        "The connection check, then the programming run of the programming window: with --flash erases\n"
        "the controller's flash (\"w\") and programs it from the listing FILE (.s19 or .s, one record per\n"
        "exchange); with --eeprom erases the EEPROM (\"x\") and programs the image of the parameter\n"
        "listing FILE (.txt) with VREF and VE from the listing or --vref / --ve (VE is kept for\n"
        "--device-type 7QRM); with --run starts the application (\"z\"). A bootloader without the\n"
        "EEPROM commands puts the application into monitor mode instead (crc: 000A, the listing's\n"
        "parameter CRC, and monitor: ready) and goes on as the window's CRC button does: asks the\n"
        "controller for the parameter CRC (crc-check: PASS or FAIL; a mismatch writes only after --yes),\n"
        "writes every parameter with \"E\", reads every one back with \"R\" (one line\n"
        "mismatch: NAME file=TEXT controller=TEXT each) and prints eeprom-verify: PASS, FAIL or\n"
        "SKIPPED; --verify is accepted and changes nothing (the parameters are never written without\n"
        "their read-back). --hv-flash FILE and --hv-run (with --device-type \"Splitter Box\", and the\n"
        "application start) program and start the HV module behind the splitter box.\n"
        "After a failed erase or program step nothing more is erased or programmed (the later steps\n"
        "are SKIPPED) and the controller waits in its bootloader; a refusal after the check starts its\n"
        "application again.\n"
        "Prints one line per operation (check, flash-erase, flash-program, eeprom-erase,\n"
        "eeprom-program, run, hv-flash-erase, hv-flash-program, hv-run: PASS, FAIL or SKIPPED);\n"
        "progress on standard error. Questions take the answer of --yes / --no (default No).\n"
        "--keep-calibration (with --eeprom) is the update that keeps the pump's calibration and identity:\n"
        "the reading run (as kor-cli read), the check, then the read values merged into the listing and\n"
        "saved to --save-listing PATH or update.txt in the application folder (import: PASS,\n"
        "listing: PATH), which is what the EEPROM is programmed from. --calibration-from BACKUP takes\n"
        "the values from a backup the reading run saved instead of reading them; --device-type and\n"
        "--customer default to the backup's. A failed read or import erases nothing and exits 1.\n"
        "Listings, VREF and VE are checked before the controller is touched: a program listing that is\n"
        "not S-records throughout, or a parameter listing whose image passes FFFF, ends with\n"
        "kor-cli: program: FILE, line N: REASON (exit 64). A FAIL is followed by its reason: ... on\n"
        "standard error.\n"
        "Exit 0 when every operation asked for passed, 1 when one failed, 2 when the port failed."),
    1,
    12,
    runProgram,
};

} // namespace kor::cli
