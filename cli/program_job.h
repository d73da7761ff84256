#pragma once
// The unit job of "kor-cli program": its arguments and kor-cli's options made into a UnitJob.

#include "unit/unit_job.h"

#include <QStringList>

namespace kor::cli {

struct CliOptions;

// The job of `args` (after the action) with the options' line, calibration and answers. False with `wrong`
// set when an argument is not one of program's.
bool programJob(const CliOptions& options, const QStringList& args, UnitJob& job, QString* wrong);

} // namespace kor::cli
