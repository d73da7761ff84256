// kor-cli report [--from DATE] [--to DATE] [LOG|FOLDER ...]: yield per day and station, first-pass yield,
// the failures by kind and the time a unit takes, from any number of run logs (run_report.h computes it,
// this prints it).

#include "cli_command.h"
#include "cli_session.h"
#include "core/report_page.h"
#include "core/run_report.h"
#include "report_output.h"

namespace kor::cli {

namespace {

// The dates are default-constructed, so each stays invalid when its option is not given.
struct ReportArgs {
    QDate from, to;
    QString html; // --html FILE: the page too
    QStringList paths;
};

// Empty on success, else what is wrong with the command line.
QString parseReportArgs(const QStringList& args, ReportArgs& a) {
    for (int i = 0; i < args.size(); ++i) {
        const QString& word = args[i];
        QDate* date = nullptr;
        QString value;
        // Tries --from, then --to, and breaks at the first match, so `date` tells the outer loop
        // the word was consumed.
        for (const auto& [name, target] :
             {std::pair{QStringLiteral("--from"), &a.from}, std::pair{QStringLiteral("--to"), &a.to}}) {
            if (word == name) {
                // A date option given last has no value.
                if (i + 1 >= args.size()) return QStringLiteral("%1 needs a date YYYY-MM-DD").arg(name);
                date = target;
                value = args[++i];
            } else if (word.startsWith(name + QLatin1Char('='))) {
                date = target;
                value = word.mid(name.size() + 1);
            }
            if (date) {
                *date = QDate::fromString(value, QStringLiteral("yyyy-MM-dd"));
                if (!date->isValid()) return QStringLiteral("%1 needs a date YYYY-MM-DD").arg(name);
                break;
            }
        }
        if (date) continue;
        if (word == QLatin1String("--html") || word.startsWith(QLatin1String("--html="))) {
            if (word == QLatin1String("--html")) {
                if (i + 1 >= args.size()) return QStringLiteral("--html needs the page's file");
                a.html = args[++i];
            } else {
                // mid(7) skips the seven characters of "--html=".
                a.html = word.mid(7);
            }
            // An empty file name is refused, both as "--html=" and as "--html" followed by an
            // empty argument.
            if (a.html.isEmpty()) return QStringLiteral("--html needs the page's file");
            continue;
        }
        if (word.startsWith(QLatin1Char('-')) && word != QLatin1String("-"))
            return QStringLiteral("unexpected ") + word;
        a.paths << word;
    }
    // Compared only when both dates are given. Equal dates are a one-day range.
    if (a.from.isValid() && a.to.isValid() && a.from > a.to)
        return QStringLiteral("--from %1 is after --to %2")
            .arg(a.from.toString(Qt::ISODate), a.to.toString(Qt::ISODate));
    return QString();
}

// Parses the arguments and finds the logs before anything is read. It feeds every log to the
// builder and writes the HTML page when asked, then prints each log's error and the report. A page
// that cannot be written returns kExitFailed before anything is printed on standard output.
int runReport(CliSession& session, const QStringList& args) {
    ReportArgs a;
    const QString problem = parseReportArgs(args, a);
    if (!problem.isEmpty()) {
        session.err() << "kor-cli: report: " << problem << Qt::endl;
        return kExitUsage;
    }
    QStringList logs;
    // findRunLogs has already printed its own reason when it returns non-zero.
    const int found = findRunLogs(session, QStringLiteral("report"), a.paths, &logs);
    if (found != kExitOk) return found;

    RunReportBuilder builder(a.from, a.to);
    ReportPageUnits units;
    if (!a.html.isEmpty())
        builder.setUnitSink([&units](const ReportUnit& unit, double seconds) { units.add(unit, seconds); });
    bool complete = true;
    for (const QString& log : logs)
        complete = builder.addLog(log) && complete;
    const RunReport report = builder.report();
    if (!a.html.isEmpty()) {
        ReportPage page = newReportPage(a.from, a.to);
        page.report = report;
        units.moveInto(&page);
        QString error;
        if (!writeReportPage(page, a.html, &error)) {
            session.err() << "kor-cli: report: the page " << a.html << " cannot be written: " << error
                          << Qt::endl;
            return kExitFailed;
        }
    }
    for (const ReportLog& log : report.logs)
        if (!log.error.isEmpty())
            session.err() << "kor-cli: report: " << log.path << ": " << log.error << Qt::endl;
    printReport(session, report);
    // An incomplete log still gets the full report printed, but the exit is kExitFailed.
    return complete ? kExitOk : kExitFailed;
}

} // namespace

// The action's name, synopsis and help text, with runReport as the handler.
extern const CliCommand kReportCommand = {
    QStringLiteral("report"),
    QStringLiteral("report [--from DATE] [--to DATE] [--html FILE] [LOG|FOLDER ...]"),
    QStringLiteral(
        "Reads run logs (default: this station's, as program writes it; a FOLDER: every run log in it and\n"
        "its subfolders) of every version and prints, for the units whose started_at falls from --from\n"
        "to --to (YYYY-MM-DD, inclusive, the day in the record's own offset):\n"
        "  log: PATH: N records, M skipped                     (torn lines, unreadable started_at)\n"
        "  day: DAY STATION: P PASS, F FAIL, E ERROR, A ABORTED, yield Y%\n"
        "  total: P PASS, F FAIL, E ERROR, A ABORTED, yield Y%\n"
        "  first-pass: K of S serials, yield Y%                (each serial's first unit passed)\n"
        "  no serial read: N units\n"
        "  failure: N S% OPERATION: REASON                     (numbers folded to #, quotes to \"...\")\n"
        "  time: recipe R: N units, duration_s median M p90 Q, line_s median M p90 Q\n"
        "  time: listings PROGRAM + PARAMETER: ...             (units without a recipe)\n"
        "Under --json one object per row with \"table\" (log, day, total, first_pass, failure, time).\n"
        "--html FILE also writes the report as one page that loads nothing from anywhere: yield per day,\n"
        "the failure Pareto, a histogram of unit durations, the stations and the units (the newest 2000).\n"
        "Exit 0 done, 1 a log could not be read to its end (without LOG: this station has none yet),\n"
        "64 a wrong command line or a LOG or FOLDER that does not exist."),
    0,
    100000,
    runReport,
};

} // namespace kor::cli
