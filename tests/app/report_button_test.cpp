// The main window's report button: today's records of the station's run log become the report page in a
// folder of the tool's own, and the desktop is asked to open it.

#include "app/main_form.h"
#include "core/run_log.h"
#include "tests/app/shell_fixture.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>

namespace kor::test {
namespace {

class ReportButtonTest : public ShellTest {
protected:
    // One record of `at` in the station's run log (the default: beside the settings store).
    void record(const QDateTime& at, const QString& result, const QString& serial) {
        QFile log(RunLog::resolvePath(settings));
        const bool fresh = !log.exists();
        ASSERT_TRUE(log.open(QIODevice::Append));
        QStringList fields;
        for (const QString& c : runLogColumns()) {
            if (c == QLatin1String("started_at"))
                fields << at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODateWithMs);
            else if (c == QLatin1String("result"))
                fields << result;
            else if (c == QLatin1String("serial_number"))
                fields << serial;
            else if (c == QLatin1String("station"))
                fields << QStringLiteral("bench-7");
            else if (c == QLatin1String("duration_s"))
                fields << QStringLiteral("41.500");
            else if (c == QLatin1String("first_failure") && result != QLatin1String("PASS"))
                fields << QStringLiteral("eeprom-program: no acknowledgement of record 12");
            else
                fields << QString();
        }
        if (fresh) log.write(csvLine(runLogColumns()).toUtf8() + "\r\n");
        log.write(csvLine(fields).toUtf8() + "\r\n");
    }
};

// Writes three records, one of them three days old, then clicks the report button. Exactly one URL
// must reach the opener, and the page behind it must count only today's two records.
TEST_F(ReportButtonTest, WritesTodaysPageAndAsksTheDesktopToOpenIt) {
    const QDateTime now = QDateTime::currentDateTime();
    // Three days back always falls on another calendar date, so this record must stay off today's
    // page.
    record(now.addDays(-3), QStringLiteral("FAIL"), QStringLiteral("00000007")); // not today
    record(now, QStringLiteral("PASS"), QStringLiteral("00004711"));
    record(now, QStringLiteral("FAIL"), QStringLiteral("00004712"));
    MainForm main(ctx, {});
    main.load();
    QList<QUrl> asked;
    // The opener is replaced so that no real browser starts. Returning true reports the page as
    // opened, so no message should follow.
    main.setUrlOpener([&asked](const QUrl& url) {
        asked << url;
        return true;
    });
    QTest::mouseClick(main.CmdReport, Qt::LeftButton);

    ASSERT_EQ(asked.size(), 1);
    const QString page = asked.first().toLocalFile();
    // The page must lie directly in ReportPageFolder(), not in some folder below it.
    EXPECT_EQ(QFileInfo(page).absolutePath(), QFileInfo(ReportPageFolder()).absoluteFilePath());
    QFile f(page);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    // bench-7's row must count 1 PASS and 1 FAIL. The old FAIL record would make the count 2 if it
    // were taken in.
    EXPECT_TRUE(html.contains(QStringLiteral("<td class=\"station\">bench-7</td><td class=\"n pass\">1</td>"
                                             "<td class=\"n fail\">1</td>")))
        << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("00004712")));
    EXPECT_FALSE(html.contains(QStringLiteral("00000007"))); // another day's unit
    // A page that opened leaves the operator with no message.
    EXPECT_TRUE(op.shown.empty());
    QFile::remove(page);
}

// With an opener that reports failure, the handler is called directly and must show one message.
// That message names the page's folder and tells the operator to open the file by hand.
TEST_F(ReportButtonTest, ABrowserThatDoesNotOpenIsToldWithThePagesPath) {
    MainForm main(ctx, {});
    main.load();
    main.setUrlOpener([](const QUrl&) { return false; });
    main.CmdReport_Click();
    ASSERT_EQ(op.shown.size(), 1u);
    EXPECT_TRUE(op.shown[0].text.contains(ReportPageFolder())) << op.shown[0].text.toStdString();
    EXPECT_TRUE(op.shown[0].text.contains(QStringLiteral("Open that file in a browser")));
}

} // namespace
} // namespace kor::test
