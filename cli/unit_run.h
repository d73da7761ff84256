#pragma once
// The update of one unit on one line, from its inputs to its run-log record: kor-cli's program, every slot
// of a gang run and every row of the Station window run this, each on its own line with its own session.

#include <QString>
#include <QStringList>

namespace kor::cli {

class CliSession;

// What a run shows besides its output lines, for a window that follows it (the Station's rows). Called on
// the thread that runs the unit.
class UnitObserver {
public:
    virtual ~UnitObserver() = default;
    // An operation begins: "check", "read", "import", "flash-erase", "flash-program", "eeprom-erase",
    // "eeprom-program", "eeprom-verify", "run", "hv-flash-erase", "hv-flash-program", "hv-run".
    virtual void operation(const QString& name) = 0;
    // Records sent of the operation running.
    virtual void progress(int value, int maximum) = 0;
    // The serial number the reading run read from the pump.
    virtual void serialRead(const QString& serial) = 0;
};

// "--calibration-from last": per line, the backup of the failed update the station remembers for it.
inline const QString kCalibrationFromLast = QStringLiteral("last");
// Why "--calibration-from last" is refused on `line`.
inline QString NoRememberedBackupText(const QString& line) {
    return QStringLiteral("--calibration-from last: no backup of a failed update is remembered for ") + line;
}

// Checks the run's inputs (listings, VREF and VE, a backup) as the run does before its first byte, sending
// nothing and recording nothing. -1 when they are good, else the exit status (kExitUsage), the reason
// printed on the session's standard error.
int checkUnitInputs(CliSession& session, const QStringList& programArgs);

// The whole update of the unit behind the session's line, with the options of "kor-cli program"
// (`programArgs`, after the action) and the session's global options; appends the run log's record (left in
// session.runRecord()). The exit status of kor-cli program.
int runUnit(CliSession& session, const QStringList& programArgs);

} // namespace kor::cli
