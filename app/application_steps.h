#pragma once
// The real windows behind the steps of the programming entry sequence.

#include "app/programming_sequence.h"
#include "programming/programming_run.h"

#include <functional>

namespace kor {

struct Context;
class ProgramFormNEW;

// customers: the Customers dialog, with the reading window Applications behind it;
// connectionCheck: BootTypeForm loaded and unloaded; programmingWindow: ProgramFormNEW, modal.
// `resultPauseMs` is how long the connection window leaves its finding on screen (window tests pass 0).
// The revision dialog's gate to the modification level: shows the password dialog and tells whether
// the level may be edited.
std::function<bool()> CalibrationPasswordGate(Context& ctx);

// What START offers after a calibration read: the Calibration window, modal, over the programming
// window; its saved listing shown in ParTxt on yellow.
ProgrammingRun::CalibrationImport CalibrationImportFor(Context& ctx, ProgramFormNEW& form,
                                                       std::function<bool()> passwordGate);

ProgrammingSequence::Steps ApplicationSteps(Context& ctx, int resultPauseMs = -1);

} // namespace kor
