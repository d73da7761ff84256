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

// Writes a fixed S-record listing and returns its path: a header record named "app", data records
// for 96 bytes of 0x5A starting at address 0x4000, and an S9 end record, each line ending in CRLF.
// The file name is always app.s19, so a second call in the same directory overwrites it. EXPECT is
// used instead of ASSERT because gtest's ASSERT macros only work in functions that return void.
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

// Looks up a column's position in the run log's header list. The records read back below are
// indexed by this number, so the tests do not depend on the column order.
int column(const QString& name) {
    return int(runLogColumns().indexOf(name));
}

// Five kor-cli runs share one run log: a pass, an erase failure, a line cut mid-flash, a listing
// that is not S-records, and a usage error. Only the first four must leave a record.
TEST(ProductionCli, EveryProgramRunLeavesOneRecord) {
    QTemporaryDir dir;
    const QString listing = writeListing(dir);
    const QString log = dir.filePath(QStringLiteral("logs/runs.csv"));
    // Under a time zone with an offset, so that the record's start time shows it.
    auto run = [&](const QString& scenarioText) {
        // Each call gets its own simulator. finish() returns before the lambda does, so the
        // simulator stays alive for the whole run and is dropped afterwards.
        auto sim = test::SimProcess::fromText(scenarioText);
        EXPECT_TRUE(sim->started()) << qPrintable(sim->error());
        // The same s.ini is rebound to each new simulator's device. The refused and usage runs
        // below reuse that file directly, without a live simulator.
        return Cli(test::boundStore(dir, "s.ini", sim->device()),
                   {"--run-log", log, "program", "--flash", listing, "--run"}, {"TZ=Europe/Rome"})
            .finish(60000);
    };
    // Exit status 0 must become a PASS record (index 0 below).
    EXPECT_EQ(run(QStringLiteral("[bootloader]\n")).status, 0);
    // erase_result = vfp makes the controller refuse the erase. kor-cli exits 1, and the record is
    // FAIL (index 1).
    const Result failed = run(QStringLiteral("[bootloader]\nerase_result = vfp\n"));
    EXPECT_EQ(failed.status, 1) << qPrintable(failed.err);
    // The line goes away in the middle of the flash: the station's error, not the unit's.
    const Result cut =
        run(QStringLiteral("[faults]\nrecord_target = flash\ncut_after_records = 3\ncut = close\n"));
    // Status 2 marks a line failure. The record is ERROR (index 2), not FAIL.
    EXPECT_EQ(cut.status, 2) << qPrintable(cut.err);
    // A listing that is not S-records: refused before the line, with a record of its own.
    const QString bad = dir.filePath(QStringLiteral("bad.s19"));
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("S1040000AA51\r\nhello\r\n");
    }
    const Result refused =
        Cli(dir.filePath("s.ini"), {"--run-log", log, "program", "--flash", bad, "--run"}).finish(10000);
    // The bad listing is refused with status 64, yet it still leaves a record. The usage error on
    // the next line leaves none, which is why four records are expected.
    EXPECT_EQ(refused.status, 64) << qPrintable(refused.err);
    // A wrong command line is no run.
    EXPECT_EQ(Cli(dir.filePath("s.ini"), {"--run-log", log, "program", "--run"}).finish(10000).status, 64);

    // Records come back in run order: 0 pass, 1 erase failure, 2 cut line, 3 refused listing.
    const auto records = RunLog(log).records();
    ASSERT_EQ(records.size(), 4);
    // Every record has one field per column, even when most of its steps never ran.
    for (const QStringList& r : records)
        EXPECT_EQ(r.size(), runLogColumns().size());
    auto at = [&](int i, const char* name) { return records[i][column(QLatin1String(name))]; };
    // Exit statuses map to results this way: 0 gives PASS, 1 gives FAIL, and both 2 and 64 give
    // ERROR.
    EXPECT_EQ((QStringList{at(0, "result"), at(1, "result"), at(2, "result"), at(3, "result")}),
              (QStringList{"PASS", "FAIL", "ERROR", "ERROR"}));
    // The cut comes after three flash records, so the erase in run 2 had already passed.
    EXPECT_EQ((QStringList{at(0, "flash_erase"), at(1, "flash_erase"), at(2, "flash_erase")}),
              (QStringList{"PASS", "FAIL", "PASS"}));
    // A step that was asked for but not reached after a failure is SKIPPED, not empty.
    EXPECT_EQ(at(1, "flash_program"), QStringLiteral("SKIPPED"));
    EXPECT_EQ(at(1, "run"), QStringLiteral("FAIL"));
    EXPECT_EQ(at(1, "first_failure"), QStringLiteral("flash_erase: Vfp not present"));
    // The line failure is recorded against the step it interrupted, and its text leads
    // first_failure.
    EXPECT_EQ(at(2, "flash_program"), QStringLiteral("FAIL"));
    EXPECT_TRUE(
        at(2, "first_failure").startsWith(QLatin1String("flash_program: the line to the controller failed")))
        << qPrintable(at(2, "first_failure"));
    EXPECT_TRUE(
        at(3, "first_failure").startsWith(QStringLiteral("input: ") + bad + QStringLiteral(", line 2: ")))
        << qPrintable(at(3, "first_failure"));
    // The refused listing never reached the line, so even the first step is blank rather than
    // SKIPPED.
    EXPECT_EQ(at(3, "flash_erase"), QString()) << "nothing began";
    EXPECT_TRUE(at(0, "first_failure").isEmpty());
    EXPECT_EQ(at(0, "run"), QStringLiteral("PASS"));
    // No --eeprom was given, so the EEPROM steps are blank. Steps that were not requested differ
    // from steps that were skipped.
    EXPECT_TRUE(at(0, "eeprom_erase").isEmpty());
    EXPECT_EQ(at(0, "program_listing"), QFileInfo(listing).absoluteFilePath());
    // The record carries the listing's path and a hash of its content, so a unit can be traced to
    // the exact file.
    EXPECT_EQ(at(0, "program_sha256"), fileSha256(listing));
    EXPECT_EQ(at(0, "line_settings"), QStringLiteral("38400,N,8,1"));
    EXPECT_EQ(at(0, "com_port"), QStringLiteral("1"));
    EXPECT_EQ(at(0, "bootloader"), QStringLiteral("NEW Bootloader 1.4"));
    EXPECT_EQ(at(0, "tool_version"), QStringLiteral("1.1.9"));
    EXPECT_EQ(at(0, "customer"), QStringLiteral("3030")) << "no code stored or given: the standard profile";
    EXPECT_EQ(at(0, "device_type"), QString()) << "no type given";
    EXPECT_TRUE(at(0, "part_number").isEmpty() && at(0, "serial_number").isEmpty()) << "nothing was read";
    EXPECT_TRUE(at(0, "started_at").endsWith(QLatin1String("+01:00"))) << qPrintable(at(0, "started_at"));
    // The time spent on the line must be positive and cannot exceed the whole run's duration.
    EXPECT_GT(at(0, "line_s").toDouble(), 0.0);
    EXPECT_LE(at(0, "line_s").toDouble(), at(0, "duration_s").toDouble());
    EXPECT_TRUE(at(0, "adapter").isEmpty()) << "a pty has no adapter";
    // Today's counts for this station come from the same log. The two ERROR records count as not
    // finished.
    const RunCounts counts = RunLog(log).counts(stationName(), QDate::currentDate());
    EXPECT_EQ(counts.pass, 1);
    EXPECT_EQ(counts.fail, 1);
    EXPECT_EQ(counts.notFinished, 2);

    // The programming window of this station, with the same log as its setting, counts the same units.
    test::e2eApp();
    // A separate settings file points the programming window at the same run log.
    SettingsStore store(dir.filePath(QStringLiteral("window.ini")));
    store.set(kAppKORupgrader, kRunLogKey, log);
    Public pub;
    ScriptedOperator op;
    // The line factory only hands out scripted lines, so building the window opens no real port.
    Context ctx{pub, store, op, dir.path(), [] { return std::make_unique<test::ScriptedLine>(); }, {}};
    ProgramFormNEW window(ctx);
    // The window's label must show exactly the counts the CLI runs produced.
    EXPECT_EQ(window.LabelCounts->text(),
              QStringLiteral("Today at this station: 1 PASS, 1 FAIL, 2 not finished"));
    // Building the window with this log must record no message to the operator.
    EXPECT_TRUE(op.shown.empty());
}

// A regular file named not-a-folder stands where the log's directory would have to be created, so
// the log cannot be written.
TEST(ProductionCli, AnUnwritableLogWarnsAndChangesNothingElse) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    test::SimProcess sim(QStringLiteral("new-bootloader.ini"));
    ASSERT_TRUE(sim.started()) << qPrintable(sim.error());
    const QString log = dir.filePath(QStringLiteral("not-a-folder/runs.csv"));
    // --run-log is given here after the program options. No --run is given, so no run line is
    // expected.
    const Result r = Cli(test::boundStore(dir, "s.ini", sim.device()),
                         {"program", "--flash", writeListing(dir), "--run-log", log})
                         .finish(60000);
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    // Standard output is the same as with a working log. Only standard error carries the warning.
    EXPECT_EQ(r.out, QStringLiteral("check: PASS\nflash-erase: PASS\nflash-program: PASS\n"));
    // The warning names the log path and appears exactly once.
    EXPECT_EQ(r.err.count(QStringLiteral("kor-cli: run log ") + log + QStringLiteral(": ")), 1)
        << qPrintable(r.err);
}

// With --json, every stdout line must parse as a JSON object on its own.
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
        // ASSERT stops at the first line that is not JSON, before any field is read.
        ASSERT_EQ(e.error, QJsonParseError::NoError) << qPrintable(line);
        objects << doc.object();
    }
    // Four step objects, one per operation in order, and then a summary object.
    ASSERT_EQ(objects.size(), 5) << qPrintable(r.out);
    const QStringList keys{"check", "flash-erase", "flash-program", "run"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(objects[i].value("key").toString(), keys[i]);
        EXPECT_EQ(objects[i].value("value").toString(), QStringLiteral("PASS"));
    }
    // The summary repeats the action, the exit status and the overall result.
    const QJsonObject summary = objects[4].value("summary").toObject();
    EXPECT_EQ(summary.value("action").toString(), QStringLiteral("program"));
    EXPECT_EQ(summary.value("exit").toInt(-1), 0);
    EXPECT_EQ(summary.value("result").toString(), QStringLiteral("PASS"));
    EXPECT_GT(summary.value("duration_s").toDouble(), 0.0);

    // read-window's data travels as {"key":"data"}.
    const Result w = Cli(store, {"read-window", "503", "--json"}).finish(30000);
    // read-window 503 against this scenario may succeed or fail. The test only requires that the
    // summary's exit field matches the process status.
    const QStringList lines = w.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 1) << qPrintable(w.err);
    // The summary is the last line. A line that does not parse would give an empty object, and the
    // checks below would fail on it.
    const QJsonObject last =
        QJsonDocument::fromJson(lines.back().toUtf8()).object().value("summary").toObject();
    EXPECT_EQ(last.value("action").toString(), QStringLiteral("read-window"));
    EXPECT_EQ(last.value("exit").toInt(-1), w.status);
    // A data line is only checked when the read succeeded: then there is one data object followed
    // by the summary.
    if (w.status == 0) {
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(QJsonDocument::fromJson(lines[0].toUtf8()).object().value("key").toString(),
                  QStringLiteral("data"));
    }
}

} // namespace
} // namespace kor
