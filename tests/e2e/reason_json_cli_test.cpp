// Under --json a script gets every line as an object: the reason of a failed step too, not only the
// summary.

#include "check_fixture.h"
#include "tests/support/cli_process.h"

#include "programming/srecord_writer.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace kor {
namespace {

// The simulator is told to refuse a record written to flash, and the run must report that refusal
// both on standard error and as exactly one JSON object on standard output, ahead of the final
// summary object.
TEST(ReasonJsonCli, TheReasonOfARefusedRecordIsAnObject) {
    QTemporaryDir dir;
    // The faults section aims the refusal at flash records and sets `record_nack` to 3, and the
    // reason object checked below must name "record 3".
    auto sim = test::SimProcess::fromText(
        QStringLiteral("[controller]\nthrottle = true\n[faults]\nrecord_target = flash\nrecord_nack = 3\n"));
    ASSERT_TRUE(sim->started()) << qPrintable(sim->error());
    // 256 bytes of 0x5A placed at 0x4000, framed by a header record and an end record, give a
    // small but well-formed S-record file to flash.
    QByteArray data(256, '\x5A');
    QByteArray text = SRecordWriter::header("app") + "\r\n";
    for (const auto& r : SRecordWriter::dataRecords(0x4000, data))
        text += r + "\r\n";
    text += SRecordWriter::end('9', 0) + "\r\n";
    const QString flash = dir.filePath(QStringLiteral("app.s19"));
    QFile f(flash);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();

    const test::CliResult r =
        test::CliProcess(test::boundStore(dir, sim->device()),
                         {"--json", "program", "--flash", flash, "--app-dir", dir.path()})
            .finish(90000);
    // A refused record makes the whole run fail, which shows as exit status 1.
    EXPECT_EQ(r.status, 1) << qPrintable(r.err);
    // Standard error keeps its "reason:" line; standard output holds the same reason as an object.
    const qsizetype at = r.err.indexOf(QLatin1String("reason: "));
    ASSERT_GE(at, 0) << qPrintable(r.err);
    int reasons = 0;
    QString last;
    // Each non-empty output line must parse as a JSON object on its own, so a single plain-text
    // line would fail the test here.
    for (const QString& line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8());
        ASSERT_TRUE(doc.isObject()) << qPrintable(line);
        const QJsonObject o = doc.object();
        if (o.value(QLatin1String("key")).toString() == QLatin1String("reason")) {
            ++reasons;
            EXPECT_TRUE(o.value(QLatin1String("value")).toString().contains(QLatin1String("record 3")))
                << qPrintable(line);
        }
        // `last` ends up holding the final output line, which lets the check after the loop
        // require the summary to come after the reason.
        last = line;
    }
    EXPECT_EQ(reasons, 1) << qPrintable(r.out);
    EXPECT_TRUE(last.startsWith(QLatin1String("{\"summary\":"))) << qPrintable(r.out);
}

} // namespace
} // namespace kor
