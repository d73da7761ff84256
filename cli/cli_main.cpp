#include "cli_main.h"

#include "cli_command.h"
#include "cli_options.h"
#include "cli_session.h"
#include "core/option_parser.h"

#include "json_output.h"
#include "run_record.h"

#include <QDateTime>
#include <QElapsedTimer>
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
      << CliOptions::helpText()
      << "\n"
         "Every message a window would show goes to standard error as \"TITLE (ICON): TEXT\", with \" -> "
         "ANSWER\"\n"
         "for questions. Exit statuses: 0 done, 1 the controller refused or did not answer, 2 the port\n"
         "could not be opened or failed, 64 a wrong command line.\n";
}

// ACTION --help (or help ACTION): that action alone, with its own options.
void printActionHelp(QTextStream& s, const CliCommand& c) {
    s << "kor-cli: KOR upgrader without windows, the action " << c.name << ".\n\n"
      << "Usage: kor-cli [options] " << c.synopsis << "\n\n"
      << c.help << "\n\n"
      << CliOptions::helpText(c.name);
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
    const bool helpAsked = options.help || options.command == QLatin1String("help");
    const QString helpAction =
        options.command == QLatin1String("help") ? options.args.value(0) : options.command;
    if (helpAsked && !helpAction.isEmpty()) {
        const CliCommand* command = findCommand(helpAction);
        if (!command) {
            err << "kor-cli: unknown action " << helpAction << " (kor-cli --help)" << Qt::endl;
            return kExitUsage;
        }
        printActionHelp(out, *command);
        out.flush();
        return kExitOk;
    }
    if (helpAsked) {
        printHelp(out);
        out.flush();
        return kExitOk;
    }
    if (options.version) {
        out << OptionParser::versionText(QStringLiteral("kor-cli")) << Qt::endl;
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
    QElapsedTimer elapsed;
    elapsed.start();
    const QDateTime startedAt = QDateTime::currentDateTime();
    int exitCode = kExitFailed;
    QString result; // the run log's result of a program run
    {
        CliSession session(options, arguments);
        exitCode = command->run(session, options.args);
        // Every program run that got past its command line leaves a record of the unit (a refused input
        // file included).
        if (session.recordsRun()) {
            appendRunRecord(session, startedAt, elapsed.nsecsElapsed() / 1e9);
            result = session.runRecord().resultWord();
        }
    }
    // The last object of --json: what ran, how it ended and how long it took.
    if (options.json) {
        const QByteArray summary = jsonSummary(command->name, exitCode, elapsed.nsecsElapsed() / 1e9, result);
        std::fwrite(summary.constData(), 1, size_t(summary.size()), stdout);
        std::fflush(stdout);
    }
    return exitCode;
}

} // namespace kor::cli
