// kor-cli report [--from DATE] [--to DATE] [LOG|FOLDER ...]: yield per day and station, first-pass yield,
// the failures by kind and the time a unit takes, from any number of run logs (run_report.h computes it,
// this prints it).

#include "cli_command.h"
#include "cli_session.h"
#include "core/run_report.h"
#include "report_output.h"

namespace kor::cli {

namespace {

struct ReportArgs {
    QDate from, to;
    QStringList paths;
};

// Empty on success, else what is wrong with the command line.
QString parseReportArgs(const QStringList& args, ReportArgs& a) {
    for (int i = 0; i < args.size(); ++i) {
        const QString& word = args[i];
        QDate* date = nullptr;
        QString value;
        for (const auto& [name, target] :
             {std::pair{QStringLiteral("--from"), &a.from}, std::pair{QStringLiteral("--to"), &a.to}}) {
            if (word == name) {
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
        if (word.startsWith(QLatin1Char('-')) && word != QLatin1String("-"))
            return QStringLiteral("unexpected ") + word;
        a.paths << word;
    }
    if (a.from.isValid() && a.to.isValid() && a.from > a.to)
        return QStringLiteral("--from %1 is after --to %2")
            .arg(a.from.toString(Qt::ISODate), a.to.toString(Qt::ISODate));
    return QString();
}

int runReport(CliSession& session, const QStringList& args) {
    ReportArgs a;
    const QString problem = parseReportArgs(args, a);
    if (!problem.isEmpty()) {
        session.err() << "kor-cli: report: " << problem << Qt::endl;
        return kExitUsage;
    }
    QStringList logs;
    const int found = findRunLogs(session, QStringLiteral("report"), a.paths, &logs);
    if (found != kExitOk) return found;

    RunReportBuilder builder(a.from, a.to);
    bool complete = true;
    for (const QString& log : logs)
        complete = builder.addLog(log) && complete;
    const RunReport report = builder.report();
    for (const ReportLog& log : report.logs)
        if (!log.error.isEmpty())
            session.err() << "kor-cli: report: " << log.path << ": " << log.error << Qt::endl;
    printReport(session, report);
    return complete ? kExitOk : kExitFailed;
}

} // namespace

extern const CliCommand kReportCommand = {
    QStringLiteral("report"),
    QStringLiteral("report [--from DATE] [--to DATE] [LOG|FOLDER ...]"),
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
        "Exit 0 done, 1 a log could not be read to its end (without LOG: this station has none yet),\n"
        "64 a wrong command line or a LOG or FOLDER that does not exist."),
    0,
    100000,
    runReport,
};

} // namespace kor::cli
