#pragma once
// The update of one pump on one line, from its job to its run-log record: the inputs checked, the reading
// run and its backup, the connection check, the import, the programming run of the programming window
// without the window, the verification and the record. kor-cli's program, every slot of a gang run and
// every row of the Station window run it, each on its own line with its own session.

#include "core/run_log.h"
#include "unit_job.h"
#include "unit_observer.h"

#include <QString>
#include <optional>

namespace kor {

class UnitSession;

// How a unit's run ended, for its client to show.
struct UnitOutcome {
    // kUnitPass, kUnitFailed, kUnitPortFailed, kUnitRefused (unit_status.h), or the status of the signal
    // that stopped it.
    int status = 1;
    // The job broke its own rules (checkJob): told on standard error, nothing looked at, nothing recorded.
    std::optional<UnitJobError> jobError;
    // Whether the run wrote its record; `record` holds it: each operation's outcome, the result, the first
    // failure, the serial number and the backup's name.
    bool recorded = false;
    RunRecord record;
    // The serial number the reading run read (empty: none read).
    QString serialRead;
    // The backup the reading run wrote, and the one restored in place of a reading (paths; empty: none).
    QString backupWritten;
    QString backupRestored;
    // After a failed erase or program step the controller waits in its bootloader: the backup that
    // restores it (the line's remembered one; empty when none).
    QString recoveryBackup;

    // The run log's result, ERROR for a run that kept no record.
    QString result() const;
};

// Checks the job and its inputs (listings, VREF and VE, the reading run's inputs, a backup and its
// confirmation) as the run does before its first byte, sending nothing and recording nothing. -1 when
// they are good, else kUnitRefused with the reason on the session's standard error.
int checkUnitInputs(UnitSession& session, const UnitJob& job);

// The whole update of the unit behind the session's line; appends the run log's record.
UnitOutcome runUnit(UnitSession& session, const UnitJob& job);

} // namespace kor
