// The report page's pieces that a browser does not check: the bins of the duration histogram, the units
// kept for the table, and texts from the logs that must stay text.

#include "core/report_page.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

TEST(DurationBins, RoundWidthsCoverEveryDurationInFewBins) {
    struct Case {
        std::vector<double> durations;
        double start, width;
        QList<qint64> counts;
    };
    const Case cases[] = {
        {{41.2}, 41.2, 0.0001, {1}}, // one unit: one narrow bin
        {{20, 21, 29.9, 30, 44}, 20, 2, {2, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1}},
        {{0, 100}, 0, 10, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}, // 21 bins of 5 would be too many
        {{3.5, 3.5, 3.5}, 3.5, 0.0001, {3}},
    };
    for (const Case& c : cases) {
        const DurationBins b = binDurations(c.durations);
        qint64 all = 0;
        for (qint64 n : b.counts)
            all += n;
        EXPECT_EQ(all, qint64(c.durations.size()));
        EXPECT_LE(b.counts.size(), 20);
        EXPECT_LE(b.start, *std::min_element(c.durations.begin(), c.durations.end()));
        EXPECT_GT(b.start + b.width * b.counts.size(),
                  *std::max_element(c.durations.begin(), c.durations.end()));
        if (c.counts.size() > 1) {
            EXPECT_DOUBLE_EQ(b.start, c.start);
            EXPECT_DOUBLE_EQ(b.width, c.width);
        }
    }
}

TEST(ReportPageUnits, TheTableKeepsTheNewestUnitsWhateverTheOrderOfTheLogs) {
    ReportPageUnits units;
    // Two logs read one after the other: the second's units are older than the end of the first.
    for (int i = 0; i < kReportPageUnits + 500; ++i) {
        ReportUnit u;
        u.serial = QString::number(i);
        u.startMs = i < kReportPageUnits ? 1000000 + i : i - kReportPageUnits; // the last 500: the oldest
        units.add(u, i % 2 ? 30.0 : -1.0);
    }
    ReportPage page;
    units.moveInto(&page);
    ASSERT_EQ(page.units.size(), kReportPageUnits);
    EXPECT_EQ(page.unitsLeftOut, 500);
    EXPECT_EQ(page.units.first().startMs, 1000000 + kReportPageUnits - 1);
    EXPECT_EQ(page.units.last().startMs, 1000000);
    EXPECT_EQ(page.durations.size(),
              size_t((kReportPageUnits + 500) / 2)); // records without duration_s: none
}

TEST(ReportPage, TextsFromTheLogsStayText) {
    ReportPage page = newReportPage({}, {});
    page.report.days << ReportDay{QStringLiteral("2026-12-13"), QStringLiteral("<script>alert(1)</script>"),
                                  ResultCounts{1, 1, 0, 0}};
    page.report.total = ResultCounts{1, 1, 0, 0};
    page.report.failures << ReportFailure{
        {QStringLiteral("eeprom"), QStringLiteral("\"...\" <img src=x>")}, 1, 100};
    page.units << ReportUnit{QStringLiteral("<b>7</b>"),
                             QStringLiteral("a&b"),
                             QStringLiteral("2026-12-13T08:00:00Z"),
                             QStringLiteral("FAIL"),
                             QStringLiteral("eeprom: <img src=x onerror=alert(1)>"),
                             0};
    page.durations = {30.0, 31.0};
    const QString html = QString::fromUtf8(reportPageHtml(page));
    EXPECT_FALSE(html.contains(QStringLiteral("<script")));
    EXPECT_FALSE(html.contains(QStringLiteral("<img")));
    EXPECT_FALSE(html.contains(QStringLiteral("<b>7")));
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;")));
    EXPECT_TRUE(html.contains(QStringLiteral("a&amp;b")));
    // Each result has its own pattern, so that a black-and-white print tells them apart.
    for (const char* p : {"p-pass", "p-fail", "p-error", "p-aborted"})
        EXPECT_TRUE(html.contains(QStringLiteral("<pattern id=\"%1\"").arg(QLatin1String(p)))) << p;
}

} // namespace
} // namespace kor
