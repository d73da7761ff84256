// What a production line gets from kor-cli against a simulated pump: the run log's record of every unit,
// and JSON lines for line automation.

#include "check_fixture.h"
#include "tests/support/cli_process.h"

#include "core/context.h"
#include "core/run_log.h"
#include "programming/program_form_new.h"
#include "programming/srecord_writer.h"
#include "tests/support/scripted_line.h"

#include <QLabel>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace kor {
namespace {

using Cli = test::CliProcess;
using Result = test::CliResult;

QString writeListing(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("app.s19"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(SRecordWriter::header("app") + "\r\n");
    for (const auto& r : SRecordWriter::dataRecords(0x4000, QByteArray(96, '\x5A')))
        f.write(r + "\r\n");
    f.write(SRecordWriter::end('9', 0) + "\r\n");
    return path;
}

int column(const QString& name) {
    return int(runLogColumns().indexOf(name));
}

TEST(ProductionCli, EveryProgramRunLeavesOneRecord) {
    QTemporaryDir dir;
    const QString listing = writeListing(dir);
    const QString log = dir.filePath(QStringLiteral("logs/runs.csv"));
    auto run = [&](const QString& scenarioText) {
        auto sim = test::SimProcess::fromText(scenarioText);
        EXPECT_TRUE(sim->started()) << qPrintable(sim->error());
        return Cli(test::boundStore(dir, "s.ini", sim->device()),
                   {"--run-log", log, "program", "--flash", listing, "--run"})
            .finish(60000);
    };
    EXPECT_EQ(run(QStringLiteral("[bootloader]\n")).status, 0);
    const Result failed = run(QStringLiteral("[bootloader]\nerase_result = vfp\n"));
    EXPECT_EQ(failed.status, 1) << qPrintable(failed.err);
    EXPECT_EQ(run(QStringLiteral("[bootloader]\n")).status, 0);
    // A wrong command line is no run.
    EXPECT_EQ(Cli(dir.filePath("s.ini"), {"--run-log", log, "program", "--run"}).finish(10000).status, 64);

    const auto records = RunLog(log).records();
    ASSERT_EQ(records.size(), 3);
    const QStringList flashErase{records[0][column("flash_erase")], records[1][column("flash_erase")],
                                 records[2][column("flash_erase")]};
    EXPECT_EQ(flashErase, (QStringList{"PASS", "FAIL", "PASS"}));
    EXPECT_EQ(records[1][column("flash_program")], QStringLiteral("SKIPPED"));
    EXPECT_EQ(records[1][column("first_failure")], QStringLiteral("Vfp not present"));
    EXPECT_TRUE(records[0][column("first_failure")].isEmpty());
    EXPECT_EQ(records[0][column("run")], QStringLiteral("PASS"));
    EXPECT_TRUE(records[0][column("eeprom_erase")].isEmpty());
    EXPECT_EQ(records[0][column("program_listing")], QFileInfo(listing).absoluteFilePath());
    EXPECT_EQ(records[0][column("program_sha256")], fileSha256(listing));
    EXPECT_EQ(records[0][column("line_settings")], QStringLiteral("38400,N,8,1"));
    EXPECT_EQ(records[0][column("com_port")], QStringLiteral("1"));
    EXPECT_FALSE(records[0][column("bootloader")].isEmpty());
    EXPECT_EQ(records[0][column("tool_version")], QStringLiteral("1.1.9"));
    const RunCounts counts = RunLog(log).counts(stationName(), QDate::currentDate());
    EXPECT_EQ(counts.pass, 2);
    EXPECT_EQ(counts.fail, 1);

    // The programming window of this station, with the same log as its setting, counts the same units.
    test::e2eApp();
    SettingsStore store(dir.filePath(QStringLiteral("window.ini")));
    store.set(kAppKORupgrader, kRunLogKey, log);
    Public pub;
    ScriptedOperator op;
    Context ctx{pub, store, op, dir.path(), [] { return std::make_unique<test::ScriptedLine>(); }, {}};
    ProgramFormNEW window(ctx);
    EXPECT_EQ(window.LabelCounts->text(), QStringLiteral("Today at this station: 2 PASS, 1 FAIL"));
    EXPECT_TRUE(op.shown.empty());
}

TEST(ProductionCli, AnUnwritableLogWarnsAndChangesNothingElse) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    test::SimProcess sim(QStringLiteral("new-bootloader.ini"));
    ASSERT_TRUE(sim.started()) << qPrintable(sim.error());
    const QString log = dir.filePath(QStringLiteral("not-a-folder/runs.csv"));
    const Result r = Cli(test::boundStore(dir, "s.ini", sim.device()),
                         {"program", "--flash", writeListing(dir), "--run-log", log})
                         .finish(60000);
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, QStringLiteral("check: PASS\nflash-erase: PASS\nflash-program: PASS\n"));
    EXPECT_EQ(r.err.count(QStringLiteral("kor-cli: run log ") + log + QStringLiteral(": ")), 1)
        << qPrintable(r.err);
}

TEST(ProductionCli, JsonLinesForLineAutomation) {
    QTemporaryDir dir;
    test::SimProcess sim(QStringLiteral("new-bootloader.ini"));
    ASSERT_TRUE(sim.started()) << qPrintable(sim.error());
    const QString store = test::boundStore(dir, "s.ini", sim.device());
    const Result r = Cli(store, {"program", "--json", "--flash", writeListing(dir), "--run"}).finish(60000);
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    QList<QJsonObject> objects;
    for (const QString& line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QJsonParseError e;
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &e);
        ASSERT_EQ(e.error, QJsonParseError::NoError) << qPrintable(line);
        objects << doc.object();
    }
    ASSERT_EQ(objects.size(), 5) << qPrintable(r.out);
    const QStringList keys{"check", "flash-erase", "flash-program", "run"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(objects[i].value("key").toString(), keys[i]);
        EXPECT_EQ(objects[i].value("value").toString(), QStringLiteral("PASS"));
    }
    const QJsonObject summary = objects[4].value("summary").toObject();
    EXPECT_EQ(summary.value("action").toString(), QStringLiteral("program"));
    EXPECT_EQ(summary.value("exit").toInt(-1), 0);
    EXPECT_GT(summary.value("duration_s").toDouble(), 0.0);

    // read-window's data travels as {"key":"data"}.
    const Result w = Cli(store, {"read-window", "503", "--json"}).finish(30000);
    const QStringList lines = w.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 1) << qPrintable(w.err);
    const QJsonObject last =
        QJsonDocument::fromJson(lines.back().toUtf8()).object().value("summary").toObject();
    EXPECT_EQ(last.value("action").toString(), QStringLiteral("read-window"));
    EXPECT_EQ(last.value("exit").toInt(-1), w.status);
    if (w.status == 0) {
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(QJsonDocument::fromJson(lines[0].toUtf8()).object().value("key").toString(),
                  QStringLiteral("data"));
    }
}

} // namespace
} // namespace kor
