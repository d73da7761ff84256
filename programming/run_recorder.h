#pragma once
// The run log's record of one unit, filled from the run's own outcomes: the programming window keeps one
// record per START that gets past the option check (on the monitor path the START and the CRC pass that
// completes it make one record), and kor-cli one per program run. The record starts when the operation
// starts (time, station, port) and is finished and appended when the unit's run is over.

#include "core/run_log.h"
#include "run_view.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace kor {

class CrcVerification;
class Line;
class ProgrammingRun;
struct Context;
struct LineUse;

// The outcome columns of a programming run with `options` (on the monitor path, `verification` is the CRC
// pass that completed it, when one ran), its first failure and its result.
void recordRunOutcomes(RunRecord& record, const RunOptions& options, bool monitorPath,
                       const ProgrammingRun& run, const CrcVerification* verification);
// An operation asked for that a run ended before: its name in output lines and its column.
struct NotReached {
    const char* printed;
    RunColumn column;
};
// The operations of `asked` recorded as not reached (SKIPPED), listed in the order a run prints them.
std::vector<NotReached> recordNotReached(RunRecord& record, const RunOptions& asked);
// A controller step (erase or program of flash or EEPROM) failed: the pump was left in its bootloader.
bool controllerStepFailed(const RunRecord& record);
// The first failure and the result: FAIL or ERROR after a failure (the station's or the unit's), PASS when
// every operation asked for passed, ABORTED when the run ended before them with nothing failed.
void decideResult(RunRecord& record, const std::optional<StepFailure>& failure);
// What the run log knows of a run from the program-wide state: `fillFromPublic`, with the part and serial
// number only when they were read for this run (the reading run that led to it, or a backup restored for
// it), and the bootloader's name as its banner gave it.
void fillUnit(RunRecord& record, const Context& ctx);

class RunRecorder {
public:
    explicit RunRecorder(const Context& ctx);
    RunRecorder(const RunRecorder&) = delete;
    RunRecorder& operator=(const RunRecorder&) = delete;

    // The bytes on `line` count as the line's use from now on.
    void watch(Line& line);

    // A new record.
    void begin();
    bool isRecording() const { return recording_; }
    RunRecord& record() { return record_; }
    // Seconds of the record's run that a person spent in a window of the run (the Calibration window).
    void addPersonSeconds(double seconds) { personSeconds_ += seconds; }
    // Finishes the record (duration without a person's time, line time, the unit, the adapter) and
    // appends it. False with `error` set when the log could not be written; the run's result stands.
    bool end(QString* error);
    // Drops the record.
    void cancel();

    QString logPath() const;
    // This station's units of today.
    RunCounts todaysCounts() const;

private:
    const Context& ctx_;
    RunRecord record_;
    double startSeconds_ = 0;
    std::shared_ptr<LineUse> use_;
    double dialogSecondsAtBegin_ = 0;
    double personSeconds_ = 0;
    bool recording_ = false;
};

} // namespace kor
