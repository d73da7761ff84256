#pragma once
// "Save as recipe…" of the programming window: the update the window is set for, as one unit's job, saved as
// an approved recipe file. The recipe equals the one "kor-cli recipe create" makes of the same settings.

#include "unit/unit_job.h"

#include <QString>
#include <functional>
#include <optional>

namespace kor {

struct Context;
class ProgramFormNEW;

// The window's current settings as one unit's job:
//  - the listings of the ticked operations, as the operator chose them (the settings store's, as the Station
//    takes them; the HV half's only on a splitter box), the application start as ticked;
//  - the calibration kept when this sequence read the pump's calibration (START then imports it into the
//    parameter listing), else as listed;
//  - VREF and VE only where the window sends its own: the bootloader path, the calibration not kept, and a
//    value other than the one the run would take without it (the listing's, or 5000 and 500);
//  - the device type and customer code of the session.
// Nothing, with `wrong` set, when a ticked operation has no listing or a listing cannot be read.
std::optional<UnitJob> ProgrammingWindowJob(const ProgramFormNEW& form, const Context& ctx, QString* wrong);

// Asks the recipe's name, its revision and its file, and writes the recipe of the window's settings,
// approved by the login of the person at the station, now. Every refusal is one message; nothing is written
// when the person cancels a question.
void SaveWindowAsRecipe(Context& ctx, const ProgramFormNEW& form);

// The hook the window's button calls.
std::function<void()> SaveAsRecipeFor(Context& ctx, const ProgramFormNEW& form);

} // namespace kor
