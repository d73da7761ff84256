#pragma once
// kor-cli with several --port / --device: the action on every line at once, one slot per line, each slot
// a session of its own in a thread of its own.

#include <QStringList>

namespace kor::cli {

struct CliCommand;
struct CliOptions;

// Runs `command` on every slot of `options` (slotCount() > 1) and prints the slots' results. The exit
// status: 64 for a wrong command line or refused inputs (nothing sent to any slot), else 1 when a slot
// failed or was aborted, else 2 when one ended in a port error, else 0.
int runGang(const CliOptions& options, const QStringList& arguments, const CliCommand& command);

} // namespace kor::cli
