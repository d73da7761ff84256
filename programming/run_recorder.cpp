/*
 * Turns a programming run's outcomes into a run-log record and writes it. begin resets the record,
 * stamps time, station and port, and zeroes the LineUse shared with every watched Line. The
 * outcome functions or direct edits through record() then fill the columns. end takes a person's
 * time out of the duration, fills the unit, settles any missing result and appends the record;
 * cancel drops it unwritten.
 */
#include "run_recorder.h"

#include "crc_verification.h"
#include "programming_run.h"

#include "core/context.h"
#include "platform/clock.h"
#include "platform/port_map.h"
#include "platform/serial_line.h"
#include "platform/serial_ports.h"

#include <QDateTime>
#include <QFileInfo>

namespace kor {

namespace {

// A step left "RUN" was cut short: it failed.
QString columnWord(Outcome o) {
    return o == Outcome::Running ? outcomeWord(Outcome::Fail) : outcomeWord(o);
}

} // namespace

void recordRunOutcomes(RunRecord& r, const RunOptions& o, bool monitorPath, const ProgrammingRun& run,
                       const CrcVerification* verification) {
    // Only operations ticked in the options get a column; the rest stay empty, and decideResult
    // skips empty columns.
    auto put = [&](RunColumn column, ResultLabel label) {
        r.outcome(column) = columnWord(run.outcome(label));
    };
    if (o.CheckFlash) {
        put(RunColumn::FlashErase, ResultLabel::FlashErase);
        put(RunColumn::FlashProgram, ResultLabel::FlashProgram);
    }
    // On the monitor path the EEPROM erase and program columns stay empty. The EEPROM result goes
    // to EepromVerify instead, SKIPPED when no CRC pass ran.
    if (o.CheckEeprom && !monitorPath) {
        put(RunColumn::EepromErase, ResultLabel::EepromErase);
        put(RunColumn::EepromProgram, ResultLabel::EepromProgram);
    }
    if (monitorPath)
        r.outcome(RunColumn::EepromVerify) =
            columnWord(verification ? verification->outcome() : Outcome::NotRun);
    // A CRC pass of its own (no START in this record) has no application start to tell.
    if (o.CheckRunAppl || (monitorPath && o.CheckEeprom)) {
        Outcome started = run.applicationOutcome();
        // On the monitor path "z" and the monitor entry start the application; a monitor that never
        // answered (the operator declined to go on) leaves it unconfirmed.
        if (monitorPath) {
            const MonitorEntry m = run.monitorEntry();
            if (m == MonitorEntry::Ready || m == MonitorEntry::Unconfirmed)
                started = Outcome::Pass;
            else if (m == MonitorEntry::Declined)
                started = Outcome::Fail;
        }
        r.outcome(RunColumn::Run) = columnWord(started);
    }
    if (o.CheckFlashHV) {
        put(RunColumn::HvFlashErase, ResultLabel::FlashEraseHV);
        put(RunColumn::HvFlashProgram, ResultLabel::FlashProgramHV);
    }
    if (o.CheckRunHV) r.outcome(RunColumn::HvRun) = columnWord(run.hvApplicationOutcome());
    // The run's own first failure wins; the CRC pass's failure is used only when the run had none.
    std::optional<StepFailure> failure = run.firstFailure();
    if (!failure && verification) failure = verification->failure();
    decideResult(r, failure);
}

std::vector<NotReached> recordNotReached(RunRecord& r, const RunOptions& asked) {
    std::vector<NotReached> all;
    if (asked.CheckFlash)
        all.insert(all.end(),
                   {{"flash-erase", RunColumn::FlashErase}, {"flash-program", RunColumn::FlashProgram}});
    if (asked.CheckEeprom)
        all.insert(all.end(),
                   {{"eeprom-erase", RunColumn::EepromErase}, {"eeprom-program", RunColumn::EepromProgram}});
    if (asked.CheckRunAppl) all.push_back({"run", RunColumn::Run});
    if (asked.CheckFlashHV)
        all.insert(all.end(), {{"hv-flash-erase", RunColumn::HvFlashErase},
                               {"hv-flash-program", RunColumn::HvFlashProgram}});
    if (asked.CheckRunHV) all.push_back({"hv-run", RunColumn::HvRun});
    // Every asked operation is overwritten with SKIPPED, even a column already filled.
    for (const NotReached& n : all)
        r.outcome(n.column) = outcomeWord(Outcome::NotRun);
    return all;
}

bool controllerStepFailed(const RunRecord& record) {
    const QString fail = outcomeWord(Outcome::Fail);
    // Only these four controller columns count; a FAIL in Run, EepromVerify or the HV columns does
    // not.
    for (RunColumn c :
         {RunColumn::FlashErase, RunColumn::FlashProgram, RunColumn::EepromErase, RunColumn::EepromProgram})
        if (record.outcomes[size_t(c)] == fail) return true;
    return false;
}

void decideResult(RunRecord& r, const std::optional<StepFailure>& failure) {
    if (failure) {
        r.firstFailure = failure->text();
        // A station failure gives ERROR, a unit failure FAIL; the outcome columns are not
        // consulted.
        r.result = runResultWord(failure->station ? RunResult::Error : RunResult::Fail);
        return;
    }
    r.firstFailure.clear();
    bool any = false, all = true;
    // E.g. PASS, PASS, SKIPPED gives ABORTED; with no filled column at all, any stays false and
    // the result is ABORTED too.
    for (const QString& o : r.outcomes) {
        if (o.isEmpty()) continue;
        any = true;
        all = all && o == outcomeWord(Outcome::Pass);
    }
    r.result = runResultWord(any && all ? RunResult::Pass : RunResult::Aborted);
}

void fillUnit(RunRecord& r, const Context& ctx) {
    fillFromPublic(r, ctx.pub);
    // The identity of an earlier pump is not this unit's: only a read for this run names it.
    if (ctx.pub.ProgrammingOption != 1) {
        r.partNumber.clear();
        r.serialNumber.clear();
    } else if (!ctx.pub.CalibrationBackupPath.isEmpty()) {
        r.backup = QFileInfo(ctx.pub.CalibrationBackupPath).fileName();
    }
    if (r.backup.isEmpty() && !ctx.pub.RestoredBackupPath.isEmpty())
        r.backup = QFileInfo(ctx.pub.RestoredBackupPath).fileName();
    r.bootloader = ctx.pub.BootloaderName;
}

RunRecorder::RunRecorder(const Context& ctx) : ctx_(ctx), use_(std::make_shared<LineUse>()) {}

void RunRecorder::watch(Line& line) {
    line.setUse(use_);
}

void RunRecorder::begin() {
    record_ = RunRecord();
    record_.startedAt = QDateTime::currentDateTime();
    record_.toolVersion = toolVersion();
    record_.station = stationName();
    const int port = ctx_.portNumber();
    record_.comPort = QString::number(port);
    record_.devicePath = PortMap(ctx_.settings).deviceFor(port);
    *use_ = LineUse();
    dialogSecondsAtBegin_ = ctx_.op.dialogSeconds();
    personSeconds_ = 0;
    startSeconds_ = Clock::seconds();
    recording_ = true;
}

bool RunRecorder::end(QString* error) {
    // A second end, or an end after cancel, writes nothing and returns true.
    if (!recording_) return true;
    recording_ = false;
    const double person = ctx_.op.dialogSeconds() - dialogSecondsAtBegin_ + personSeconds_;
    // E.g. 95 s elapsed, with 20 s in dialogs and 10 s from addPersonSeconds, gives 65 s; the
    // clamp keeps the result from going negative.
    record_.durationSeconds = qMax(0.0, Clock::seconds() - startSeconds_ - person);
    record_.lineSeconds = use_->seconds();
    fillUnit(record_, ctx_);
    record_.adapter = describeAdapter(record_.devicePath);
    // A record whose result was never decided gets one from its columns alone.
    if (record_.result.isEmpty()) decideResult(record_, std::nullopt);
    return RunLog(logPath()).append(record_, error);
}

void RunRecorder::cancel() {
    recording_ = false;
}

QString RunRecorder::logPath() const {
    return RunLog::resolvePath(ctx_.settings);
}

RunCounts RunRecorder::todaysCounts() const {
    return RunLog(logPath()).counts(stationName(), QDate::currentDate());
}

} // namespace kor
