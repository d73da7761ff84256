/*
 * Prints a RunReport as text lines, or under --json as one JSON object per row tagged with
 * "table", and finds the run logs a report reads. printReport goes through the log rows, day rows,
 * total, first-pass figures, failures and times in that order. Both forms use the same rounding:
 * percents to a tenth and seconds to the millisecond. A negative percent marks a missing value,
 * shown as "-" in text and as null in JSON.
 */
#include "report_output.h"

#include "cli_command.h"
#include "cli_session.h"
#include "core/run_log.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>

namespace kor::cli {

namespace {

// The figures of --json are those of the text: percents to a tenth, seconds to the millisecond.
QJsonValue percentValue(double percent) {
    // A negative percent becomes JSON null rather than a number.
    if (percent < 0) return QJsonValue(QJsonValue::Null);
    // 66.666 becomes qRound64(666.66) = 667, then 66.7.
    return qRound64(percent * 10) / 10.0;
}

QJsonValue secondsValue(double seconds) {
    // 1.2344 s becomes qRound64(1234.4) = 1234, then 1.234.
    return qRound64(seconds * 1000) / 1000.0;
}

// For example, "3 PASS, 1 FAIL, 0 ERROR, 0 ABORTED, yield 75.0%", with the yield formatted by
// percentText.
QString countsText(const ResultCounts& c) {
    return QStringLiteral("%1 PASS, %2 FAIL, %3 ERROR, %4 ABORTED, yield %5")
        .arg(c.pass)
        .arg(c.fail)
        .arg(c.error)
        .arg(c.aborted)
        .arg(percentText(c.yieldPercent()));
}

QJsonObject countsObject(const ResultCounts& c) {
    return {{QStringLiteral("pass"), c.pass},
            {QStringLiteral("fail"), c.fail},
            {QStringLiteral("error"), c.error},
            {QStringLiteral("aborted"), c.aborted},
            {QStringLiteral("units"), c.units()},
            {QStringLiteral("yield_percent"), percentValue(c.yieldPercent())}};
}

} // namespace

QString percentText(double percent) {
    // 'f' with one decimal always prints a tenth: 50 gives "50.0%" and 66.666 gives "66.7%".
    return percent < 0 ? QStringLiteral("-") : QString::number(qRound64(percent * 10) / 10.0, 'f', 1) + '%';
}

QString secondsText(double seconds) {
    // Three fixed decimals: 2.5 gives "2.500".
    return QString::number(qRound64(seconds * 1000) / 1000.0, 'f', 3);
}

// With no paths, the station's own run log is resolved from the settings and the runLog option. If
// that file is missing, the reason is printed and the result is kExitFailed. Otherwise every path
// is listed through runLogsIn and each error is printed. Any error gives kExitUsage, even though
// `logs` has been filled with what was found.
int findRunLogs(CliSession& session, const QString& action, const QStringList& paths, QStringList* logs) {
    if (paths.isEmpty()) {
        const QString own = RunLog::resolvePath(session.settings(), session.options().runLog);
        if (!QFileInfo(own).isFile()) {
            session.err() << "kor-cli: " << action << ": no run log at " << own << Qt::endl;
            return kExitFailed;
        }
        *logs = {own};
        return kExitOk;
    }
    // Every path is checked before anything is printed: a name mistyped is a wrong command line.
    bool usable = true;
    for (const QString& path : paths) {
        QString error;
        const QStringList found = runLogsIn(path, &error);
        if (!error.isEmpty()) {
            session.err() << "kor-cli: " << action << ": " << path << ": " << error << Qt::endl;
            usable = false;
        }
        for (const QString& log : found)
            if (!logs->contains(log)) *logs << log;
    }
    return usable ? kExitOk : kExitUsage;
}

void printRow(CliSession& session, const QString& table, QJsonObject row) {
    // Inserted last, so "table" wins over any key of the same name in the row.
    row.insert(QStringLiteral("table"), table);
    session.writeJsonLine(QJsonDocument(row).toJson(QJsonDocument::Compact) + '\n');
}

void printReport(CliSession& session, const RunReport& r) {
    const bool json = session.options().json;
    QTextStream& out = session.out();
    for (const ReportLog& log : r.logs) {
        if (json) {
            QJsonObject row{{QStringLiteral("path"), log.path},
                            {QStringLiteral("records"), log.records},
                            {QStringLiteral("skipped"), log.skipped}};
            // The "error" key appears only for a log with an error.
            if (!log.error.isEmpty()) row.insert(QStringLiteral("error"), log.error);
            printRow(session, QStringLiteral("log"), row);
        } else {
            out << "log: " << log.path << ": " << log.records << " records, " << log.skipped << " skipped\n";
        }
    }
    for (const ReportDay& d : r.days) {
        if (json) {
            QJsonObject row = countsObject(d.counts);
            row.insert(QStringLiteral("day"), d.day);
            row.insert(QStringLiteral("station"), d.station);
            printRow(session, QStringLiteral("day"), row);
        } else {
            out << "day: " << d.day << ' ' << d.station << ": " << countsText(d.counts) << '\n';
        }
    }
    // The total row is printed even when there are no day rows.
    if (json)
        printRow(session, QStringLiteral("total"), countsObject(r.total));
    else
        out << "total: " << countsText(r.total) << '\n';
    if (json) {
        printRow(session, QStringLiteral("first_pass"),
                 {{QStringLiteral("serials"), r.serials},
                  {QStringLiteral("first_pass"), r.firstPassed},
                  {QStringLiteral("yield_percent"), percentValue(r.firstPassYieldPercent())},
                  {QStringLiteral("no_serial"), r.noSerial}});
    } else {
        out << "first-pass: " << r.firstPassed << " of " << r.serials << " serials, yield "
            << percentText(r.firstPassYieldPercent()) << '\n'
            << "no serial read: " << r.noSerial << " units\n";
    }
    for (const ReportFailure& f : r.failures) {
        if (json) {
            printRow(session, QStringLiteral("failure"),
                     {{QStringLiteral("operation"), f.kind.operation},
                      {QStringLiteral("reason"), f.kind.reason},
                      {QStringLiteral("count"), f.count},
                      {QStringLiteral("share_percent"), percentValue(f.sharePercent)}});
        } else {
            out << "failure: " << f.count << ' ' << percentText(f.sharePercent) << ' '
                << (f.kind.operation.isEmpty() ? QString() : f.kind.operation + QStringLiteral(": "))
                << f.kind.reason << '\n';
        }
    }
    for (const ReportTime& t : r.times) {
        if (json) {
            QJsonObject row{{QStringLiteral("units"), t.units},
                            {QStringLiteral("duration_median_s"), secondsValue(t.durationMedian)},
                            {QStringLiteral("duration_p90_s"), secondsValue(t.durationP90)},
                            {QStringLiteral("line_units"), t.lineUnits}};
            // The line figures are present only when some unit has them. The text form prints "-"
            // instead.
            if (t.lineUnits > 0) {
                row.insert(QStringLiteral("line_median_s"), secondsValue(t.lineMedian));
                row.insert(QStringLiteral("line_p90_s"), secondsValue(t.lineP90));
            }
            // A time row names its recipe or, without one, its two listings.
            if (t.recipe.isEmpty()) {
                row.insert(QStringLiteral("program_listing"), t.programListing);
                row.insert(QStringLiteral("parameter_listing"), t.parameterListing);
            } else {
                row.insert(QStringLiteral("recipe"), t.recipe);
            }
            printRow(session, QStringLiteral("time"), row);
            // A JSON row skips the text form below.
            continue;
        }
        // An empty listing name shows as "-", so the text keeps its "A + B" shape.
        auto name = [](const QString& file) { return file.isEmpty() ? QStringLiteral("-") : file; };
        out << "time: "
            << (t.recipe.isEmpty()
                    ? QStringLiteral("listings %1 + %2").arg(name(t.programListing), name(t.parameterListing))
                    : QStringLiteral("recipe ") + t.recipe)
            << ": " << t.units << " units, duration_s median " << secondsText(t.durationMedian) << " p90 "
            << secondsText(t.durationP90) << ", line_s ";
        if (t.lineUnits > 0)
            out << "median " << secondsText(t.lineMedian) << " p90 " << secondsText(t.lineP90) << '\n';
        else
            out << "-\n";
    }
    // Flushed so the text reaches standard output before the action returns its status.
    out.flush();
}

} // namespace kor::cli
