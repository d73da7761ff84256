// The update of one unit on one line, step by step: the job's inputs, the reading run and its backup (a kept
// calibration) or the backup restored, the connection check, the programming run of the programming
// window without the window (flash and EEPROM through the bootloader or up to the monitor mode, the
// application start, the HV module behind the splitter box) with the import of the calibration, the
// verification on the monitor path, and the run log's record.

#include "unit_run.h"

#include "calibration/calibration_backup.h"
#include "calibration/calibration_update.h"
#include "calibration/identity_fit.h"
#include "core/line_memory.h"
#include "core/text_helpers.h"
#include "platform/app_folder.h"
#include "platform/serial_line.h"
#include "platform/stop_signals.h"
#include "programming/file_par_ctrl.h"
#include "programming/listing_check.h"
#include "programming/run_recorder.h"
#include "reading/backup_choice.h"
#include "reading/calibration_backup.h"
#include "reading/reading_config.h"
#include "recipe.h"
#include "unit_folder.h"
#include "unit_reading.h"
#include "unit_record.h"
#include "unit_session.h"
#include "unit_status.h"
#include "unit_views.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryFile>

namespace kor {

namespace {

bool readable(const QString& path) {
    const QFileInfo f(path);
    return f.isFile() && f.isReadable();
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

// The verification that follows the monitor entry: the CRC query (its question answered as the session
// answers), the writes and the read-back, on `verification`. True when the CRC matched and the
// verification passed.
bool verifyThroughMonitor(UnitSession& session, CrcVerification& verification, const QString& crcParText,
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

// One unit's run. Each step either hands on to the next (an empty End) or ends the run with its status,
// having printed and recorded how.
class UnitRun {
public:
    UnitRun(UnitSession& session, const UnitJob& job)
        : session_(session), job_(job), pub_(session.pub()), line_(session.context().lineName()) {
        asked_.CheckFlash = !job.flash.isEmpty();
        asked_.CheckEeprom = !job.eeprom.isEmpty();
        asked_.CheckRunAppl = job.run || job.hv(); // the HV options need the application start
        asked_.CheckFlashHV = !job.hvFlash.isEmpty();
        asked_.CheckRunHV = job.hvRun;
    }

    // The inputs alone, as the run checks them before its first byte: -1 when good.
    int checkInputs() {
        if (End e = inputs()) return *e;
        if (End e = backupFits()) return *e;
        return -1;
    }

    // The parameter listing the EEPROM got: the one the import made, else the job's (empty: none).
    QString listingReceived() const {
        if (!updatedListing_.isEmpty()) return updatedListing_;
        RunRecord& r = session_.runRecord();
        const QString& programmed = r.outcome(RunColumn::EepromProgram);
        const QString& verified = r.outcome(RunColumn::EepromVerify);
        auto reached = [](const QString& o) {
            return o == outcomeWord(Outcome::Pass) || o == outcomeWord(Outcome::Fail);
        };
        const bool received = reached(programmed) || reached(verified);
        return received ? job_.eeprom : QString();
    }

    int run() {
        if (End e = inputs()) return *e;
        if (End e = lockFolder()) return *e;
        if (End e = backupFits()) return *e;
        if (!calibrationFrom_.isEmpty())
            session_.out() << "customer: " << backup_.customer << " (from the backup)" << Qt::endl;
        if (End e = readAndBackup()) return *e;
        // The controller's waits, from the check's to the run's last, are named on the progress line.
        SessionRunView view(session_);
        Clock::WaitListenerScope waits(
            [&view](const QString& what, double left, double) { view.showWait(what, left); });
        if (End e = connectionCheck()) return *e;
        return programAndVerify(view);
    }

private:
    using End = std::optional<int>;

    End inputs();
    QString restoreFromBackup();
    End listings();
    End lockFolder();
    End backupFits();
    End readAndBackup();
    End connectionCheck();
    int programAndVerify(SessionRunView& view);
    void setUpImport(ProgrammingRun& programming);
    int endStoppedRun(const ProgrammingRun& programming, const RunOptions& options, bool monitorPath);
    End importOutcome(const ProgrammingRun& programming, bool monitorPath);
    bool report(const QString& name, Outcome outcome);
    bool reportOperations(ProgrammingRun& programming, const RunOptions& options, bool monitorPath);
    bool reportHv(ProgrammingRun& programming, const RunOptions& options);
    void printRecordedOutcomes(const RunOptions& options);
    End verifyOnMonitor(ProgrammingRun& programming, CrcVerification& verification, const RunOptions& options,
                        bool& passed, bool& portFailed);

    void tell(const QString& text) { session_.tell(QStringLiteral("program: ") + text); }
    int endBefore(const std::optional<StepFailure>& failure, int status);
    int recordRefusal(const StepFailure& failure, int status);
    int refuseInput(const QString& reason);
    int endStopped(const RunStopped& stop, bool inBootloader);
    QString confirmRestore();

    UnitSession& session_;
    const UnitJob& job_;
    Public& pub_;
    const QString line_;
    // The operations asked for, as printed and as the run log's columns name them. Before the check it is
    // not known whether the EEPROM goes through the bootloader or the monitor: the bootloader's.
    RunOptions asked_;
    // The backup restored in place of a reading (the line's own resolved for "last"), and its values.
    QString calibrationFrom_;
    CalibrationBackup backup_;
    // The parameter set, as the window loads it when EEPROM is ticked; VREF and VE as the boxes show them.
    FileParCtrl fileParCtrl_;
    QString vref_ = QStringLiteral("5000"), ve_ = QStringLiteral("500");
    std::shared_ptr<QLockFile> folderLock_;
    bool importAsked_ = false;
    QString updatedListing_;
};

// A run that ends before its operations: each one asked for is SKIPPED, printed and recorded.
int UnitRun::endBefore(const std::optional<StepFailure>& failure, int status) {
    RunRecord& r = session_.runRecord();
    for (const NotReached& n : recordNotReached(r, asked_))
        session_.out() << n.printed << ": SKIPPED\n";
    session_.out().flush();
    decideResult(r, failure);
    session_.setRecordsRun(true);
    return status;
}

// The record of a run refused before it began (its reason already told).
int UnitRun::recordRefusal(const StepFailure& failure, int status) {
    RunRecord& r = session_.runRecord();
    for (QString& o : r.outcomes)
        o.clear();
    decideResult(r, failure);
    session_.setRecordsRun(true);
    return status;
}

// A refused input file: its reason on standard error, the record of a run that did not begin.
int UnitRun::refuseInput(const QString& reason) {
    tell(reason);
    return recordRefusal(StepFailure{QStringLiteral("input"), reason, true}, kUnitRefused);
}

// A stop (a signal) before the programming run: the operations SKIPPED, no failure (an operator's stop),
// and the controller's state told. Nothing more is sent.
int UnitRun::endStopped(const RunStopped& stop, bool inBootloader) {
    if (inBootloader) tell(session_.words().stoppedBeforeErase());
    return endBefore(std::nullopt, StopSignals::exitStatus(stop.signal()));
}

// The pump is not read: nothing shows that the backup is its own. Once the backup is found good, the
// operator says so before anything is sent. Empty when confirmed, else the refusal.
QString UnitRun::confirmRestore() {
    if (job_.restoreConfirmed) return QString();
    if (session_.op().askYesNo(RestoreQuestion(line_, calibrationFrom_, BackupSerialNumber(backup_),
                                               LastSerialRead(session_.settings(), line_)),
                               kTitleRestoreBackup, Icon::Question))
        return QString();
    return session_.words().restoreNotConfirmed(calibrationFrom_, PrintableText(line_));
}

// The backup to restore (found and read), the listings, VREF and VE, and the reading run's inputs: all
// that can be refused without a line.
UnitRun::End UnitRun::inputs() {
    if (job_.calibration == CalibrationSource::RestoredFromBackup) {
        calibrationFrom_ = job_.backup;
        // The backup of this line's failed update, remembered by the station.
        if (calibrationFrom_ == kBackupOfLastFailedUpdate) {
            calibrationFrom_ = RememberedBackup(session_.settings(), line_);
            if (calibrationFrom_.isEmpty()) return refuseInput(session_.words().noRememberedBackup(line_));
        }
        QString problem;
        if (const auto backup = ReadCalibrationBackup(calibrationFrom_, &problem)) {
            backup_ = *backup;
            problem = restoreFromBackup();
        }
        // The record names the backup this unit is given ("last" resolved to the line's own).
        pub_.RestoredBackupPath = calibrationFrom_;
        if (!problem.isEmpty()) return refuseInput(problem);
    }
    if (End e = listings()) return e;
    // The reading run's inputs (config.cfg, the device's read list) are refused here, before the
    // folder's lock and any byte, and the unit keeps its record.
    if (job_.calibration == CalibrationSource::KeptFromReading) {
        QString reason;
        if (const int status = checkReadingInputs(session_, &reason); status >= 0)
            return recordRefusal(StepFailure{QStringLiteral("input"), reason, true}, status);
    }
    return std::nullopt;
}

// The calibration and identity of the backup, as a complete read leaves them, with the device's header keys
// from config.cfg. Empty on success, else what is wrong (nothing is opened).
QString UnitRun::restoreFromBackup() {
    if (job_.deviceType && *job_.deviceType != backup_.deviceType)
        return session_.words().deviceTypeConflict(*job_.deviceType, backup_.deviceType);
    if (job_.customer && *job_.customer != backup_.customer)
        return session_.words().customerConflict(*job_.customer, backup_.customer);
    ApplyCalibrationBackup(backup_, pub_);
    return LoadHeaderLines(findAppFile(session_.context().appFolder, kConfigFileName), pub_.CustomerCode,
                           pub_.DeviceType, pub_);
}

// The listings: readable, a program listing the bootloader takes whole, the parameter set loaded with VREF
// and VE as the image will carry them.
UnitRun::End UnitRun::listings() {
    // A listing pinned by an approved recipe is the one it pins, hashed afresh: changed, replaced or
    // missing, it is refused before anything is sent.
    for (const auto& [listing, pinned] :
         {std::pair{job_.flash, job_.flashSha256}, std::pair{job_.eeprom, job_.eepromSha256},
          std::pair{job_.hvFlash, job_.hvFlashSha256}}) {
        if (listing.isEmpty() || pinned.isEmpty()) continue;
        if (const QString problem = pinnedListingProblem(listing, pinned); !problem.isEmpty())
            return refuseInput(problem);
    }
    // A listing that cannot be read is refused: the controller is not touched.
    for (const QString& listing : {job_.flash, job_.eeprom, job_.hvFlash}) {
        if (!listing.isEmpty() && !readable(listing))
            return refuseInput(QStringLiteral("cannot read the listing ") + listing);
    }
    for (const QString& listing : {job_.flash, job_.hvFlash}) {
        if (listing.isEmpty()) continue;
        const ListingVerdict v = checkProgramListingFile(listing);
        if (!v.ok) return refuseInput(v.message(listing));
    }
    if (!job_.flash.isEmpty()) pub_.ProgramFilePath = QFileInfo(job_.flash).absoluteFilePath();
    if (!job_.hvFlash.isEmpty()) pub_.ProgramHVFilePath = QFileInfo(job_.hvFlash).absoluteFilePath();
    if (job_.eeprom.isEmpty()) return std::nullopt;
    pub_.ParameterFilePath = QFileInfo(job_.eeprom).absoluteFilePath();
    try {
        fileParCtrl_.load(pub_.ParameterFilePath);
    } catch (const FileParError& e) {
        return refuseInput(e.message());
    }
    vref_ = job_.vref.value_or(fileParCtrl_.value(QStringLiteral("VREF")).value_or(vref_));
    ve_ = job_.ve.value_or(fileParCtrl_.value(QStringLiteral("VE")).value_or(ve_));
    // VREF and VE as the image will carry them: a value the set refuses is refused before the controller is
    // switched into its bootloader. Only the bootloader path writes VREF and VE, and which path the
    // controller takes is known only after the check: a listing without them is good for the monitor path,
    // and the bootloader path refuses it then, starting the application again.
    // With a kept calibration the listing programmed is the merged one, made after the check: its values
    // are checked then, and a refusal there starts the application again.
    try {
        FileParCtrl trial = fileParCtrl_;
        auto trialValue = [&trial](const QString& name, const QString& text) {
            if (trial.value(name)) trial.setValue(name, text);
        };
        if (job_.vref || !job_.keepsCalibration()) trialValue(QStringLiteral("VREF"), vref_);
        if ((job_.ve || !job_.keepsCalibration()) && pub_.DeviceType != kDevice7QRM)
            trialValue(QStringLiteral("VE"), ve_);
    } catch (const FileParError& e) {
        return refuseInput(e.message());
    }
    return std::nullopt;
}

// The files this run writes in the application folder (tmp.s19, update.txt) are its own from before its
// first byte to its end: a second run in the same folder is refused here, having written and sent nothing.
UnitRun::End UnitRun::lockFolder() {
    if (job_.eeprom.isEmpty()) return std::nullopt;
    QString held;
    folderLock_ = LockApplicationFolder(session_.context().appFolder, &held, session_.context().slot);
    if (folderLock_) return std::nullopt;
    tell(held);
    // The station's folder is another tool's for now: this unit was not touched.
    return recordRefusal(StepFailure{QStringLiteral("folder"), held, true}, kUnitFailed);
}

// The whole backup to restore is checked against the listing before the controller is touched, and its
// restore confirmed.
UnitRun::End UnitRun::backupFits() {
    if (calibrationFrom_.isEmpty()) return std::nullopt;
    const QString wrong = checkBackupFitsListing(backup_, calibrationFrom_, fileParCtrl_, pub_);
    if (!wrong.isEmpty()) return refuseInput(wrong);
    if (const QString refused = confirmRestore(); !refused.isEmpty()) return refuseInput(refused);
    return std::nullopt;
}

// The reading run of a kept calibration, which writes the pump's backup. A read that is not complete
// erases nothing.
UnitRun::End UnitRun::readAndBackup() {
    if (job_.calibration != CalibrationSource::KeptFromReading) return std::nullopt;
    UnitObserver* observer = session_.observer();
    if (observer) observer->operation(QStringLiteral("read"));
    ProgramReadResult read;
    try {
        read = programReadStep()(session_);
    } catch (const RunStopped& stop) {
        return endStopped(stop, false);
    }
    if (observer && read.complete) observer->serialRead(pub_.Window323Text);
    if (read.complete) return std::nullopt;
    if (read.status == kUnitRefused) return read.status; // refused before any byte
    return endBefore(
        StepFailure{QStringLiteral("read"),
                    read.stalled ? QStringLiteral("the controller stopped answering during the reading run")
                                 : QStringLiteral("the reading run did not complete"),
                    read.status == kUnitPortFailed || read.stalled},
        read.status);
}

// The connection check: the bootloader woken and named.
UnitRun::End UnitRun::connectionCheck() {
    SessionCheckView checkView(session_.err());
    if (UnitObserver* observer = session_.observer()) observer->operation(QStringLiteral("check"));
    ConnectionCheck check(session_.context(), &checkView);
    bool found = false;
    try {
        found = check.run() == ConnectionCheck::Outcome::Pass;
    } catch (const RunStopped& stop) {
        return endStopped(stop, !check.bootloaderName().isEmpty());
    }
    if (session_.context().stopRequested())
        return endStopped(RunStopped(session_.context().stop->load()), found);
    session_.setBootloaderName(check.bootloaderName());
    session_.out() << "check: " << (found ? "PASS" : "FAIL") << Qt::endl;
    if (found) return std::nullopt;
    return endBefore(StepFailure{QStringLiteral("check"),
                                 check.portFailed() ? QStringLiteral("the port failed")
                                                    : QStringLiteral("no bootloader answered"),
                                 true},
                     check.portFailed() ? kUnitPortFailed : kUnitFailed);
}

// The programming run (with the import of a kept or restored calibration) and, on the monitor path, the
// verification; then each operation's outcome printed and recorded.
int UnitRun::programAndVerify(SessionRunView& view) {
    const bool monitorPath = !job_.eeprom.isEmpty() && !pub_.BootOffersEeprom;
    if (job_.verify && !monitorPath) tell(session_.words().verifyIgnored());
    // The windows ask before they overwrite a pump's calibration; the engine does not ask, but says so
    // before the EEPROM is touched.
    if (!job_.eeprom.isEmpty() && !job_.keepsCalibration())
        tell(session_.words().calibrationReplaced(QFileInfo(job_.eeprom).fileName()));
    auto line = session_.context().newLine();
    ProgrammingRun programming(session_.context(), *line, view, fileParCtrl_);
    // The run may refuse before it sends anything (a listing changed since it was checked, the temporary
    // image's lock held by another run): the check has left the controller in its bootloader, and its
    // application is started again, as the window's EXIT does.
    struct LeaveRunning {
        ProgrammingRun* run = nullptr;
        ~LeaveRunning() {
            if (run && !run->OperationStarted && !run->portFailed()) run->leaveControllerRunning();
        }
    } leaveRunning{&programming};
    RunOptions options = asked_;
    // The HV options and the monitor path need the application start, as the window's boxes force it.
    options.CheckRunAppl = asked_.CheckRunAppl || monitorPath;
    options.VREFText = vref_;
    options.VEText = ve_;
    if (job_.keepsCalibration()) setUpImport(programming);
    programming.StartCommand(options);
    session_.setRecordsRun(true);
    if (programming.stopped()) return endStoppedRun(programming, options, monitorPath);
    if (End e = importOutcome(programming, monitorPath)) return *e;
    bool passed = reportOperations(programming, options, monitorPath);
    bool verifyPortFailed = false;
    SessionVerificationView verificationView(session_);
    CrcVerification verification(session_.context(), *line, verificationView);
    bool verificationRan = false;
    if (monitorPath) {
        if (End e = verifyOnMonitor(programming, verification, options, passed, verifyPortFailed)) return *e;
        verificationRan = programming.monitorEntry() == MonitorEntry::Ready ||
                          programming.monitorEntry() == MonitorEntry::Unconfirmed;
    } else if (options.CheckRunAppl) {
        passed = report(QStringLiteral("run"), programming.applicationOutcome()) && passed;
    }
    passed = reportHv(programming, options) && passed;
    session_.out().flush();
    recordRunOutcomes(session_.runRecord(), options, monitorPath, programming,
                      verificationRan ? &verification : nullptr);
    if (passed) return kUnitPass;
    return programming.portFailed() || verifyPortFailed ? kUnitPortFailed : kUnitFailed;
}

// The import of the calibration: "Import the read Calibration?" Yes, the revision dialog's OK (the identity
// as read), and the save question Yes with a place for the updated listing, else No (update.txt).
void UnitRun::setUpImport(ProgrammingRun& programming) {
    pub_.ProgrammingOption = 1;
    session_.op().queueAnswer(Answer::Yes);
    const QString savePath =
        job_.updatedListing.isEmpty() ? QString() : QFileInfo(job_.updatedListing).absoluteFilePath();
    programming.setCalibrationImport([this, savePath] {
        importAsked_ = true;
        if (UnitObserver* o = session_.observer()) o->operation(QStringLiteral("import"));
        updatedListing_ = UpdateListingWithoutWindow(session_.context(), pub_.ParameterFilePath, savePath);
        return updatedListing_;
    });
}

// A stop (a signal) in the programming run: what the controller was left with, and each operation as far
// as it got.
int UnitRun::endStoppedRun(const ProgrammingRun& programming, const RunOptions& options, bool monitorPath) {
    if (const QString advice = programming.stopAdvice(); !advice.isEmpty()) {
        QString text = advice;
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        tell(text);
    }
    recordRunOutcomes(session_.runRecord(), options, monitorPath, programming, nullptr);
    printRecordedOutcomes(options);
    return StopSignals::exitStatus(session_.context().stop->load());
}

// With a kept or restored calibration: whether the import made the listing the EEPROM got.
UnitRun::End UnitRun::importOutcome(const ProgrammingRun& programming, bool monitorPath) {
    if (!job_.keepsCalibration()) return std::nullopt;
    if (!importAsked_ || updatedListing_.isEmpty()) {
        session_.out() << "import: FAIL" << Qt::endl;
        return endBefore(
            programming.firstFailure().value_or(StepFailure{
                QStringLiteral("import"), QStringLiteral("the calibration import did not complete"), false}),
            kUnitFailed);
    }
    // PASS only when the merged listing is what the EEPROM got: a run that stopped before its EEPROM step
    // (a held tmp.s19, an image that cannot be made) programmed nothing from it.
    const bool programmed = monitorPath ? programming.monitorEntry() != MonitorEntry::NotRun
                                        : programming.outcome(ResultLabel::EepromErase) != Outcome::NotRun;
    session_.out() << "import: " << (programmed ? "PASS" : "SKIPPED") << "\nlisting: " << updatedListing_
                   << "\n";
    return std::nullopt;
}

// An operation's outcome line; true when it passed.
bool UnitRun::report(const QString& name, Outcome outcome) {
    session_.out() << name << ": " << outcomeWord(outcome) << "\n";
    return outcome == Outcome::Pass;
}

// The flash and bootloader EEPROM steps; true when every one passed.
bool UnitRun::reportOperations(ProgrammingRun& programming, const RunOptions& options, bool monitorPath) {
    bool passed = true;
    if (options.CheckFlash) {
        for (ResultLabel l : {ResultLabel::FlashErase, ResultLabel::FlashProgram})
            passed = report(unitOperationName(l), programming.outcome(l)) && passed;
        // A figure beside the step's duration: a USB adapter's latency timer shows in it.
        const AckDelays& d = programming.flash().flashAckDelays();
        if (d.count > 0)
            session_.err() << QStringLiteral("ack-delay: mean %1 ms, max %2 ms")
                                  .arg(d.meanMs(), 0, 'f', 1)
                                  .arg(d.maxMs, 0, 'f', 1)
                           << Qt::endl;
    }
    if (options.CheckEeprom && !monitorPath)
        for (ResultLabel l : {ResultLabel::EepromErase, ResultLabel::EepromProgram})
            passed = report(unitOperationName(l), programming.outcome(l)) && passed;
    return passed;
}

// The HV module's steps and link; true when they passed.
bool UnitRun::reportHv(ProgrammingRun& programming, const RunOptions& options) {
    bool passed = true;
    if (options.CheckFlashHV)
        for (ResultLabel l : {ResultLabel::FlashEraseHV, ResultLabel::FlashProgramHV})
            passed = report(unitOperationName(l), programming.outcome(l)) && passed;
    if (options.CheckRunHV)
        passed = report(QStringLiteral("hv-run"), programming.hvApplicationOutcome()) && passed;
    if (job_.hv() && programming.hvLinkOutcome() == Outcome::Fail) passed = false;
    return passed;
}

// The monitor path: the entry, then the parameters through the monitor (the CRC query, the writes and the
// read-back, always together: a write is never left unverified). Ends the run when a stop cut it.
UnitRun::End UnitRun::verifyOnMonitor(ProgrammingRun& programming, CrcVerification& verification,
                                      const RunOptions& options, bool& passed, bool& portFailed) {
    const MonitorEntry m = programming.monitorEntry();
    const bool entered = m == MonitorEntry::Ready || m == MonitorEntry::Unconfirmed;
    if (entered) session_.out() << "crc: " << programming.crcParText() << "\n";
    // Not entered at all (a failed flash step refuses the application start): SKIPPED.
    session_.out() << "monitor: "
                   << (m == MonitorEntry::Ready         ? "ready"
                       : m == MonitorEntry::Unconfirmed ? "unconfirmed"
                       : m == MonitorEntry::NotRun      ? "SKIPPED"
                                                        : "FAIL")
                   << "\n";
    passed = passed && m == MonitorEntry::Ready;
    if (!entered) return std::nullopt;
    if (UnitObserver* observer = session_.observer()) observer->operation(QStringLiteral("eeprom-verify"));
    try {
        const bool verified =
            verifyThroughMonitor(session_, verification, programming.crcParText(), portFailed);
        passed = passed && verified;
    } catch (const RunStopped& stop) {
        // The CRC pass writes the parameters one by one: the EEPROM may hold part of them.
        tell(QStringLiteral("the update was stopped: the controller's application runs, its EEPROM may be "
                            "half-written. Run the update again."));
        RunRecord& r = session_.runRecord();
        recordRunOutcomes(r, options, true, programming, &verification);
        // The step the stop cut reads FAIL, as a cut flash does: the EEPROM was not verified.
        r.outcome(RunColumn::EepromVerify) = outcomeWord(Outcome::Fail);
        session_.out() << "eeprom-verify: " << r.outcome(RunColumn::EepromVerify) << Qt::endl;
        return StopSignals::exitStatus(stop.signal());
    }
    return std::nullopt;
}

// The operations asked for, as the run's record holds them: after a stop, one line each, as a run that went
// to its end prints them.
void UnitRun::printRecordedOutcomes(const RunOptions& options) {
    RunRecord& r = session_.runRecord();
    auto line = [&](const char* printed, RunColumn column) {
        session_.out() << printed << ": " << r.outcome(column) << "\n";
    };
    if (asked_.CheckFlash) {
        line("flash-erase", RunColumn::FlashErase);
        line("flash-program", RunColumn::FlashProgram);
    }
    if (asked_.CheckEeprom && !r.outcome(RunColumn::EepromErase).isEmpty()) {
        line("eeprom-erase", RunColumn::EepromErase);
        line("eeprom-program", RunColumn::EepromProgram);
    }
    if (!r.outcome(RunColumn::Run).isEmpty()) line("run", RunColumn::Run);
    if (options.CheckFlashHV) {
        line("hv-flash-erase", RunColumn::HvFlashErase);
        line("hv-flash-program", RunColumn::HvFlashProgram);
    }
    if (options.CheckRunHV) line("hv-run", RunColumn::HvRun);
    session_.out().flush();
}

} // namespace

QString UnitOutcome::result() const {
    return recorded ? record.resultWord() : runResultWord(RunResult::Error);
}

int checkUnitInputs(UnitSession& session, const UnitJob& job) {
    if (const auto wrong = checkJob(job)) {
        session.tell(QStringLiteral("program: ") + session.words().jobError(*wrong));
        return kUnitRefused;
    }
    return UnitRun(session, job).checkInputs();
}

// The unit's folder beside the backups, once its record is written.
void keepUnitFolder(UnitSession& session, const QString& unitsFolder, const UnitFolderContent& content) {
    QString error;
    WriteUnitFolder(unitsFolder, content, &error);
    if (!error.isEmpty()) session.tell(QStringLiteral("unit folder: ") + error);
}

// Under this much free space on the disk of the backups and unit folders, every run warns.
constexpr qint64 kLowDiskBytes = 1000LL * 1000 * 1000;

UnitOutcome runUnit(UnitSession& session, const UnitJob& job) {
    UnitOutcome outcome;
    if (const auto wrong = checkJob(job)) {
        session.tell(QStringLiteral("program: ") + session.words().jobError(*wrong));
        outcome.jobError = wrong;
        outcome.status = kUnitRefused;
        return outcome;
    }
    const QString backups = session.options().backupDir.isEmpty() ? DefaultBackupFolder(session.settings())
                                                                  : session.options().backupDir;
    const QString units = UnitsFolder(backups);
    if (const qint64 free = FreeBytesFor(units); free >= 0 && free < kLowDiskBytes) {
        const QString low =
            QStringLiteral("the disk that holds the calibration backups and unit folders (%1) has "
                           "%2 MB free: make room before it fills")
                .arg(units)
                .arg(free / (1000 * 1000));
        session.tell(low);
        if (UnitObserver* observer = session.observer()) observer->warning(low);
    }
    // A production run (under a recipe) keeps its line trace in the unit's folder: written beside it as
    // the run goes, moved in once the folder is made.
    QString trace;
    if (!job.recipe.isEmpty() && QDir().mkpath(units)) {
        QTemporaryFile file(QDir(units).filePath(QStringLiteral(".trace-XXXXXX")));
        file.setAutoRemove(false);
        if (file.open()) {
            trace = file.fileName();
            file.close();
            if (!session.traceUnitInto(trace)) {
                QFile::remove(trace);
                trace.clear();
            }
        }
    }
    const QDateTime startedAt = QDateTime::currentDateTime();
    QElapsedTimer elapsed;
    elapsed.start();
    UnitRun run(session, job);
    outcome.status = run.run();
    // Every run that got past its job's own rules leaves a record of the unit (a refused input file
    // included), and the unit its folder.
    outcome.recorded = session.recordsRun();
    if (outcome.recorded) {
        RunRecord& r = session.runRecord();
        r.recipe = job.recipe;
        r.recipeSha256 = job.recipeSha256;
        r.operatorName = job.operatorName;
        r.workOrder = job.workOrder;
        appendRunRecord(session, startedAt, elapsed.nsecsElapsed() / 1e9);
        outcome.record = r;
        keepUnitFolder(session, units,
                       UnitFolderContent{r.serialNumber, session.context().lineName(), startedAt,
                                         run.listingReceived(), r.backup, trace, r});
    }
    if (!trace.isEmpty() && QFileInfo::exists(trace)) QFile::remove(trace);
    const Public& pub = session.pub();
    if (pub.ProgrammingOption == 1 && job.calibration == CalibrationSource::KeptFromReading)
        outcome.serialRead = pub.Window323Text;
    outcome.backupWritten = pub.CalibrationBackupPath;
    outcome.backupRestored = pub.RestoredBackupPath;
    if (outcome.recorded && controllerStepFailed(outcome.record))
        outcome.recoveryBackup = RememberedBackup(session.settings(), session.context().lineName());
    return outcome;
}

} // namespace kor
