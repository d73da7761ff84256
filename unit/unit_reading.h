#pragma once
// The reading run of a unit: reads the controller's calibration and identity as the reading window does,
// with its output lines (ending "read: PASS" or "read: FAIL"), and leaves the program-wide values as a
// complete read leaves them, header keys of the device included. kor-cli read is this run; an update
// that keeps the pump's calibration runs it in front of the check.

#include <QString>
#include <functional>

namespace kor {

class UnitSession;

struct ProgramReadResult {
    bool complete = false;
    int status = 1; // the reading run's status (unit_status.h) when the read was not complete
    // The controller answered, then stopped answering before the read was complete: the station's
    // failure (ERROR), as a stall anywhere else in the update.
    bool stalled = false;
};
using ProgramReadStep = std::function<ProgramReadResult(UnitSession&)>;

// The step an update that keeps the calibration uses (runReadingRun); replaceable for tests.
ProgramReadStep& programReadStep();

// The inputs of the reading run (the device type, config.cfg and the device's read list) checked without
// sending anything: -1 when good, else kUnitRefused with the reason shown (and put in `reason`).
int checkReadingInputs(UnitSession& session, QString* reason = nullptr);

// The reading run with its output lines; its status (unit_status.h). `stalled`, when
// given, tells whether the controller answered and then stopped before the read was complete.
int runReadingRun(UnitSession& session, bool* stalled = nullptr);

} // namespace kor
