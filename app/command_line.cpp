/*
 * Parses the command line from one table of options. Each entry pairs an OptionDefinition with a
 * pointer to the CommandLine member it fills: a QString for an option that takes a value, or a
 * bool for a switch. The same table feeds both the parser and the help text, so the table's order
 * is the order of --help. Values left empty here are resolved later against the environment or the
 * default store by the resolved* methods.
 */
#include "command_line.h"

#include "core/option_parser.h"
#include "platform/app_folder.h"
#include "platform/settings_store.h"

#include <vector>

namespace kor {

namespace {

// Every entry sets exactly one of target and flag, and parse relies on this to tell a value option
// from a switch.
struct AppOption {
    OptionDefinition definition;
    QString CommandLine::*target; // where the value goes; nullptr for a switch
    bool CommandLine::*flag;      // the switch; nullptr for a value
};

// Every option of kor-upgrader, in the order --help lists them.
const std::vector<AppOption>& table() {
    // A function-local static, built on the first call and shared by parse and usage through
    // definitions().
    static const std::vector<AppOption> all = {
        {{{"app-dir"},
          "DIR",
          "--app-dir DIR",
          "folder of config.cfg, the read lists, tmp.s19 and update.txt\n"
          "(else KOR_APP_DIR, else the program's folder; installed:\n"
          "~/.local/share/kor-upgrader)"},
         &CommandLine::appDir,
         nullptr},
        {{{"settings"},
          "FILE",
          "--settings FILE",
          "settings store (else KOR_SETTINGS, else the per-user store)"},
         &CommandLine::settingsPath,
         nullptr},
        {{{"trace"},
          "FILE",
          "--trace FILE",
          "log every byte on the serial line to FILE, \"-\" for standard error\n"
          "(else KOR_TRACE)"},
         &CommandLine::tracePath,
         nullptr},
        // Walks through the splash, main and port windows, saves each as PNG and quits (scripts only).
        {{{"screenshot-dir"}, "DIR", "", ""}, &CommandLine::screenshotDir, nullptr},
        {{{"version"}, "", "--version", "the name and version of this program"},
         nullptr,
         &CommandLine::version},
        {{{"h", "help"}, "", "--help", "this text"}, nullptr, &CommandLine::help},
    };
    return all;
}

std::vector<OptionDefinition> definitions() {
    std::vector<OptionDefinition> out;
    for (const AppOption& o : table())
        out.push_back(o.definition);
    return out;
}

} // namespace

CommandLine CommandLine::parse(const QStringList& arguments) {
    CommandLine c;
    OptionParser parser(definitions());
    // The parser is handed a program name in front of the arguments, which come without one. On
    // failure the error is kept, and the values that did parse are still read below.
    if (!parser.parse(QStringList{QStringLiteral("kor-upgrader")} + arguments)) c.error = parser.error();
    for (const AppOption& o : table()) {
        // Values are looked up under the option's last name. For help that is "help"; -h is caught
        // by the check on the first name below.
        const QString& name = o.definition.names.last();
        if (o.target) {
            const QStringList values = parser.values(name);
            // An option given twice keeps its last value: --trace a --trace b leaves tracePath as
            // b.
            if (!values.isEmpty()) c.*o.target = values.last();
        } else if (parser.optionNames().contains(name) ||
                   parser.optionNames().contains(o.definition.names.first())) {
            c.*o.flag = true;
        }
    }
    // Words that match no option go on to the windows as they are.
    c.passOn = parser.positionalArguments();
    return c;
}

QString CommandLine::usage() {
    return QStringLiteral("Usage: kor-upgrader [options] [arguments]\n") +
           OptionParser::helpText(definitions(), 20) +
           QStringLiteral(
               "Other arguments are handed to the windows (xhlad: the parameter verification may go on\n"
               "after a parameter-structure mismatch). Options take their value as --name VALUE or\n"
               "--name=VALUE; \"--\" ends the options.\n");
}

QString CommandLine::versionText() {
    return OptionParser::versionText(QStringLiteral("kor-upgrader"));
}

QString CommandLine::resolvedAppDir() const {
    // An explicit --app-dir is handed to resolveAppFolder together with its option name. Otherwise
    // the folder is resolved from an empty pair.
    if (!appDir.isEmpty()) return resolveAppFolder({QStringLiteral("--app-dir"), appDir});
    return resolveAppFolder({});
}

QString CommandLine::resolvedSettingsPath() const {
    return settingsPath.isEmpty() ? SettingsStore::defaultPath() : settingsPath;
}

QString CommandLine::resolvedTracePath() const {
    // An empty tracePath falls back to KOR_TRACE. If that variable is also unset, the result is
    // empty.
    return tracePath.isEmpty() ? qEnvironmentVariable("KOR_TRACE") : tracePath;
}

} // namespace kor
