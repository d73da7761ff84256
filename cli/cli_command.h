#pragma once
// One command-line action of kor-cli. Each lives in its own <name>_command.cpp and is listed once in
// command_table.cpp; the dispatcher (cli_main.cpp) does the rest.

#include "unit/unit_status.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace kor::cli {

class CliSession;

// Exit statuses shared by the actions: a unit's run ends with its own.
constexpr int kExitOk = kUnitPass;
constexpr int kExitFailed = kUnitFailed;   // the controller said no, or did not answer
constexpr int kExitPort = kUnitPortFailed; // the port could not be opened or failed
constexpr int kExitUsage = kUnitRefused;   // the command line itself is wrong

struct CliCommand {
    QString name;
    QString synopsis; // "read-window W"
    QString help;     // a few lines for --help
    int minArgs = 0;
    int maxArgs = 0;
    // Whether the action talks to a controller (a session with settings, operator and line factory).
    int (*run)(CliSession& session, const QStringList& args) = nullptr;
};

const std::vector<const CliCommand*>& commands();

} // namespace kor::cli
