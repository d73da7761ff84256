#pragma once
// The report of the run logs as one self-contained HTML page: yield per day as stacked bars, the failure
// Pareto with its cumulative share, a histogram of unit durations, the per-station table and the units
// table. Charts are inline SVG drawn here; the page loads nothing (no script, no style sheet, no font, no
// picture from anywhere), so it opens from a USB stick on a PC without network. Each result has a pattern
// of its own beside its colour and every bar carries its number, so a black-and-white print reads alike.

#include "core/run_report.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <vector>

namespace kor {

struct ReportPage {
    QString title;  // "KOR upgrader yield report"
    QString period; // "2026-12-01 to 2026-12-13", "all days"
    QString generatedAt;
    RunReport report;
    QList<ReportUnit> units;       // the newest first, at most kReportPageUnits
    qint64 unitsLeftOut = 0;       // older units of the period not in the table
    std::vector<double> durations; // duration_s of every unit of the period
};

// The units table holds this many rows; the text report and `kor-cli history` give the rest.
inline constexpr int kReportPageUnits = 2000;

// A histogram's bins: `count` bins of `width` seconds from `start`, and how many durations fell into each.
struct DurationBins {
    double start = 0;
    double width = 1;
    QList<qint64> counts;
};
// Bins of a round width (1, 2, 5 times a power of ten) covering the durations in at most `maxBins` bins.
DurationBins binDurations(const std::vector<double>& durations, int maxBins = 20);

QByteArray reportPageHtml(const ReportPage& page);

// A page with its title, period and time of making, and no report yet.
ReportPage newReportPage(QDate from, QDate to);
// The page of the logs' units whose started_at falls from `from` to `to` (inclusive; invalid: open).
ReportPage buildReportPage(const QStringList& logs, QDate from, QDate to);
// Writes the page whole or not at all. False with `error` set when it cannot be written.
bool writeReportPage(const ReportPage& page, const QString& path, QString* error);

// Collects the page's units and durations while the report is built (RunReportBuilder's unit sink; a
// negative duration is a record without one).
class ReportPageUnits {
public:
    void add(const ReportUnit& unit, double durationSeconds);
    // Into the page: the newest units first.
    void moveInto(ReportPage* page);

private:
    std::vector<ReportUnit> newest_; // a heap of the newest kReportPageUnits, the oldest of them on top
    qint64 seen_ = 0;
    std::vector<double> durations_;
};

} // namespace kor
