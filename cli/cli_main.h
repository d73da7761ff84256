#pragma once

#include <QStringList>

namespace kor::cli {

class CliSession;
struct CliCommand;

// Runs `command` in `session`; a stop asked by a signal that the action does not end itself ends it with
// the signal's exit status (128 + its number).
int runStoppable(CliSession& session, const CliCommand& command, const QStringList& args);

// Parses the command line, runs one action and returns the exit status.
int runCli(const QStringList& arguments);

} // namespace kor::cli
