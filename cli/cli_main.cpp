/*
 * Drives one kor-cli invocation. It parses the options and answers help or version requests. It
 * looks up the action in the command table, checks the argument count and the recipe, then runs
 * the action either as a gang over several slots or in a single CliSession. A signal stop received
 * during the run replaces the exit status. Under --json a summary object is written last. Every
 * refusal before the run exits 64 without opening a session.
 */
#include "cli_main.h"

#include "cli_command.h"
#include "cli_options.h"
#include "cli_session.h"
#include "core/option_parser.h"
#include "platform/serial_line.h"
#include "platform/stop_signals.h"

#include "gang_run.h"
#include "program_job.h"
#include "unit/json_output.h"

#include <QElapsedTimer>
#include <QTextStream>
#include <cstdio>

namespace kor::cli {

namespace {

// Does a linear search for the first command whose name matches exactly, and returns null for an
// unknown name.
const CliCommand* findCommand(const QString& name) {
    for (const CliCommand* c : commands())
        if (c->name == name) return c;
    return nullptr;
}

// Prefixes each line with six spaces and ends it with a newline: "a\nb" becomes "      a\n
// b\n"; a text ending in "\n" gets one extra indented empty line.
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
    // Prints each action's synopsis, then its help indented beneath it, in the order commands()
    // returns them.
    for (const CliCommand* c : commands())
        s << "  " << c->synopsis << "\n" << indent(c->help);
    s << "\nOptions (before or after the action; \"--\" ends them):\n"
      << CliOptions::helpText()
      << "\n"
         "Every message a window would show goes to standard error as \"TITLE (ICON): TEXT\", with \" -> "
         "ANSWER\"\n"
         "for questions. Exit statuses: 0 done, 1 the controller refused or did not answer, 2 the port\n"
         "could not be opened or failed, 64 a wrong command line; 130, 143, 129 stopped by SIGINT,\n"
         "SIGTERM, SIGHUP (every run ends at its next exchange and records ABORTED; these win over\n"
         "every other status; a second signal ends at once).\n"
         "\n"
         "GANG RUNS: several --device PATH or --port N (or --port 1,2,3,4) run check, read, program or\n"
         "start on every line at once, slot K being the K-th in the order given. The inputs are checked\n"
         "once before any slot starts (a refusal exits 64 and sends nothing). Every line of standard\n"
         "output and standard error is prefixed \"slot K: \" (under --json every object has \"slot\":K);\n"
         "then one line per slot \"slot-result: K PATH RESULT SERIAL SECONDS\" (RESULT as the run log's\n"
         "result, SERIAL empty when not read) and last \"gang: P PASS, F FAIL, E ERROR, A ABORTED\".\n"
         "Each slot has its own line, files (tmp.slotK.s19, update.slotK.txt), trace (FILE.slotK) and\n"
         "run-log record (column slot). Exit 1 when a slot failed or was aborted, else 2 when one ended\n"
         "in ERROR, else 0. --calibration-from and --save-listing take one line.\n";
}

// ACTION --help (or help ACTION): that action alone, with its own options.
void printActionHelp(QTextStream& s, const CliCommand& c) {
    s << "kor-cli: KOR upgrader without windows, the action " << c.name << ".\n\n"
      << "Usage: kor-cli [options] " << c.synopsis << "\n\n"
      << c.help << "\n\n"
      << CliOptions::helpText(c.name);
}

} // namespace

// Catches only RunStopped; any other exception passes on to the caller.
int runStoppable(CliSession& session, const CliCommand& command, const QStringList& args) {
    try {
        return command.run(session, args);
    } catch (const RunStopped& stop) {
        // An action without a record of its own (check, read, start): it ends where it stood.
        session.err() << "kor-cli: " << command.name << ": stopped (signal " << stop.signal()
                      << "): nothing more was sent" << Qt::endl;
        return StopSignals::exitStatus(stop.signal());
    }
}

int runCli(const QStringList& arguments) {
    QTextStream err(stderr);
    QTextStream out(stdout);
    CliOptions options;
    const QString problem = options.parse(arguments);
    if (!problem.isEmpty()) {
        err << "kor-cli: " << problem << " (kor-cli --help)" << Qt::endl;
        return kExitUsage;
    }
    // Both "--help" and the action "help" ask for help. For "help", the action to describe is its
    // first argument (empty when there is none); otherwise it is the given action itself, so
    // "kor-cli read --help" describes read.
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
        // Flushes the stdout stream before returning, so the help text is out before the process
        // ends.
        out.flush();
        return kExitOk;
    }
    if (helpAsked) {
        printHelp(out);
        out.flush();
        return kExitOk;
    }
    // This is checked after help, so "--help --version" prints the help only.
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
    // The bounds come from the command's table entry; for example, bind needs exactly 2 arguments.
    if (options.args.size() < command->minArgs || options.args.size() > command->maxArgs) {
        err << "kor-cli: usage: kor-cli [options] " << command->synopsis << Qt::endl;
        return kExitUsage;
    }
    // A non-empty text from takeRecipe is a refusal: it is reported under "program:" and exits 64
    // before any session exists.
    if (const QString wrong = takeRecipe(options); !wrong.isEmpty()) {
        err << "kor-cli: program: " << wrong << Qt::endl;
        return kExitUsage;
    }
    err.flush();
    // The timer starts only after parsing and the checks, so duration_s covers the run itself.
    QElapsedTimer elapsed;
    elapsed.start();
    // This default is overwritten by either branch below.
    int exitCode = kExitFailed;
    QString result; // the run log's result of a program run
    if (options.slotCount() > 1) {
        exitCode = runGang(options, arguments, *command);
    } else {
        // A single run gets one session, which is built from the parsed options and the raw
        // arguments.
        CliSession session(options, arguments);
        exitCode = runStoppable(session, *command, options.args);
        // A program run appends its record itself (unit_run.h).
        if (session.recordsRun()) result = session.runRecord().resultWord();
    }
    // A stop asked by a signal wins over every other status: 130, 143, 129.
    if (const int signal = StopSignals::received().load(); signal != 0)
        exitCode = StopSignals::exitStatus(signal);
    // The last object of --json: what ran, how it ended and how long it took.
    if (options.json) {
        // nsecsElapsed is in nanoseconds: 2 500 000 000 ns gives 2.5 seconds. result stays empty
        // unless the single session recorded a run.
        const QByteArray summary = jsonSummary(command->name, exitCode, elapsed.nsecsElapsed() / 1e9, result);
        // The summary bytes go straight to stdout with fwrite, after every line the action wrote.
        std::fwrite(summary.constData(), 1, size_t(summary.size()), stdout);
        std::fflush(stdout);
    }
    return exitCode;
}

} // namespace kor::cli
