#pragma once
// The unit job of "kor-cli program": its arguments and kor-cli's options made into a UnitJob.

#include "unit/unit_job.h"

#include <QStringList>

namespace kor::cli {

struct CliOptions;

// The job of `args` (after the action) with the options' line, calibration and answers. False with `wrong`
// set when an argument is not one of program's.
bool programJob(const CliOptions& options, const QStringList& args, UnitJob& job, QString* wrong);

// The recipe a program run takes its job from, into `options`: the one --recipe names, else the station's
// (for a program run given no job at all). Its device type and customer become the sessions'. Empty when
// good (or no recipe applies), else what is wrong (exit 64: nothing is sent).
QString takeRecipe(CliOptions& options);

} // namespace kor::cli
