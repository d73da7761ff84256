#include "cli_main.h"

#include "cli_command.h"
#include "cli_options.h"
#include "cli_session.h"

#include <QTextStream>
#include <cstdio>

namespace kor::cli {

namespace {

const CliCommand* findCommand(const QString& name) {
    for (const CliCommand* c : commands())
        if (c->name == name) return c;
    return nullptr;
}

QString indent(const QString& text) {
    QString out;
    for (const QString& line : text.split(QLatin1Char('\n')))
        out += QStringLiteral("      ") + line + QLatin1Char('\n');
    return out;
}

void printHelp(QTextStream& s) {
    s << "kor-cli: KOR upgrader without windows, for service scripts and production automation.\n"
         "The same engine as the windows: the same frames, waits, messages and settings.\n\n"
         "Usage: kor-cli [options] ACTION [arguments]\n\n"
         "Actions:\n";
    for (const CliCommand* c : commands())
        s << "  " << c->synopsis << "\n" << indent(c->help);
    s << "\nOptions (before or after the action; \"--\" ends them):\n"
         "  --port N            COM number 1..10 for this run only (the stored \"Port\" is left alone);\n"
         "                      default: the stored \"Port\", else 1\n"
         "  --device PATH       open this tty instead of the device COM N is bound to\n"
         "  --settings FILE     the settings store (default: KOR_SETTINGS, else the per-user store)\n"
         "  --app-dir DIR       the application folder (default: KOR_APP_DIR, else the program's folder)\n"
         "  --trace FILE|-      log every byte on the line, both ways, in hex with time deltas (- for\n"
         "                      standard error; default: KOR_TRACE)\n"
         "  --halvik            start in the Halvik framing of the window protocol\n"
         "  --address A         RS-485 address 0..127 of the frames (the check learns it from window 503)\n"
         "  --yes, --no         the answer to every question a person would be asked (default: No)\n"
         "  --device-type TYPE  the device type (\"415 / 627\": the check tries the application at 38400 "
         "first)\n"
         "  --customer CODE     the customer code for this run (default: the stored \"Customer\")\n"
         "  --baud 9600|38400   line speed of read-window and write-window (default 9600)\n"
         "  --backup-dir DIR    where read saves the calibration backup (default: the setting\n"
         "                      \"BackupFolder\", else the user's data folder)\n"
         "  --help              this text\n\n"
         "Every message a window would show goes to standard error as \"TITLE (ICON): TEXT\", with \" -> "
         "ANSWER\"\n"
         "for questions. Exit statuses: 0 done, 1 the controller refused or did not answer, 2 the port\n"
         "could not be opened or failed, 64 a wrong command line.\n";
}

} // namespace

int runCli(const QStringList& arguments) {
    QTextStream err(stderr);
    QTextStream out(stdout);
    CliOptions options;
    const QString problem = options.parse(arguments);
    if (!problem.isEmpty()) {
        err << "kor-cli: " << problem << " (kor-cli --help)" << Qt::endl;
        return kExitUsage;
    }
    if (options.help || options.command == QLatin1String("help")) {
        printHelp(out);
        out.flush();
        return kExitOk;
    }
    if (options.command.isEmpty()) {
        err << "kor-cli: no action given (kor-cli --help)" << Qt::endl;
        return kExitUsage;
    }
    const CliCommand* command = findCommand(options.command);
    if (!command) {
        err << "kor-cli: unknown action " << options.command << " (kor-cli --help)" << Qt::endl;
        return kExitUsage;
    }
    if (options.args.size() < command->minArgs || options.args.size() > command->maxArgs) {
        err << "kor-cli: usage: kor-cli [options] " << command->synopsis << Qt::endl;
        return kExitUsage;
    }
    err.flush();
    CliSession session(options, arguments);
    return command->run(session, options.args);
}

} // namespace kor::cli
