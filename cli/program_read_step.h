#pragma once
// The reading run in front of "program --keep-calibration": reads the controller's calibration and
// identity as "kor-cli read" does (same lines, ending "read: PASS" or "read: FAIL") and leaves the
// program-wide values as a complete read leaves them, header keys of the device included.

#include <functional>

namespace kor::cli {

class CliSession;

struct ProgramReadResult {
    bool complete = false;
    int status = 1; // the exit status when the read was not complete
    // The controller answered, then stopped answering before the read was complete: the station's
    // failure (ERROR), as a stall anywhere else in the update.
    bool stalled = false;
};
using ProgramReadStep = std::function<ProgramReadResult(CliSession&)>;

// The step program uses (the reading run of kor-cli read); replaceable for tests.
ProgramReadStep& programReadStep();

// The inputs of the reading run (--device-type, config.cfg and the device's read list) checked without
// sending anything: -1 when good, else kExitUsage with the reason shown (and put in `reason`).
int checkReadingInputs(CliSession& session, QString* reason = nullptr);

// kor-cli read: the reading run with its output lines; the exit status of the action. `stalled`, when
// given, tells whether the controller answered and then stopped before the read was complete.
int runReadingRun(CliSession& session, bool* stalled = nullptr);

} // namespace kor::cli
