/*
 * Gathers every action's CliCommand, each defined in its own <name>_command.cpp, into one list.
 * commands() builds the list on its first call and returns the same vector by reference on every
 * later call. The twelve entries keep the order in which they stand in the initializer.
 */
#include "cli_command.h"

namespace kor::cli {

// One line per action; the definition is in <name>_command.cpp.
extern const CliCommand kCheckCommand;
extern const CliCommand kReadWindowCommand;
extern const CliCommand kWriteWindowCommand;
extern const CliCommand kBindCommand;
extern const CliCommand kProgramCommand;
extern const CliCommand kReadCommand;
extern const CliCommand kSettingCommand;
extern const CliCommand kStartCommand;
extern const CliCommand kReportCommand;
extern const CliCommand kHistoryCommand;
extern const CliCommand kRecipeCommand;
extern const CliCommand kEngineerPasswordCommand;

const std::vector<const CliCommand*>& commands() {
    // A function-local static: the pointers are taken once, on the first call. A new action needs
    // its extern line above and its address here.
    static const std::vector<const CliCommand*> all = {
        &kCheckCommand,   &kReadWindowCommand, &kWriteWindowCommand, &kBindCommand,
        &kProgramCommand, &kReadCommand,       &kSettingCommand,     &kStartCommand,
        &kReportCommand,  &kHistoryCommand,    &kRecipeCommand,      &kEngineerPasswordCommand,
    };
    return all;
}

} // namespace kor::cli
