#pragma once

#include <QStringList>

namespace kor::cli {

// Parses the command line, runs one action and returns the exit status.
int runCli(const QStringList& arguments);

} // namespace kor::cli
