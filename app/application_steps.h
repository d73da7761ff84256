#pragma once
// The real windows behind the steps of the programming entry sequence.

#include "app/programming_sequence.h"

namespace kor {

struct Context;

// customers: the Customers dialog, with the reading window Applications behind it;
// connectionCheck: BootTypeForm loaded and unloaded; programmingWindow: ProgramFormNEW, modal.
// `resultPauseMs` is how long the connection window leaves its finding on screen (window tests pass 0).
ProgrammingSequence::Steps ApplicationSteps(Context& ctx, int resultPauseMs = -1);

} // namespace kor
