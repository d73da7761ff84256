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
// window; its saved listing shown in ParTxt on yellow. `abandoned`, when given, is set when the window
// was left without an update to program (Close, a cancelled save, a word that could not be written).
ProgrammingRun::CalibrationImport CalibrationImportFor(Context& ctx, ProgramFormNEW& form,
                                                       std::function<bool()> passwordGate,
                                                       bool* abandoned = nullptr);

// The end of a sequence whose calibration update was abandoned (the programming window has gone): the
// controller's application is started again as EXIT does, so that the pump is not left in its
// bootloader, and one message says what was and was not programmed.
void EndAbandonedUpdate(Context& ctx, ProgramFormNEW& form);
// That message, from the outcomes of the window's run.
QString AbandonedUpdateText(const ProgrammingRun& run);

ProgrammingSequence::Steps ApplicationSteps(Context& ctx, int resultPauseMs = -1);

} // namespace kor
