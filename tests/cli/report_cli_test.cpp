// kor-cli report and history as a line manager runs them on a share of three stations' run logs
// (tests/core/run_report_fixture.h: the figures below were worked out by hand from its records).

#include "tests/core/run_report_fixture.h"
#include "tests/support/cli_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kor {
namespace {

// Each test gets a fresh temporary folder with the three stations' logs written into it; dir is
// declared before logs because the initializer of logs reads dir.path(), and members are built in
// declaration order.
struct ReportCli : ::testing::Test {
    test::CliResult run(const QStringList& args) {
        // The tool is pointed at a KORupgrader.ini inside this test's own folder, so runs never
        // share settings; 30000 is the limit handed to finish.
        return test::CliProcess(dir.filePath(QStringLiteral("KORupgrader.ini")), args).finish(30000);
    }
    // The objects of --json output, one per line.
    static QList<QJsonObject> objects(const QString& out) {
        // Empty lines are skipped; a line that does not parse adds a failure that shows the line,
        // and its empty object is still appended.
        QList<QJsonObject> all;
        for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << qPrintable(line);
            all << doc.object();
        }
        return all;
    }
    // Keeps the rows whose "table" field equals name, in output order; the final summary object
    // has no "table" field, so it never matches.
    static QList<QJsonObject> table(const QList<QJsonObject>& all, const char* name) {
        QList<QJsonObject> rows;
        for (const QJsonObject& o : all)
            if (o.value(QStringLiteral("table")).toString() == QLatin1String(name)) rows << o;
        return rows;
    }

    QTemporaryDir dir;
    test::StationLogs logs = test::writeStationLogs(dir.path());
};

TEST_F(ReportCli, PrintsTheTablesOfAShare) {
    const test::CliResult r = run({"report", logs.share});
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    // Worked figures: total units 6+6+2+1 = 15 and yield 6/15 = 40.0%; bench-b on the 13th is 1 of
    // 4 = 25.0%, and the aborted run counts as a unit; first-pass 4/9 = 44.4%. The failure shares
    // are over 3+2+2+1 = 8, the FAIL plus ERROR count, so 3/8 = 37.5%. Numbers in reasons become #
    // and quoted answers become "...", which lets runs that differ only in record number share a
    // row.
    const QString expected =
        QStringLiteral("log: %1: 6 records, 0 skipped\n"
                       "log: %2: 6 records, 2 skipped\n"
                       "log: %3: 4 records, 0 skipped\n")
            .arg(logs.a, logs.b, logs.c) +
        QStringLiteral(
            "day: 2026-12-12 bench-a: 2 PASS, 2 FAIL, 0 ERROR, 0 ABORTED, yield 50.0%\n"
            "day: 2026-12-12 bench-b: 1 PASS, 1 FAIL, 0 ERROR, 0 ABORTED, yield 50.0%\n"
            "day: 2026-12-12 bench-c: 1 PASS, 0 FAIL, 0 ERROR, 0 ABORTED, yield 100.0%\n"
            "day: 2026-12-13 bench-a: 0 PASS, 0 FAIL, 1 ERROR, 0 ABORTED, yield 0.0%\n"
            "day: 2026-12-13 bench-b: 1 PASS, 1 FAIL, 1 ERROR, 1 ABORTED, yield 25.0%\n"
            "day: 2026-12-13 bench-c: 1 PASS, 2 FAIL, 0 ERROR, 0 ABORTED, yield 33.3%\n"
            "total: 6 PASS, 6 FAIL, 2 ERROR, 1 ABORTED, yield 40.0%\n"
            "first-pass: 4 of 9 serials, yield 44.4%\n"
            "no serial read: 3 units\n"
            "failure: 3 37.5% flash_program: record # (line #) refused: the bootloader answered \"...\"\n"
            "failure: 2 25.0% check: no answer on #\n"
            "failure: 2 25.0% eeprom_verify: parameter # mismatch: file=\"...\" controller=\"...\"\n"
            "failure: 1 12.5% flash_erase: the bootloader answered \"...\" after # tries\n"
            "time: recipe GP300-A: 3 units, duration_s median 30.000 p90 38.000, line_s median 25.000 p90 "
            "29.000\n"
            "time: listings app.s19 + other.txt: 1 units, duration_s median 11.000 p90 11.000, line_s median "
            "9.000 p90 9.000\n"
            "time: listings app.s19 + par.txt: 11 units, duration_s median 10.000 p90 20.000, line_s median "
            "6.000 p90 13.400\n");
    // Comparing as std::string makes a mismatch print both texts in full.
    EXPECT_EQ(r.out.toStdString(), expected.toStdString());

    // The same logs named one by one, and a period.
    const test::CliResult day =
        run({"report", "--from", "2026-12-13", "--to=2026-12-13", logs.c, logs.a, logs.b});
    // The logs are named out of order, and both the "--from value" and "--to=value" forms are
    // used; the 13th alone gives 2 PASS, 3 FAIL, 2 ERROR and 1 ABORTED, which is 8 units and 2/8 =
    // 25.0%.
    EXPECT_EQ(day.status, 0) << qPrintable(day.err);
    EXPECT_TRUE(day.out.contains(QStringLiteral("total: 2 PASS, 3 FAIL, 2 ERROR, 1 ABORTED, yield 25.0%\n")));
    EXPECT_TRUE(day.out.contains(QStringLiteral("first-pass: 2 of 6 serials, yield 33.3%\n")));
    // No row of the 12th may leak past the period.
    EXPECT_FALSE(day.out.contains(QStringLiteral("2026-12-12")));
}

TEST_F(ReportCli, JsonRowsHoldTheSameFigures) {
    // --json is given before the action here; the history test puts it after the paths.
    const test::CliResult r = run({"--json", "report", logs.share});
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    const QList<QJsonObject> all = objects(r.out);
    ASSERT_FALSE(all.isEmpty());
    // Every object but the last must be a table row; the last one carries the summary with the
    // action and the exit status.
    for (const QJsonObject& o : all.mid(0, all.size() - 1))
        EXPECT_TRUE(o.contains(QStringLiteral("table")));
    const QJsonObject summary = all.last().value(QStringLiteral("summary")).toObject();
    EXPECT_EQ(summary.value(QStringLiteral("action")).toString(), QStringLiteral("report"));
    EXPECT_EQ(summary.value(QStringLiteral("exit")).toInt(), 0);

    const QList<QJsonObject> logRows = table(all, "log");
    ASSERT_EQ(logRows.size(), 3);
    // Log rows follow the order of the text output, so index 1 is station b's log, the one with 2
    // skipped records.
    EXPECT_EQ(logRows[1].value(QStringLiteral("path")).toString(), logs.b);
    EXPECT_EQ(logRows[1].value(QStringLiteral("skipped")).toInt(), 2);

    const QList<QJsonObject> days = table(all, "day");
    ASSERT_EQ(days.size(), 6);
    // Day rows keep the text order (day, then station), so index 4 is bench-b on the 13th.
    const QJsonObject b13 = days[4];
    EXPECT_EQ(b13.value(QStringLiteral("day")).toString(), QStringLiteral("2026-12-13"));
    EXPECT_EQ(b13.value(QStringLiteral("station")).toString(), QStringLiteral("bench-b"));
    EXPECT_EQ(b13.value(QStringLiteral("pass")).toInt(), 1);
    EXPECT_EQ(b13.value(QStringLiteral("fail")).toInt(), 1);
    EXPECT_EQ(b13.value(QStringLiteral("error")).toInt(), 1);
    EXPECT_EQ(b13.value(QStringLiteral("aborted")).toInt(), 1);
    EXPECT_EQ(b13.value(QStringLiteral("units")).toInt(), 4);
    EXPECT_DOUBLE_EQ(b13.value(QStringLiteral("yield_percent")).toDouble(), 25.0);
    // Exactly 33.3 rather than 1/3 as a percentage: the yield is rounded to one decimal before it
    // is written.
    EXPECT_DOUBLE_EQ(days[5].value(QStringLiteral("yield_percent")).toDouble(), 33.3);

    const QList<QJsonObject> total = table(all, "total");
    ASSERT_EQ(total.size(), 1);
    // 15 units means 6 PASS + 6 FAIL + 2 ERROR + 1 ABORTED.
    EXPECT_EQ(total[0].value(QStringLiteral("units")).toInt(), 15);
    EXPECT_DOUBLE_EQ(total[0].value(QStringLiteral("yield_percent")).toDouble(), 40.0);

    const QList<QJsonObject> first = table(all, "first_pass");
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0].value(QStringLiteral("serials")).toInt(), 9);
    EXPECT_EQ(first[0].value(QStringLiteral("first_pass")).toInt(), 4);
    EXPECT_DOUBLE_EQ(first[0].value(QStringLiteral("yield_percent")).toDouble(), 44.4);
    EXPECT_EQ(first[0].value(QStringLiteral("no_serial")).toInt(), 3);

    const QList<QJsonObject> failures = table(all, "failure");
    ASSERT_EQ(failures.size(), 4);
    EXPECT_EQ(failures[0].value(QStringLiteral("operation")).toString(), QStringLiteral("flash_program"));
    EXPECT_EQ(failures[0].value(QStringLiteral("reason")).toString(),
              QStringLiteral("record # (line #) refused: the bootloader answered \"...\""));
    EXPECT_EQ(failures[0].value(QStringLiteral("count")).toInt(), 3);
    // 3 of the 8 failures = 37.5%.
    EXPECT_DOUBLE_EQ(failures[0].value(QStringLiteral("share_percent")).toDouble(), 37.5);
    // The rarest reason comes last, matching the text order by count.
    EXPECT_EQ(failures[3].value(QStringLiteral("operation")).toString(), QStringLiteral("flash_erase"));

    const QList<QJsonObject> times = table(all, "time");
    ASSERT_EQ(times.size(), 3);
    EXPECT_EQ(times[0].value(QStringLiteral("recipe")).toString(), QStringLiteral("GP300-A"));
    EXPECT_DOUBLE_EQ(times[0].value(QStringLiteral("duration_p90_s")).toDouble(), 38.0);
    EXPECT_EQ(times[2].value(QStringLiteral("program_listing")).toString(), QStringLiteral("app.s19"));
    EXPECT_EQ(times[2].value(QStringLiteral("parameter_listing")).toString(), QStringLiteral("par.txt"));
    EXPECT_EQ(times[2].value(QStringLiteral("units")).toInt(), 11);
    EXPECT_DOUBLE_EQ(times[2].value(QStringLiteral("duration_median_s")).toDouble(), 10.0);
    // Only 7 of the 11 units carry a line time, so the line figures rest on fewer units than the
    // duration figures.
    EXPECT_EQ(times[2].value(QStringLiteral("line_units")).toInt(), 7);
    EXPECT_DOUBLE_EQ(times[2].value(QStringLiteral("line_p90_s")).toDouble(), 13.4);
}

TEST_F(ReportCli, HistoryOfAPumpFailedOnOneStationAndRecoveredOnAnother) {
    const test::CliResult r = run({"history", "SR", logs.share});
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    // A FAIL unit shows its first failure with its real numbers, not # as in the report; a PASS
    // unit shows its backup and unit folder. Each start time keeps the offset it was logged with.
    const QString expected =
        QStringLiteral(
            "unit: 2026-12-12T09:05:00.000+01:00 FAIL bench-b /dev/ttyUSB0\n"
            "first-failure: flash_program: record 41 (line 42) refused: the bootloader answered \"!\"\n"
            "log: %1\n"
            "unit: 2026-12-13T08:00:00.000-05:00 PASS bench-c /dev/ttyACM0\n"
            "backup: %2\n"
            "unit-folder: %3\n"
            "log: %4\n")
            .arg(logs.b, logs.srBackup, logs.srFolder, logs.c);
    EXPECT_EQ(r.out.toStdString(), expected.toStdString());

    // The logs are named one by one and --json comes last; the unit rows must hold the same two
    // runs as the text output.
    const test::CliResult json = run({"history", "SR", logs.a, logs.b, logs.c, "--json"});
    EXPECT_EQ(json.status, 0) << qPrintable(json.err);
    const QList<QJsonObject> units = table(objects(json.out), "unit");
    ASSERT_EQ(units.size(), 2);
    EXPECT_EQ(units[0].value(QStringLiteral("station")).toString(), QStringLiteral("bench-b"));
    EXPECT_EQ(units[0].value(QStringLiteral("result")).toString(), QStringLiteral("FAIL"));
    EXPECT_EQ(units[1].value(QStringLiteral("station")).toString(), QStringLiteral("bench-c"));
    EXPECT_EQ(units[1].value(QStringLiteral("backup")).toString(), logs.srBackup);
    EXPECT_EQ(units[1].value(QStringLiteral("unit_folder")).toString(), logs.srFolder);
}

TEST_F(ReportCli, HistorySaysWhenTwoPumpsCarryOneSerial) {
    const QStringList cur = runLogColumns();
    // Builds one data row with only the named columns filled in; the serial is "DUP" in both
    // files.
    auto unit = [&](const char* station, const char* device, const char* at) {
        return test::fixtureRow(cur, {{"started_at", QLatin1String(at)},
                                      {"duration_s", "20.000"},
                                      {"station", QLatin1String(station)},
                                      {"device_path", QLatin1String(device)},
                                      {"serial_number", "DUP"},
                                      {"result", "PASS"}});
    };
    const QString one = dir.filePath(QStringLiteral("one.csv"));
    const QString two = dir.filePath(QStringLiteral("two.csv"));
    // Each file is a header line, CR LF, then a single row.
    test::writeFile(one, csvLine(cur).toUtf8() + "\r\n" +
                             unit("bench-a", "/dev/ttyUSB0", "2026-12-13T10:00:00.000+01:00"));
    test::writeFile(two, csvLine(cur).toUtf8() + "\r\n" +
                             unit("bench-b", "/dev/ttyUSB3", "2026-12-13T09:00:10.000Z"));
    // 10:00:00+01:00 is 09:00:00Z, and the second run starts at 09:00:10Z; with duration_s 20 the
    // runs overlap by 10 s on different stations and devices. The status is still 0: the clash is
    // reported, not treated as an error.
    const test::CliResult r = run({"history", "DUP", one, two});
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.out.contains(QStringLiteral(
        "shared-serial: DUP on two pumps at once: 2026-12-13T10:00:00.000+01:00 bench-a /dev/ttyUSB0 and "
        "2026-12-13T09:00:10.000Z bench-b /dev/ttyUSB3\n")))
        << qPrintable(r.out);
}

// The table below shows 64 for bad arguments or paths, including one missing file among several,
// and 1 when a run log or serial is not found.
TEST_F(ReportCli, ExitStatuses) {
    const QString missing = dir.filePath(QStringLiteral("missing.csv"));
    struct Case {
        QStringList args;
        int status;
        const char* err; // part of standard error
    };
    const QList<Case> cases = {
        {{"report", "--from", "13.12.2026", logs.a}, 64, "--from needs a date YYYY-MM-DD"},
        {{"report", "--to"}, 64, "--to needs a date YYYY-MM-DD"},
        {{"report", "--from", "2026-12-13", "--to", "2026-12-12", logs.a}, 64, "is after --to"},
        {{"report", "--last-week", logs.a}, 64, "unexpected --last-week"},
        {{"report", logs.a, missing}, 64, "missing.csv: no such file or folder"},
        {{"report", "--run-log", missing}, 1, "no run log at"},
        {{"report", "--run-log", logs.b}, 0, ""},
        {{"history"}, 64, "usage"},
        {{"history", "NOPE", logs.share}, 1, "no unit with the serial number NOPE"},
        {{"history", "S1", missing}, 64, "no such file or folder"},
    };
    // An empty err expectation checks only the status, since every string contains the empty one.
    for (const Case& c : cases) {
        const test::CliResult r = run(c.args);
        EXPECT_EQ(r.status, c.status) << qPrintable(c.args.join(' ')) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.err)))
            << qPrintable(c.args.join(' ')) << qPrintable(r.err);
    }
}

} // namespace
} // namespace kor
