// The report page as a person sees it: kor-cli report --html on three stations' logs, rendered by a real
// headless Chromium to its DOM and to a picture. The DOM must hold the numbers of the text report, the
// picture must show something, and the page must open from anywhere without fetching anything.

#include "tests/core/run_report_fixture.h"
#include "tests/support/cli_process.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using kor::test::CliProcess;

QString chromium() {
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
        const QString path = QStandardPaths::findExecutable(QLatin1String(name));
        if (!path.isEmpty()) return path;
    }
    return {};
}

// Runs the browser headless on `page` with `args`; its standard output.
QByteArray browse(const QString& profile, const QString& page, const QStringList& args) {
    QStringList all{QStringLiteral("--headless"), QStringLiteral("--disable-gpu"),
                    QStringLiteral("--no-first-run"), QStringLiteral("--user-data-dir=") + profile};
    // As root the browser's sandbox refuses to start.
    if (::geteuid() == 0) all << QStringLiteral("--no-sandbox");
    all << args << QUrl::fromLocalFile(page).toString();
    QProcess p;
    p.start(chromium(), all);
    if (!p.waitForFinished(90000)) {
        p.kill();
        p.waitForFinished(2000);
        ADD_FAILURE() << "the browser did not finish";
        return {};
    }
    return p.readAllStandardOutput();
}

QString cellText(const QString& html) {
    QString t = html;
    t.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    return t.replace(QStringLiteral("&amp;"), QStringLiteral("&")).trimmed();
}

// The rows of the DOM's table `id`, each as its cells' texts.
QList<QStringList> tableRows(const QString& dom, const QString& id) {
    QList<QStringList> rows;
    const QRegularExpression table(
        QStringLiteral("<table[^>]*id=\"%1\"[^>]*>.*?<tbody>(.*?)</tbody>").arg(id),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = table.match(dom);
    if (!m.hasMatch()) return rows;
    const QRegularExpression row(QStringLiteral("<tr[^>]*>(.*?)</tr>"),
                                 QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression cell(QStringLiteral("<td[^>]*>(.*?)</td>"),
                                  QRegularExpression::DotMatchesEverythingOption);
    for (auto r = row.globalMatch(m.captured(1)); r.hasNext();) {
        QStringList cells;
        for (auto c = cell.globalMatch(r.next().captured(1)); c.hasNext();)
            cells << cellText(c.next().captured(1));
        rows << cells;
    }
    return rows;
}

QString spanText(const QString& dom, const QString& id) {
    const QRegularExpression span(QStringLiteral("id=\"%1\"[^>]*>([^<]*)<").arg(id));
    return span.match(dom).captured(1).trimmed();
}

class ReportPageBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        if (chromium().isEmpty()) GTEST_SKIP() << "no Chromium (./test installs Debian's chromium)";
        ASSERT_TRUE(dir_.isValid());
        logs_ = kor::test::writeStationLogs(dir_.path());
        settings_ = dir_.filePath(QStringLiteral("KORupgrader.ini"));
    }
    QTemporaryDir dir_;
    kor::test::StationLogs logs_;
    QString settings_;
};

TEST_F(ReportPageBrowser, TheRenderedPageHoldsTheTextReportsNumbersAndShowsSomething) {
    const QString page = dir_.filePath(QStringLiteral("out/report.html"));
    QDir().mkpath(dir_.filePath(QStringLiteral("out")));
    const auto html =
        CliProcess(settings_, {QStringLiteral("report"), QStringLiteral("--html"), page, logs_.share})
            .finish(60000);
    ASSERT_EQ(html.status, 0) << html.err.toStdString();
    const auto text = CliProcess(settings_, {QStringLiteral("report"), logs_.share}).finish(60000);
    ASSERT_EQ(text.status, 0) << text.err.toStdString();

    // Nothing on the page points at a network: no script, style sheet, font or picture from elsewhere.
    QFile f(page);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString source = QString::fromUtf8(f.readAll());
    EXPECT_FALSE(
        source.contains(QRegularExpression(QStringLiteral("(src|href)\\s*=\\s*[\"']?\\s*(https?:|//|ftp:)"),
                                           QRegularExpression::CaseInsensitiveOption)));
    EXPECT_FALSE(source.contains(QRegularExpression(QStringLiteral("@import|url\\(\\s*['\"]?(https?:|//)"))));

    const QString dom = QString::fromUtf8(
        browse(dir_.filePath(QStringLiteral("profile")), page, {QStringLiteral("--dump-dom")}));
    ASSERT_FALSE(dom.isEmpty());

    // Per day and station: "day: DAY STATION: P PASS, F FAIL, E ERROR, A ABORTED, yield Y".
    const QRegularExpression dayLine(QStringLiteral(
        "^day: (\\S+) (.*): (\\d+) PASS, (\\d+) FAIL, (\\d+) ERROR, (\\d+) ABORTED, yield (\\S+)$"));
    QList<QStringList> expected;
    for (const QString& line : text.out.split(QLatin1Char('\n'))) {
        const auto m = dayLine.match(line);
        if (m.hasMatch())
            expected << QStringList{m.captured(1), m.captured(2), m.captured(3), m.captured(4),
                                    m.captured(5), m.captured(6), m.captured(7)};
    }
    ASSERT_FALSE(expected.isEmpty()) << text.out.toStdString();
    QList<QStringList> shown;
    for (const QStringList& row : tableRows(dom, QStringLiteral("stations"))) {
        ASSERT_EQ(row.size(), 8);
        shown << QStringList{row[0], row[1], row[2], row[3], row[4], row[5], row[7]};
    }
    EXPECT_EQ(shown, expected);

    // The failures, most frequent first: "failure: COUNT SHARE OPERATION: REASON".
    const QRegularExpression failureLine(QStringLiteral("^failure: (\\d+) (\\S+) (.*)$"));
    QStringList expectedFailures, shownFailures;
    for (const QString& line : text.out.split(QLatin1Char('\n'))) {
        const auto m = failureLine.match(line);
        if (m.hasMatch()) expectedFailures << m.captured(1) + QLatin1Char(' ') + m.captured(2);
    }
    for (const QStringList& row : tableRows(dom, QStringLiteral("failures")))
        shownFailures << row.value(3) + QLatin1Char(' ') + row.value(4);
    EXPECT_EQ(shownFailures, expectedFailures);
    EXPECT_FALSE(expectedFailures.isEmpty());

    // The totals and the first-pass yield.
    const QRegularExpression total(QStringLiteral("^total: .*yield (\\S+)$"),
                                   QRegularExpression::MultilineOption);
    EXPECT_EQ(spanText(dom, QStringLiteral("yield")), total.match(text.out).captured(1));
    const QRegularExpression firstPass(QStringLiteral("^first-pass: \\d+ of (\\d+) serials, yield (\\S+)$"),
                                       QRegularExpression::MultilineOption);
    EXPECT_EQ(spanText(dom, QStringLiteral("first-pass")), firstPass.match(text.out).captured(2));
    EXPECT_EQ(spanText(dom, QStringLiteral("serials")), firstPass.match(text.out).captured(1));
    // Three charts, each with its bars.
    EXPECT_EQ(dom.count(QStringLiteral("<svg")), 3);
    EXPECT_TRUE(dom.contains(QStringLiteral("class=\"bar-pass\"")));
    EXPECT_TRUE(dom.contains(QStringLiteral("class=\"pareto-bar\"")));
    EXPECT_TRUE(dom.contains(QStringLiteral("class=\"histogram-bar\"")));

    // The picture: a page that drew nothing is one colour.
    const QString png = dir_.filePath(QStringLiteral("page.png"));
    browse(dir_.filePath(QStringLiteral("profile")), page,
           {QStringLiteral("--screenshot=") + png, QStringLiteral("--window-size=1100,1800"),
            QStringLiteral("--hide-scrollbars")});
    QImage shot(png);
    ASSERT_FALSE(shot.isNull()) << "no screenshot at " << png.toStdString();
    QSet<QRgb> colours;
    qint64 dark = 0;
    for (int y = 0; y < shot.height(); y += 3)
        for (int x = 0; x < shot.width(); x += 3) {
            const QRgb c = shot.pixel(x, y);
            colours.insert(c);
            if (qGray(c) < 96) ++dark;
        }
    EXPECT_GT(colours.size(), 8);
    EXPECT_GT(dark, 500);
    if (const QByteArray keep = qgetenv("KOR_REPORT_SCREENSHOT"); !keep.isEmpty()) {
        QFile::remove(QString::fromLocal8Bit(keep));
        QFile::copy(png, QString::fromLocal8Bit(keep));
    }

    // Copied elsewhere (a USB stick, a share), the page reads the same.
    const QString moved = dir_.filePath(QStringLiteral("elsewhere/copy.html"));
    QDir().mkpath(dir_.filePath(QStringLiteral("elsewhere")));
    ASSERT_TRUE(QFile::copy(page, moved));
    QFile::remove(page);
    const QString movedDom = QString::fromUtf8(
        browse(dir_.filePath(QStringLiteral("profile")), moved, {QStringLiteral("--dump-dom")}));
    EXPECT_EQ(tableRows(movedDom, QStringLiteral("stations")), tableRows(dom, QStringLiteral("stations")));
}

} // namespace
