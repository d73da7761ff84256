// The report of several stations' run logs and a pump's history, against three logs whose figures were
// worked out by hand (run_report_fixture.h); and the streaming reader against the whole-file one.

#include "core/run_log.h"
#include "core/run_report.h"
#include "tests/core/run_report_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kor {
namespace {

void expectCounts(const ResultCounts& c, qint64 pass, qint64 fail, qint64 error, qint64 aborted) {
    EXPECT_EQ(c.pass, pass);
    EXPECT_EQ(c.fail, fail);
    EXPECT_EQ(c.error, error);
    EXPECT_EQ(c.aborted, aborted);
}

struct RunReportTest : ::testing::Test {
    RunReport reportOf(const QStringList& logs, QDate from = {}, QDate to = {}) {
        RunReportBuilder builder(from, to);
        for (const QString& log : logs)
            EXPECT_TRUE(builder.addLog(log)) << qPrintable(log);
        return builder.report();
    }
    QTemporaryDir dir;
    test::StationLogs logs = test::writeStationLogs(dir.path());
};

TEST_F(RunReportTest, AFolderGivesEveryRunLogInIt) {
    QString error;
    EXPECT_EQ(runLogsIn(logs.share, &error), (QStringList{logs.a, logs.b, logs.c}));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(runLogsIn(logs.a, &error), QStringList{logs.a});
    EXPECT_TRUE(runLogsIn(dir.filePath(QStringLiteral("missing")), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(RunReportTest, CountsYieldsFailuresAndTimesOfThreeStations) {
    const RunReport r = reportOf({logs.a, logs.b, logs.c});

    ASSERT_EQ(r.logs.size(), 3);
    EXPECT_EQ(r.logs[0].records, 6); // the record of nothing is a record, not a unit
    EXPECT_EQ(r.logs[0].skipped, 0);
    EXPECT_EQ(r.logs[1].records, 6);
    EXPECT_EQ(r.logs[1].skipped, 2); // the torn line ended by the next append, the torn last line
    EXPECT_EQ(r.logs[2].records, 4);

    // Per day of started_at in its own offset: bench-b's 00:30+01:00 is the 13th (the 12th in UTC),
    // bench-c's 22:00-05:00 the 12th (the 13th in UTC).
    struct Day {
        const char* day;
        const char* station;
        qint64 pass, fail, error, aborted;
        double yield;
    };
    const Day days[] = {
        {"2026-12-12", "bench-a", 2, 2, 0, 0, 50.0},  {"2026-12-12", "bench-b", 1, 1, 0, 0, 50.0},
        {"2026-12-12", "bench-c", 1, 0, 0, 0, 100.0}, {"2026-12-13", "bench-a", 0, 0, 1, 0, 0.0},
        {"2026-12-13", "bench-b", 1, 1, 1, 1, 25.0},  {"2026-12-13", "bench-c", 1, 2, 0, 0, 100.0 / 3},
    };
    ASSERT_EQ(r.days.size(), int(std::size(days)));
    for (int i = 0; i < r.days.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.days[i].day, QLatin1String(days[i].day));
        EXPECT_EQ(r.days[i].station, QLatin1String(days[i].station));
        expectCounts(r.days[i].counts, days[i].pass, days[i].fail, days[i].error, days[i].aborted);
        EXPECT_DOUBLE_EQ(r.days[i].counts.yieldPercent(), days[i].yield);
    }
    expectCounts(r.total, 6, 6, 2, 1);
    EXPECT_DOUBLE_EQ(r.total.yieldPercent(), 40.0);

    // S1 A PASS, S2 A FAIL (then PASS), S3 ERROR, S4 PASS, SR FAIL (then recovered), S5 PASS, S6 FAIL,
    // S7 ERROR, S8 PASS; three units without a serial number.
    EXPECT_EQ(r.serials, 9);
    EXPECT_EQ(r.firstPassed, 4);
    EXPECT_EQ(r.noSerial, 3);
    EXPECT_DOUBLE_EQ(r.firstPassYieldPercent(), 400.0 / 9);

    // Eight non-PASS units with a first failure (the aborted slot has none).
    EXPECT_EQ(r.failureUnits, 8);
    struct Failure {
        const char* operation;
        const char* reason;
        qint64 count;
        double share;
    };
    const Failure failures[] = {
        {"flash_program", "record # (line #) refused: the bootloader answered \"...\"", 3, 37.5},
        {"check", "no answer on #", 2, 25.0},
        {"eeprom_verify", "parameter # mismatch: file=\"...\" controller=\"...\"", 2, 25.0},
        {"flash_erase", "the bootloader answered \"...\" after # tries", 1, 12.5},
    };
    ASSERT_EQ(r.failures.size(), int(std::size(failures)));
    for (int i = 0; i < r.failures.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.failures[i].kind.operation, QLatin1String(failures[i].operation));
        EXPECT_EQ(r.failures[i].kind.reason, QLatin1String(failures[i].reason));
        EXPECT_EQ(r.failures[i].count, failures[i].count);
        EXPECT_DOUBLE_EQ(r.failures[i].sharePercent, failures[i].share);
    }

    // GP300-A: 12, 30, 40 s (line 10, 25, 30); app.s19 + par.txt on two stations: 2, 4, 5, 8, 9, 10, 15,
    // 16, 18, 20, 22 s, line_s only where written: 0.5, 1, 2, 6, 7, 13, 14; app.s19 + other.txt: 11 (9).
    ASSERT_EQ(r.times.size(), 3);
    EXPECT_EQ(r.times[0].recipe, QStringLiteral("GP300-A"));
    EXPECT_EQ(r.times[0].units, 3);
    EXPECT_DOUBLE_EQ(r.times[0].durationMedian, 30.0);
    EXPECT_DOUBLE_EQ(r.times[0].durationP90, 38.0);
    EXPECT_DOUBLE_EQ(r.times[0].lineMedian, 25.0);
    EXPECT_DOUBLE_EQ(r.times[0].lineP90, 29.0);
    EXPECT_EQ(r.times[1].programListing, QStringLiteral("app.s19"));
    EXPECT_EQ(r.times[1].parameterListing, QStringLiteral("other.txt"));
    EXPECT_DOUBLE_EQ(r.times[1].durationMedian, 11.0);
    EXPECT_DOUBLE_EQ(r.times[1].lineP90, 9.0);
    EXPECT_EQ(r.times[2].programListing, QStringLiteral("app.s19"));
    EXPECT_EQ(r.times[2].parameterListing, QStringLiteral("par.txt"));
    EXPECT_EQ(r.times[2].units, 11);
    EXPECT_DOUBLE_EQ(r.times[2].durationMedian, 10.0);
    EXPECT_DOUBLE_EQ(r.times[2].durationP90, 20.0);
    EXPECT_EQ(r.times[2].lineUnits, 7);
    EXPECT_DOUBLE_EQ(r.times[2].lineMedian, 6.0);
    EXPECT_DOUBLE_EQ(r.times[2].lineP90, 13.4);
}

TEST_F(RunReportTest, APeriodTakesTheFirstUnitOfEachSerialWithinIt) {
    const QDate day(2026, 12, 13);
    const RunReport r = reportOf({logs.a, logs.b, logs.c}, day, day);
    expectCounts(r.total, 2, 3, 2, 1);
    ASSERT_EQ(r.days.size(), 3);
    // S3 ERROR, S7 ERROR, S5 PASS, S6 FAIL, SR PASS (its failure was the day before), S1 FAIL.
    EXPECT_EQ(r.serials, 6);
    EXPECT_EQ(r.firstPassed, 2);
    EXPECT_EQ(r.noSerial, 2);

    const RunReport before = reportOf({logs.a, logs.b, logs.c}, {}, QDate(2026, 12, 12));
    expectCounts(before.total, 4, 3, 0, 0);
}

TEST_F(RunReportTest, HistoryFollowsAPumpAcrossStations) {
    QStringList errors;
    const QList<HistoryUnit> units = unitHistory({logs.c, logs.b, logs.a}, QStringLiteral("SR"), &errors);
    EXPECT_TRUE(errors.isEmpty());
    ASSERT_EQ(units.size(), 2);
    EXPECT_EQ(units[0].station, QStringLiteral("bench-b"));
    EXPECT_EQ(units[0].result, QStringLiteral("FAIL"));
    EXPECT_EQ(units[0].line, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_TRUE(units[0].firstFailure.startsWith(QStringLiteral("flash_program: record 41")));
    EXPECT_TRUE(units[0].backup.isEmpty());
    EXPECT_EQ(units[1].station, QStringLiteral("bench-c"));
    EXPECT_EQ(units[1].result, QStringLiteral("PASS"));
    EXPECT_EQ(units[1].backup, logs.srBackup);
    EXPECT_TRUE(sharedSerialUnits(units).isEmpty());

    // The folder of the recovery's run; nothing of the failed unit is there.
    const QStringList backups{QFileInfo(logs.srBackup).absolutePath()};
    EXPECT_EQ(findUnitFolder(backups, QStringLiteral("SR"), units[1].startedAt, 40), logs.srFolder);
    EXPECT_TRUE(findUnitFolder(backups, QStringLiteral("SR"), units[0].startedAt, 8).isEmpty());
    EXPECT_TRUE(findUnitFolder(backups, QStringLiteral("S1"), units[1].startedAt, 40).isEmpty());
    // Named a few seconds into the run: still that unit's; named after its end: another's.
    QDir(logs.srFolder).removeRecursively();
    const QString later =
        QFileInfo(logs.srFolder).absolutePath() + QStringLiteral("/20261213-080039-bench-c");
    QDir().mkpath(later);
    EXPECT_EQ(findUnitFolder(backups, QStringLiteral("SR"), units[1].startedAt, 40), later);
    EXPECT_TRUE(findUnitFolder(backups, QStringLiteral("SR"), units[1].startedAt, 38).isEmpty());

    // A record of the oldest version: its result from its outcomes.
    const QList<HistoryUnit> s2 = unitHistory({logs.a}, QStringLiteral("S2"), &errors);
    ASSERT_EQ(s2.size(), 2);
    EXPECT_EQ(s2[0].result, QStringLiteral("FAIL"));
    EXPECT_EQ(s2[1].result, QStringLiteral("PASS"));
}

TEST(SharedSerial, UnitsAtOneTimeOnDifferentLinesAreTwoPumps) {
    auto unit = [](const char* station, const char* line, qint64 startMs, double seconds) {
        HistoryUnit u;
        u.station = QLatin1String(station);
        u.line = QLatin1String(line);
        u.startMs = startMs;
        u.durationSeconds = seconds;
        return u;
    };
    struct Case {
        const char* name;
        QList<HistoryUnit> units;
        QList<std::pair<int, int>> shared;
    };
    const Case cases[] = {
        {"overlap on two stations",
         {unit("a", "/dev/ttyUSB0", 0, 10), unit("b", "/dev/ttyUSB0", 5000, 10)},
         {{0, 1}}},
        {"two slots of one gang",
         {unit("a", "/dev/ttyUSB0 slot 1", 0, 10), unit("a", "/dev/ttyUSB1 slot 2", 0, 10)},
         {{0, 1}}},
        {"one after the other", {unit("a", "/dev/ttyUSB0", 0, 10), unit("b", "/dev/ttyUSB1", 10001, 10)}, {}},
        {"again on one line", {unit("a", "/dev/ttyUSB0", 0, 10), unit("a", "/dev/ttyUSB0", 5000, 10)}, {}},
        {"a long unit spans the next ones",
         {unit("a", "x", 0, 100), unit("a", "y", 10000, 1), unit("b", "z", 50000, 1)},
         {{0, 1}, {0, 2}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sharedSerialUnits(c.units), c.shared) << c.name;
}

TEST(FailureFolding, NumbersAndQuotedTextsMakeOneReason) {
    struct Case {
        const char* text;
        const char* operation;
        const char* reason;
    };
    const Case cases[] = {
        {"flash_program: record 40 (line 41) refused: the bootloader answered \"?\"", "flash_program",
         "record # (line #) refused: the bootloader answered \"...\""},
        {"check: no answer on COM3.", "check", "no answer on #."},
        {"input: /srv/app v1.4.s19, line 7: not an S-record", "input", "/srv/app #, line #: not an S-record"},
        {"run: the application did not answer", "run", "the application did not answer"},
        {"cut \"open quote 12", "", "cut \"open quote #"},
    };
    for (const Case& c : cases) {
        const FailureKind k = foldFailure(QLatin1String(c.text));
        EXPECT_EQ(k.operation, QLatin1String(c.operation)) << c.text;
        EXPECT_EQ(k.reason, QLatin1String(c.reason)) << c.text;
    }
}

TEST(Percentile, LinearBetweenRanks) {
    EXPECT_DOUBLE_EQ(percentileOfSorted({1, 2, 3, 4}, 0.5), 2.5);
    EXPECT_DOUBLE_EQ(percentileOfSorted({1, 2, 3, 4}, 0.9), 3.7);
    EXPECT_DOUBLE_EQ(percentileOfSorted({7}, 0.9), 7);
    EXPECT_DOUBLE_EQ(percentileOfSorted({}, 0.5), 0);
}

// The streaming reader gives what the whole-file reader gives, wherever a chunk ends: inside a quoted
// field, between the two quotes of an escaped one, between the CR and the LF of a line end.
TEST(RunLogReader, ReadsAsTheWholeFileReaderWhereverAChunkEnds) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("runs.csv"));
    const QStringList header = test::oldestRunLogHeader();
    QByteArray text = csvLine(header).toUtf8() + "\r\n";
    QStringList full;
    for (int i = 0; i < header.size(); ++i)
        full << QStringLiteral("v%1").arg(i);
    QStringList quoted = full;
    quoted[3] = QStringLiteral("a \"quoted\", with a comma");
    quoted[5] = QStringLiteral(" spaced ");
    quoted[7] = QStringLiteral("lone\rcr");
    quoted.last() = QStringLiteral("\"\"");
    text += csvLine(full).toUtf8() + "\r\n";
    text += csvLine(quoted).toUtf8() + "\n";
    QStringList loneCr = full;
    loneCr[2] = QStringLiteral("x\ry"); // unquoted: a CR alone is a character
    text += loneCr.join(QLatin1Char(',')).toUtf8() + "\r\n";
    text += "short,torn\r\n";
    // A line end inside a quoted field (the writer never puts one there): a write torn inside quotes,
    // its quotes unbalanced on both lines; neither is a record.
    QStringList broken = full;
    broken[3] = QStringLiteral("torn \"here\r\nand on");
    text += csvLine(broken).toUtf8() + "\r\n";
    text += csvLine(full).toUtf8() + "\r\n";
    text += csvLine(full.mid(0, 5)).toUtf8(); // torn last line
    ASSERT_TRUE(test::writeFile(path, text));

    QList<QStringList> expected = parseCsv(text);
    expected.removeFirst();
    expected.removeAt(3); // the short row
    for (const qsizetype chunk : {1, 2, 3, 7, 64, 1 << 20}) {
        RunLogReader reader(path, chunk);
        ASSERT_TRUE(reader.open()) << chunk;
        EXPECT_TRUE(reader.hasHeader());
        QList<QStringList> rows;
        while (reader.next()) {
            QStringList row;
            for (int i = 0; i < reader.fieldCount(); ++i)
                row << reader.text(i);
            rows << row;
        }
        EXPECT_EQ(rows, expected) << chunk;
        EXPECT_EQ(reader.records(), 4) << chunk;
        EXPECT_EQ(reader.skipped(), 4) << chunk; // the short row, the two halves of the broken one, the last
        EXPECT_EQ(reader.column(QStringLiteral("first_failure")), header.size() - 1);
        // Past the header: where the writer's layout has it.
        EXPECT_EQ(reader.column(QStringLiteral("result")), header.size());
        EXPECT_EQ(reader.column(QStringLiteral("no_such_column")), -1);
    }
    ASSERT_EQ(expected.size(), 4);
    EXPECT_EQ(expected[2].value(2), QStringLiteral("x\ry"));
    EXPECT_EQ(RunLog(path).records().size(), 5); // the whole-file reader keeps the short row for its caller
}

} // namespace
} // namespace kor
