/*
 * Turns run logs into one HTML yield report. buildReportPage feeds each log to a RunReportBuilder
 * whose unit sink is a ReportPageUnits, so the report totals and the newest units with every
 * duration are gathered in a single pass. reportPageHtml then writes the summary, three inline SVG
 * charts (stacked yield bars, failure Pareto, duration histogram) and the tables, and
 * writeReportPage saves the result. The chart helpers share niceStep for their value axes, and
 * kResults ties each result to its pattern, label and counter.
 */
#include "report_page.h"

#include <QDateTime>
#include <QMap>
#include <QSaveFile>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace kor {

namespace {

// Every text that comes from a log or a record goes through this before it is put into the HTML or
// SVG markup.
QString esc(const QString& text) {
    return text.toHtmlEscaped();
}

QString num(double v, int decimals = 1) {
    return QString::number(v, 'f', decimals);
}

// A negative share stands for "no value" and shows as "-". Otherwise it is rounded to tenths:
// 97.46 becomes 974.6, rounds to 975 and shows as "97.5%".
QString percent(double p) {
    return p < 0 ? QStringLiteral("-") : QString::number(qRound64(p * 10) / 10.0, 'f', 1) + QLatin1Char('%');
}

// Rounds to milliseconds: 12.3456 becomes "12.346".
QString seconds(double s) {
    return QString::number(qRound64(s * 1000) / 1000.0, 'f', 3);
}

// The four results: their class (colour and pattern in the page's style), label and count.
struct ResultKind {
    const char* key;
    const char* label;
    // A pointer to the ResultCounts member, read as counts.*(k.count), so that one loop covers all
    // four results.
    qint64 ResultCounts::*count;
};
// This order is the stacking order of the yield bars (PASS at the bottom), the order of the legend
// and the order of the count columns in the tables.
const ResultKind kResults[] = {{"pass", "PASS", &ResultCounts::pass},
                               {"fail", "FAIL", &ResultCounts::fail},
                               {"error", "ERROR", &ResultCounts::error},
                               {"aborted", "ABORTED", &ResultCounts::aborted}};

// Patterns carry the results in black and white: PASS plain, FAIL diagonal hatching, ERROR cross
// hatching, ABORTED dots. The fill colours are light enough for the black labels on them.
const char* kPatternDefs = R"svg(<defs>
<pattern id="p-pass" width="8" height="8" patternUnits="userSpaceOnUse"><rect width="8" height="8" fill="#b9e4b9"/></pattern>
<pattern id="p-fail" width="8" height="8" patternUnits="userSpaceOnUse" patternTransform="rotate(45)"><rect width="8" height="8" fill="#f4b6b6"/><line x1="0" y1="0" x2="0" y2="8" stroke="#000" stroke-width="2"/></pattern>
<pattern id="p-error" width="8" height="8" patternUnits="userSpaceOnUse"><rect width="8" height="8" fill="#f9d79c"/><path d="M0 0L8 8M8 0L0 8" stroke="#000" stroke-width="1"/></pattern>
<pattern id="p-aborted" width="6" height="6" patternUnits="userSpaceOnUse"><rect width="6" height="6" fill="#d6d6d6"/><circle cx="3" cy="3" r="1.2" fill="#000"/></pattern>
<pattern id="p-bar" width="6" height="6" patternUnits="userSpaceOnUse" patternTransform="rotate(-45)"><rect width="6" height="6" fill="#c9d7ee"/><line x1="0" y1="0" x2="0" y2="6" stroke="#000" stroke-width="1"/></pattern>
</defs>)svg";

// The viewBox equals the size, so chart coordinates are pixels. The pattern definitions follow the
// opening tag so that the chart's url(#p-…) fills resolve.
QString svgOpen(int width, int height, const QString& label) {
    return QStringLiteral(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" aria-label=\"%3\" width=\"%1\" "
               "height=\"%2\" viewBox=\"0 0 %1 %2\">")
               .arg(width)
               .arg(height)
               .arg(esc(label)) +
           QString::fromLatin1(kPatternDefs);
}

// Only `t` is escaped. `anchor` and `extra` go in as they are, and `extra` must begin with a
// space. Coordinates are written with one decimal.
QString text(double x, double y, const QString& t, const char* anchor = "middle", const char* extra = "") {
    return QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"%3\"%4>%5</text>")
        .arg(num(x), num(y), QLatin1String(anchor), QLatin1String(extra), esc(t));
}

// A round step (1, 2 or 5 times a power of ten) with at most `ticks` steps up to `top`.
double niceStep(double top, int ticks) {
    // A top of zero or less gets step 1, which keeps log10 away from zero and negative numbers.
    if (top <= 0) return 1;
    const double raw = top / ticks;
    // Worked example: top 120 with 5 ticks gives raw 24 and power 10. The factors 1 and 2 (10, 20)
    // fall short of 24, so the step is 50. Top 37 gives raw 7.4 and power 1, so the step is 10.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw) return m * power;
    return 10 * power;
}

// The value axis of a bar chart: grid lines and their numbers from 0 to `top`.
QString valueAxis(double left, double right, double bottom, double height, double top, int ticks,
                  const QString& suffix = {}) {
    QString s;
    const double step = niceStep(top, ticks);
    // The loop bound has half a step of slack so that the line at `top` is still drawn when
    // floating-point sums fall slightly short. Top 40 with step 10 draws 0, 10, 20, 30 and 40.
    for (double v = 0; v <= top + step / 2; v += step) {
        // std::max keeps the divisor positive when top is 0: step is then 1 and only the zero line
        // is drawn.
        const double y = bottom - height * v / std::max(top, step);
        s += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#bbb\"/>")
                 .arg(num(left), num(y), num(right));
        s += text(left - 4, y + 4, QString::number(v, 'g', 6) + suffix, "end");
    }
    return s;
}

struct DayTotal {
    QString day;
    ResultCounts counts;
};

// Merges the per-station rows of each day into one total. QMap returns the days in ascending text
// order of their day string.
QList<DayTotal> dayTotals(const RunReport& r) {
    QMap<QString, ResultCounts> byDay;
    for (const ReportDay& d : r.days) {
        ResultCounts& c = byDay[d.day];
        c.pass += d.counts.pass;
        c.fail += d.counts.fail;
        c.error += d.counts.error;
        c.aborted += d.counts.aborted;
    }
    QList<DayTotal> days;
    for (auto it = byDay.cbegin(); it != byDay.cend(); ++it)
        days.append({it.key(), it.value()});
    return days;
}

// Draws four swatches 95 px apart, in kResults order. `y` is the text baseline, so each swatch
// starts 11 px above it.
QString legend(double x, double y) {
    QString s;
    for (const ResultKind& k : kResults) {
        s += QStringLiteral(
                 "<rect x=\"%1\" y=\"%2\" width=\"14\" height=\"14\" fill=\"url(#p-%3)\" stroke=\"#000\"/>")
                 .arg(num(x), num(y - 11), QLatin1String(k.key));
        s += text(x + 18, y, QLatin1String(k.label), "start");
        x += 95;
    }
    return s;
}

QString yieldChart(const RunReport& r) {
    const QList<DayTotal> days = dayTotals(r);
    if (days.isEmpty()) return QStringLiteral("<p>No unit in the period.</p>");
    // Starting at 1 keeps the axis top above zero even when every day has zero units.
    qint64 most = 1;
    for (const DayTotal& d : days)
        most = std::max(most, d.counts.units());
    const double left = 56, top = 34, plotH = 220, bottom = top + plotH;
    // The 640 px budget is shared among the days and clamped to 28–90 px per day: 10 days get 64
    // px each, while 40 days get the minimum of 28.
    const double slot = std::clamp(640.0 / days.size(), 28.0, 90.0);
    const double width = left + slot * days.size() + 20;
    // Rounds the largest day up to a whole number of steps: most 37 gives step 10 and an axis top
    // of 40. valueAxis then finds the same step of 10 from 40.
    const double axisTop = niceStep(double(most), 5) * std::ceil(double(most) / niceStep(double(most), 5));
    QString s = svgOpen(int(std::max(width, 460.0)), int(bottom + 60), QStringLiteral("Yield per day"));
    s += legend(left, 16);
    s += valueAxis(left, left + slot * days.size(), bottom, plotH, axisTop, 5);
    for (int i = 0; i < days.size(); ++i) {
        const DayTotal& d = days[i];
        // The bar fills the middle 70 % of its slot, leaving 15 % on each side.
        const double x = left + slot * i + slot * 0.15, w = slot * 0.7;
        double y = bottom;
        // Segments are stacked upwards from the baseline. `y` climbs by each height, so the next
        // segment sits on the one before it and zero counts add nothing.
        for (const ResultKind& k : kResults) {
            const qint64 n = d.counts.*(k.count);
            if (n == 0) continue;
            // Scaled to the axis top: with plotH 220 and an axis top of 40, a count of 10 is 55 px
            // tall.
            const double h = plotH * double(n) / axisTop;
            y -= h;
            s += QStringLiteral("<rect class=\"bar-%1\" x=\"%2\" y=\"%3\" width=\"%4\" height=\"%5\" "
                                "fill=\"url(#p-%1)\" stroke=\"#000\"><title>%6 %7: %8</title></rect>")
                     .arg(QLatin1String(k.key), num(x), num(y), num(w), num(h), esc(d.day),
                          QLatin1String(k.label))
                     .arg(n);
            // A segment's number is written inside it only when the segment is at least 14 px
            // tall. The white stroke keeps the number readable on the hatching.
            if (h >= 14)
                s += text(x + w / 2, y + h / 2 + 4, QString::number(n), "middle",
                          " font-weight=\"bold\" paint-order=\"stroke\" stroke=\"#fff\" stroke-width=\"3\"");
        }
        // `y` is now the top of the whole stack, so the day's yield is written just above its bar.
        s += text(x + w / 2, y - 4, percent(d.counts.yieldPercent()), "middle");
        // The axis label drops the first five characters of the day text.
        s += text(x + w / 2, bottom + 16, d.day.mid(5), "middle");
    }
    s += text(left, bottom + 40, QStringLiteral("Units per day (yield above each bar)"), "start");
    return s + QStringLiteral("</svg>");
}

// With no operation, the label is the reason alone.
QString failureLabel(const FailureKind& k) {
    return k.operation.isEmpty() ? k.reason : k.operation + QStringLiteral(": ") + k.reason;
}

QString paretoChart(const RunReport& r) {
    if (r.failures.isEmpty()) return QStringLiteral("<p>No failure in the period.</p>");
    // Shows at most 15 bars. The axis top comes from the first entry, so the failures are taken as
    // sorted with the most frequent first.
    const int shown = int(std::min<qsizetype>(r.failures.size(), 15));
    const double left = 56, top = 20, plotH = 220, bottom = top + plotH, slot = 44;
    const double right = left + slot * shown;
    const qint64 most = r.failures.first().count;
    const double step = niceStep(double(most), 5);
    const double axisTop = step * std::ceil(double(most) / step);
    QString s = svgOpen(int(std::max(right + 60, 520.0)), int(bottom + 40), QStringLiteral("Failure Pareto"));
    s += valueAxis(left, right, bottom, plotH, axisTop, 5);
    // The cumulative share on its own axis at the right, 0 to 100 %.
    for (int p = 0; p <= 100; p += 25)
        s += text(right + 6, bottom - plotH * p / 100.0 + 4, QString::number(p) + QLatin1Char('%'), "start");
    QString line;
    double cumulative = 0;
    for (int i = 0; i < shown; ++i) {
        const ReportFailure& f = r.failures[i];
        const double x = left + slot * i + slot * 0.15, w = slot * 0.7;
        const double h = plotH * double(f.count) / axisTop;
        s += QStringLiteral("<rect class=\"pareto-bar\" x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" "
                            "fill=\"url(#p-bar)\" stroke=\"#000\"><title>%5: %6</title></rect>")
                 .arg(num(x), num(bottom - h), num(w), num(h), esc(failureLabel(f.kind)))
                 .arg(f.count);
        s += text(x + w / 2, bottom - h - 4, QString::number(f.count), "middle");
        s += text(x + w / 2, bottom + 16, QStringLiteral("F%1").arg(i + 1), "middle");
        // The running sum of shares gives the dashed line. A sum that rounding pushes above 100 is
        // drawn at 100.
        cumulative += f.sharePercent;
        const double cy = bottom - plotH * std::min(cumulative, 100.0) / 100.0;
        // One point per bar centre is collected for the polyline, and each point is marked by a 7
        // px black square.
        line += QStringLiteral("%1,%2 ").arg(num(x + w / 2), num(cy));
        s += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"7\" height=\"7\" fill=\"#000\"/>")
                 .arg(num(x + w / 2 - 3.5), num(cy - 3.5));
    }
    // trimmed() drops the space that follows the last point.
    s += QStringLiteral("<polyline points=\"%1\" fill=\"none\" stroke=\"#000\" stroke-width=\"2\" "
                        "stroke-dasharray=\"6 3\"/>")
             .arg(line.trimmed());
    s += text(left, bottom + 34,
              QStringLiteral("Failures by kind (F1 the most frequent; dashed: cumulative share)"), "start");
    return s + QStringLiteral("</svg>");
}

QString histogramChart(const std::vector<double>& durations) {
    if (durations.empty()) return QStringLiteral("<p>No unit in the period.</p>");
    // Uses the default of at most 20 bins.
    const DurationBins bins = binDurations(durations);
    const double left = 56, top = 20, plotH = 200, bottom = top + plotH;
    // Bars touch each other here (no gap) and are 24–60 px wide.
    const double slot = std::clamp(640.0 / bins.counts.size(), 24.0, 60.0);
    qint64 most = 1;
    for (qint64 c : bins.counts)
        most = std::max(most, c);
    const double step = niceStep(double(most), 5);
    const double axisTop = step * std::ceil(double(most) / step);
    const double right = left + slot * bins.counts.size();
    QString s = svgOpen(int(right + 40), int(bottom + 44), QStringLiteral("Unit durations"));
    s += valueAxis(left, right, bottom, plotH, axisTop, 5);
    for (int i = 0; i < bins.counts.size(); ++i) {
        const qint64 n = bins.counts[i];
        // Bin i covers from start + width·i up to the next bin's start, and its left edge is
        // labelled.
        const double from = bins.start + bins.width * i;
        const double x = left + slot * i, h = plotH * double(n) / axisTop;
        s += QStringLiteral("<rect class=\"histogram-bar\" x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" "
                            "fill=\"url(#p-bar)\" stroke=\"#000\"><title>%5 to %6 s: %7</title></rect>")
                 .arg(num(x), num(bottom - h), num(slot), num(h), QString::number(from, 'g', 6),
                      QString::number(from + bins.width, 'g', 6))
                 .arg(n);
        // Counts are written only above non-empty bins; the bar of an empty bin has zero height.
        if (n > 0) s += text(x + slot / 2, bottom - h - 4, QString::number(n), "middle");
        s += text(x, bottom + 16, QString::number(from, 'g', 6), "middle");
    }
    // The last label closes the right edge of the final bin.
    s += text(right, bottom + 16, QString::number(bins.start + bins.width * bins.counts.size(), 'g', 6),
              "middle");
    s += text(left, bottom + 36, QStringLiteral("Units by duration_s (seconds)"), "start");
    return s + QStringLiteral("</svg>");
}

// Writes the four result counts in kResults order, then units and yield. Each cell's class is the
// result key.
QString countsCells(const ResultCounts& c) {
    QString s;
    for (const ResultKind& k : kResults)
        s += QStringLiteral("<td class=\"n %1\">%2</td>").arg(QLatin1String(k.key)).arg(c.*(k.count));
    return s + QStringLiteral("<td class=\"n units\">%1</td><td class=\"n yield\">%2</td>")
                   .arg(c.units())
                   .arg(percent(c.yieldPercent()));
}

QString stationTable(const RunReport& r) {
    QString s = QStringLiteral("<table id=\"stations\"><thead><tr><th>Day</th><th>Station</th><th>PASS</th>"
                               "<th>FAIL</th><th>ERROR</th><th>ABORTED</th><th>Units</th><th>Yield</th></tr>"
                               "</thead><tbody>");
    // One row per day-and-station entry of the report. The footer row is the report's total.
    for (const ReportDay& d : r.days)
        s += QStringLiteral("<tr><td class=\"day\">%1</td><td class=\"station\">%2</td>%3</tr>")
                 .arg(esc(d.day), esc(d.station), countsCells(d.counts));
    s += QStringLiteral("</tbody><tfoot><tr><th colspan=\"2\">All</th>%1</tr></tfoot></table>")
             .arg(countsCells(r.total));
    return s;
}

QString failureTable(const RunReport& r) {
    if (r.failures.isEmpty()) return {};
    QString s = QStringLiteral("<table id=\"failures\"><thead><tr><th></th><th>Operation</th><th>Reason</th>"
                               "<th>Units</th><th>Share</th><th>Cumulative</th></tr></thead><tbody>");
    double cumulative = 0;
    // The cumulative column is the running sum of shares, shown at most as 100 %.
    for (int i = 0; i < r.failures.size(); ++i) {
        const ReportFailure& f = r.failures[i];
        cumulative += f.sharePercent;
        s += QStringLiteral(
                 "<tr><td>F%1</td><td class=\"operation\">%2</td><td class=\"reason\">%3</td>"
                 "<td class=\"n count\">%4</td><td class=\"n share\">%5</td><td class=\"n\">%6</td></tr>")
                 .arg(i + 1)
                 .arg(esc(f.kind.operation), esc(f.kind.reason))
                 .arg(f.count)
                 .arg(percent(f.sharePercent), percent(std::min(cumulative, 100.0)));
    }
    return s + QStringLiteral("</tbody></table>");
}

QString timeTable(const RunReport& r) {
    if (r.times.isEmpty()) return {};
    QString s = QStringLiteral("<table id=\"times\"><thead><tr><th>Recipe or listings</th><th>Units</th>"
                               "<th>duration_s median</th><th>duration_s 90%</th><th>line_s median</th>"
                               "<th>line_s 90%</th></tr></thead><tbody>");
    for (const ReportTime& t : r.times) {
        // A recipe names the row when there is one; otherwise the program and parameter listings
        // do.
        const QString what =
            t.recipe.isEmpty() ? t.programListing + QStringLiteral(" + ") + t.parameterListing : t.recipe;
        // The line_s columns show "-" when no unit of the row had a line time.
        const bool line = t.lineUnits > 0;
        s += QStringLiteral(
                 "<tr><td>%1</td><td class=\"n\">%2</td><td class=\"n\">%3</td><td class=\"n\">%4</td>"
                 "<td class=\"n\">%5</td><td class=\"n\">%6</td></tr>")
                 .arg(esc(what))
                 .arg(t.units)
                 .arg(seconds(t.durationMedian), seconds(t.durationP90),
                      line ? seconds(t.lineMedian) : QStringLiteral("-"),
                      line ? seconds(t.lineP90) : QStringLiteral("-"));
    }
    return s + QStringLiteral("</tbody></table>");
}

QString unitTable(const ReportPage& page) {
    QString s =
        QStringLiteral("<table id=\"units\"><thead><tr><th>Started</th><th>Serial</th><th>Station</th>"
                       "<th>Result</th><th>First failure</th></tr></thead><tbody>");
    // The row class is the lowercased result, which the style uses to bold FAIL, ERROR and ABORTED
    // results.
    for (const ReportUnit& u : page.units)
        s += QStringLiteral("<tr class=\"%1\"><td>%2</td><td>%3</td><td>%4</td><td class=\"result\">%5</td>"
                            "<td>%6</td></tr>")
                 .arg(esc(u.result.toLower()), esc(u.startedAt),
                      u.serial.isEmpty() ? QStringLiteral("(none read)") : esc(u.serial), esc(u.station),
                      esc(u.result), esc(u.firstFailure));
    s += QStringLiteral("</tbody></table>");
    // When units are left out, a note gives their number and names the commands that list every
    // one.
    if (page.unitsLeftOut > 0)
        s +=
            QStringLiteral("<p>%1 older units of the period are not listed here: <code>kor-cli report</code> "
                           "and <code>kor-cli history SERIAL</code> give every one.</p>")
                .arg(page.unitsLeftOut);
    return s;
}

// The page's only style: no external sheet or font. The print rules keep a chart or table from
// being split across pages.
const char* kStyle = R"css(<style>
body{font-family:"DejaVu Sans",Arial,sans-serif;margin:24px;color:#000;background:#fff}
h1{font-size:22px;margin:0 0 4px}h2{font-size:17px;margin:28px 0 8px;border-bottom:1px solid #000}
.facts{margin:0;color:#222}.summary td{padding:2px 14px 2px 0}.summary .big{font-size:26px;font-weight:bold}
table{border-collapse:collapse;font-size:13px;margin:6px 0}th,td{border:1px solid #888;padding:3px 7px;text-align:left}
th{background:#eee}td.n{text-align:right}tr.fail td.result,tr.error td.result,tr.aborted td.result{font-weight:bold}
svg{font-size:11px;max-width:100%;height:auto}svg text{fill:#000}
@media print{body{margin:8mm}h2{break-after:avoid}svg,table{break-inside:avoid}}
</style>)css";

} // namespace

// Worked example: durations from 3.2 to 17.9 s with maxBins 20 give a range of 14.7 and raw 0.735.
// The step is 1, the start is 3 and n = floor(14.9)+1 = 15 bins.
DurationBins binDurations(const std::vector<double>& durations, int maxBins) {
    DurationBins b;
    if (durations.empty()) return b;
    const auto [lo, hi] = std::minmax_element(durations.begin(), durations.end());
    // The floor of 1e-3 on the range keeps the width positive when all durations are equal. All
    // 5.0 s gives one bin starting at 5.
    b.width = niceStep(std::max(*hi - *lo, 1e-3), maxBins);
    b.start = std::floor(*lo / b.width) * b.width;
    int n = int(std::floor((*hi - b.start) / b.width)) + 1;
    // When the extra bin pushes n past the limit, the width moves to the next round step: width 1
    // with 20 bins gives niceStep(20.2, 20) = 2.
    while (n > maxBins) { // the floor of the start may add one bin: widen once more
        b.width = niceStep(b.width * maxBins * 1.01, maxBins);
        b.start = std::floor(*lo / b.width) * b.width;
        n = int(std::floor((*hi - b.start) / b.width)) + 1;
    }
    b.counts = QList<qint64>(n, 0);
    for (double d : durations)
        ++b.counts[std::clamp(int(std::floor((d - b.start) / b.width)), 0, n - 1)];
    return b;
}

// The sections come in a fixed order: title and facts, summary figures, yield, failures,
// durations, stations, units, then the logs read. The bytes are UTF-8, as the meta tag declares.
QByteArray reportPageHtml(const ReportPage& page) {
    const RunReport& r = page.report;
    QString h =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>%1</title>")
            .arg(esc(page.title));
    h += QString::fromLatin1(kStyle) + QStringLiteral("</head><body>");
    h += QStringLiteral("<h1>%1</h1><p class=\"facts\">%2 &middot; generated %3 &middot; %4 run logs</p>")
             .arg(esc(page.title), esc(page.period), esc(page.generatedAt))
             .arg(r.logs.size());
    h += QStringLiteral(
             "<table class=\"summary\" id=\"summary\"><tr><td>Units<br><span class=\"big\" id=\"units\">%1"
             "</span></td><td>Yield<br><span class=\"big\" id=\"yield\">%2</span></td>"
             "<td>First-pass yield<br><span class=\"big\" id=\"first-pass\">%3</span></td>"
             "<td>Serials<br><span class=\"big\" id=\"serials\">%4</span></td>"
             "<td>No serial read<br><span class=\"big\" id=\"no-serial\">%5</span></td></tr></table>")
             .arg(r.total.units())
             .arg(percent(r.total.yieldPercent()), percent(r.firstPassYieldPercent()))
             .arg(r.serials)
             .arg(r.noSerial);
    h += QStringLiteral("<h2>Yield per day</h2>") + yieldChart(r);
    h += QStringLiteral("<h2>Failures</h2>") + paretoChart(r) + failureTable(r);
    h += QStringLiteral("<h2>Unit durations</h2>") + histogramChart(page.durations) + timeTable(r);
    h += QStringLiteral("<h2>Stations</h2>") + stationTable(r);
    h += QStringLiteral("<h2>Units</h2>") + unitTable(page);
    QString logs;
    // Each log is listed with its record and skipped counts, plus its error in parentheses when it
    // has one.
    for (const ReportLog& l : r.logs)
        logs +=
            QStringLiteral("<li>%1: %2 records, %3 skipped%4</li>")
                .arg(esc(l.path))
                .arg(l.records)
                .arg(l.skipped)
                .arg(l.error.isEmpty() ? QString() : QStringLiteral(" (") + esc(l.error) + QLatin1Char(')'));
    h += QStringLiteral("<h2>Run logs read</h2><ul>%1</ul></body></html>\n").arg(logs);
    return h.toUtf8();
}

// The period reads as one ISO day when from equals to. An open end is named "the first day" or
// "the last day", and no bounds gives "all days".
ReportPage newReportPage(QDate from, QDate to) {
    ReportPage page;
    page.title = QStringLiteral("KOR upgrader yield report");
    if (from.isValid() && from == to)
        page.period = from.toString(Qt::ISODate);
    else if (from.isValid() || to.isValid())
        page.period = (from.isValid() ? from.toString(Qt::ISODate) : QStringLiteral("the first day")) +
                      QStringLiteral(" to ") +
                      (to.isValid() ? to.toString(Qt::ISODate) : QStringLiteral("the last day"));
    else
        page.period = QStringLiteral("all days");
    // Local time in ISO form.
    page.generatedAt = QDateTime::currentDateTime().toString(Qt::ISODate);
    return page;
}

ReportPage buildReportPage(const QStringList& logs, QDate from, QDate to) {
    ReportPage page = newReportPage(from, to);
    ReportPageUnits units;
    RunReportBuilder builder(from, to);
    // The sink collects every unit the builder reports. `units` outlives the builder's use of the
    // sink within this function.
    builder.setUnitSink(
        [&units](const ReportUnit& unit, double durationSeconds) { units.add(unit, durationSeconds); });
    for (const QString& log : logs)
        builder.addLog(log);
    // The report is taken before the units are moved in; moveInto fills only the units,
    // unitsLeftOut and durations fields.
    page.report = builder.report();
    units.moveInto(&page);
    return page;
}

bool writeReportPage(const ReportPage& page, const QString& path, QString* error) {
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // open, write or commit leaves any earlier page untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(reportPageHtml(page)) < 0 || !file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

void ReportPageUnits::add(const ReportUnit& unit, double durationSeconds) {
    // seen_ counts every unit, including those not kept. Only non-negative durations enter the
    // histogram.
    ++seen_;
    if (durationSeconds >= 0) durations_.push_back(durationSeconds);
    // With this comparator the heap's front is the oldest unit kept, which is the one to drop
    // first.
    const auto older = [](const ReportUnit& a, const ReportUnit& b) { return a.startMs > b.startMs; };
    // Until kReportPageUnits are held, every unit is kept. After that, a unit replaces the oldest
    // kept only if it is strictly newer, so a tie with the oldest is dropped.
    if (newest_.size() < size_t(kReportPageUnits)) {
        newest_.push_back(unit);
        std::push_heap(newest_.begin(), newest_.end(), older);
    } else if (unit.startMs > newest_.front().startMs) {
        // pop_heap moves the oldest to the back, where it is overwritten; push_heap then restores
        // the heap.
        std::pop_heap(newest_.begin(), newest_.end(), older);
        newest_.back() = unit;
        std::push_heap(newest_.begin(), newest_.end(), older);
    }
}

void ReportPageUnits::moveInto(ReportPage* page) {
    // Sorting breaks the heap order, so the collector is emptied afterwards and can only start
    // again from nothing.
    std::sort(newest_.begin(), newest_.end(),
              [](const ReportUnit& a, const ReportUnit& b) { return a.startMs > b.startMs; });
    page->units = QList<ReportUnit>(newest_.begin(), newest_.end());
    // Units seen but not kept: with 2500 seen and 2000 kept, 500 are left out.
    page->unitsLeftOut = seen_ - qint64(newest_.size());
    page->durations = std::move(durations_);
    // Clears everything so that a second collection does not carry units or durations over from
    // the first.
    newest_.clear();
    durations_.clear();
    seen_ = 0;
}

} // namespace kor
