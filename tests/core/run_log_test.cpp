/*
 * Tests the CSV run log: the quoting and parsing helpers, the column order, per-station and
 * per-day PASS/FAIL counting, where the log file lives, file hashing, when a RunRecord counts as
 * passed, and start times written with their UTC offset. Most tests build records with record(),
 * write them with RunLog::append, and read them back through records() or counts(). Some first
 * write raw bytes into the file to make a cut-off last line, or a header with fewer columns. Each
 * test works in its own QTemporaryDir, and the concurrency test forks child processes that all
 * append to a new file in each round.
 */
#include "core/run_log.h"
#include "platform/settings_store.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kor;

namespace {

// Fills the fields every record needs. `flash` goes into both FlashErase and FlashProgram, so
// "PASS" gives a unit whose steps all passed, while "FAIL" or "SKIPPED" gives one that did not
// pass. `failure` sets firstFailure.
RunRecord record(const QString& station, const QDateTime& at, const QString& flash,
                 const QString& failure = {}) {
    RunRecord r;
    r.startedAt = at;
    r.durationSeconds = 12.5;
    r.toolVersion = QStringLiteral("1.1.9");
    r.station = station;
    r.comPort = QStringLiteral("1");
    r.devicePath = QStringLiteral("/dev/ttyS0");
    r.outcome(RunColumn::FlashErase) = flash;
    r.outcome(RunColumn::FlashProgram) = flash;
    r.firstFailure = failure;
    return r;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty bytes, so a missing log fails the comparison
    // instead of stopping the test.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(RunLogCsv, QuotesAsRfc4180AndReadsBack) {
    // The fields cover a comma, embedded quotes, an empty field and leading or trailing spaces.
    // Only those needing it are quoted, inner quotes are doubled, and an empty field is nothing
    // between two commas.
    const QStringList fields{QStringLiteral("plain"), QStringLiteral("a,b"), QStringLiteral("say \"hi\""),
                             QString(), QStringLiteral(" padded ")};
    const QString line = csvLine(fields);
    EXPECT_EQ(line, QStringLiteral("plain,\"a,b\",\"say \"\"hi\"\"\",,\" padded \""));
    // parseCsv counts a record only once its line end is there, so the CRLF is added before
    // parsing.
    const auto rows = parseCsv(line.toUtf8() + "\r\n");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0], fields);
}

TEST(RunLogCsv, ATornLastLineIsNoRecord) {
    // "e,\"f" ends inside an open quote and has no line end, so it is dropped and two rows remain.
    // Without its CRLF, even the plain "c,d" is not a record, which leaves one row.
    const auto rows = parseCsv("a,b\r\nc,d\r\ne,\"f");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1], (QStringList{QStringLiteral("c"), QStringLiteral("d")}));
    EXPECT_EQ(parseCsv("a,b\r\nc,d").size(), 1);
}

TEST(RunLog, HeaderOnceThenOneLinePerRunWithEveryColumn) {
    QTemporaryDir dir;
    // The "sub" folder does not exist yet; the asserts below show that append creates it.
    RunLog log(dir.filePath(QStringLiteral("sub/runs.csv")));
    const QDateTime at = QDateTime::currentDateTime();
    ASSERT_TRUE(log.append(record(QStringLiteral("bench1"), at, QStringLiteral("PASS"))));
    ASSERT_TRUE(log.append(record(QStringLiteral("bench1"), at, QStringLiteral("FAIL"),
                                  QStringLiteral("Flash program error, \"record 3\""))));
    const QByteArray text = readAll(log.path());
    // The header has 37 columns, with first_failure at position 28 and result right after it;
    // later tests rely on both positions.
    EXPECT_TRUE(text.startsWith(
        "started_at,duration_s,tool_version,station,com_port,device_path,customer,device_type,part_number,"
        "serial_number,bootloader,line_settings,program_listing,program_sha256,parameter_listing,"
        "parameter_sha256,hv_listing,hv_sha256,flash_erase,flash_program,eeprom_erase,eeprom_program,"
        "eeprom_verify,run,hv_flash_erase,hv_flash_program,hv_run,first_failure,result,line_s,adapter,"
        "slot,backup,recipe,recipe_sha256,operator,work_order\r\n"));
    // The second append must not write the header again.
    EXPECT_EQ(text.count("started_at"), 1);
    const auto rows = log.records();
    ASSERT_EQ(rows.size(), 2);
    for (const auto& row : rows)
        EXPECT_EQ(row.size(), runLogColumns().size());
    const int failure = int(runLogColumns().indexOf(QStringLiteral("first_failure")));
    EXPECT_EQ(rows[1][failure], QStringLiteral("Flash program error, \"record 3\""));
    // result directly follows first_failure; the second record's flash steps failed, so it reads
    // FAIL.
    EXPECT_EQ(rows[1][failure + 1], QStringLiteral("FAIL")) << "result";
    // The start time reads back equal to the milliseconds.
    EXPECT_EQ(QDateTime::fromString(rows[0][0], Qt::ISODateWithMs), at);
    EXPECT_TRUE(rows[0][0].contains(QLatin1Char('+')) || rows[0][0].contains(QLatin1Char('-')) ||
                rows[0][0].endsWith(QLatin1Char('Z')));
}

TEST(RunLog, CountsThisStationsUnitsOfOneDay) {
    QTemporaryDir dir;
    RunLog log(dir.filePath(QStringLiteral("runs.csv")));
    const QDateTime now = QDateTime::currentDateTime();
    // For bench1 today: PASS, FAIL, PASS and then the record with HvRun SKIPPED, which does not
    // pass. The bench2 record and yesterday's record are left out, so the counts are 2 pass and 2
    // fail.
    log.append(record(QStringLiteral("bench1"), now, QStringLiteral("PASS")));
    log.append(record(QStringLiteral("bench1"), now, QStringLiteral("FAIL"), QStringLiteral("x")));
    log.append(record(QStringLiteral("bench1"), now, QStringLiteral("PASS")));
    log.append(record(QStringLiteral("bench2"), now, QStringLiteral("PASS")));
    log.append(record(QStringLiteral("bench1"), now.addDays(-1), QStringLiteral("PASS")));
    RunRecord skipped = record(QStringLiteral("bench1"), now, QStringLiteral("PASS"));
    skipped.outcome(RunColumn::HvRun) = QStringLiteral("SKIPPED");
    log.append(skipped);
    // A record torn by a power cut is not counted.
    {
        QFile f(log.path());
        ASSERT_TRUE(f.open(QIODevice::Append));
        // Only the first 40 bytes of a whole record, with no line end, as a write cut short would
        // leave.
        f.write(csvLine(record(QStringLiteral("bench1"), now, QStringLiteral("PASS")).fields())
                    .toUtf8()
                    .left(40));
    }
    const RunCounts c = log.counts(QStringLiteral("bench1"), now.date());
    EXPECT_EQ(c.pass, 2);
    EXPECT_EQ(c.fail, 2);
}

TEST(RunLog, AnUnwritableLogSaysWhy) {
    QTemporaryDir dir;
    // A plain file named "file" stands where the log's folder would have to be, so the folder
    // cannot be made and append must fail with a reason in `error`.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    RunLog log(dir.filePath(QStringLiteral("file/runs.csv")));
    QString error;
    EXPECT_FALSE(log.append(record(QStringLiteral("b"), QDateTime::currentDateTime(), QStringLiteral("PASS")),
                            &error));
    EXPECT_FALSE(error.isEmpty());
}

// Only a regular file is a log: a FIFO (which would block the open for ever), a device or a folder is an
// unwritable log, said at once; reading the counts from one gives none, without blocking either.
TEST(RunLog, OnlyARegularFileIsALog) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.csv"));
    // Opening a FIFO for writing with no reader would block, so append must check the file type
    // before opening.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // A FIFO, a character device and a folder: three kinds of path that are not regular files.
    for (const QString& path : {fifo, QStringLiteral("/dev/null"), dir.path()}) {
        RunLog log(path);
        QString error;
        EXPECT_FALSE(log.append(
            record(QStringLiteral("b"), QDateTime::currentDateTime(), QStringLiteral("PASS")), &error))
            << path.toStdString();
        // All three give the same error text, word for word.
        EXPECT_EQ(error, QStringLiteral("not a regular file")) << path.toStdString();
        EXPECT_TRUE(log.records(&error).isEmpty());
        EXPECT_EQ(log.counts(QStringLiteral("b"), QDate::currentDate()).pass, 0);
    }
}

TEST(RunLog, PathFromOptionThenSettingThenDataFolder) {
    QTemporaryDir dir;
    SettingsStore settings(dir.filePath(QStringLiteral("s.ini")));
    // With nothing set, the log is runs.csv in the settings file's folder: dir/s.ini gives
    // dir/runs.csv.
    EXPECT_EQ(RunLog::resolvePath(settings), dir.filePath(QStringLiteral("runs.csv")));
    settings.set(kAppKORupgrader, kRunLogKey, QStringLiteral("/tmp/x/runs.csv"));
    EXPECT_EQ(RunLog::resolvePath(settings), QStringLiteral("/tmp/x/runs.csv"));
    // An explicit path given as an argument wins over both the setting and that default.
    EXPECT_EQ(RunLog::resolvePath(settings, QStringLiteral("/y.csv")), QStringLiteral("/y.csv"));
}

TEST(RunLog, Sha256OfAListing) {
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("a.s19")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Three bytes, "abc"; the expected value is the standard SHA-256 digest of them in lower-case
    // hex.
    f.write("abc");
    f.close();
    EXPECT_EQ(fileSha256(f.fileName()),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // A missing file gives an empty text, not a digest.
    EXPECT_TRUE(fileSha256(dir.filePath(QStringLiteral("missing"))).isEmpty());
}

// What makes a unit PASS: every operation asked for passed, at least one was asked for, and no failure
// message was kept; otherwise the first step that did not pass is named.
TEST(RunRecord, PassesOnlyWhenEveryStepAskedForPassed) {
    struct Case {
        std::vector<std::pair<RunColumn, QString>> outcomes;
        QString failure;
        QString notPassed;
        bool passed;
    };
    // The cases, in order: two passes; a FAIL named before the later SKIPPED, since only the first
    // step that did not pass is reported; a lone SKIPPED; nothing asked for at all; and every step
    // passed but a failure message kept, which fails with nothing named.
    const Case cases[] = {
        {{{RunColumn::FlashErase, "PASS"}, {RunColumn::Run, "PASS"}}, {}, {}, true},
        {{{RunColumn::FlashErase, "PASS"}, {RunColumn::FlashProgram, "FAIL"}, {RunColumn::Run, "SKIPPED"}},
         {},
         "flash_program: FAIL",
         false},
        {{{RunColumn::EepromVerify, "SKIPPED"}}, {}, "eeprom_verify: SKIPPED", false},
        {{}, {}, "nothing was done", false},
        {{{RunColumn::HvRun, "PASS"}}, "Vfp not present", {}, false},
    };
    for (const Case& c : cases) {
        RunRecord r;
        for (const auto& [column, outcome] : c.outcomes)
            r.outcome(column) = outcome;
        r.firstFailure = c.failure;
        // The step is reported as "column: OUTCOME", using the column's log name.
        EXPECT_EQ(r.firstStepNotPassed(), c.notPassed) << qPrintable(c.notPassed);
        EXPECT_EQ(r.passed(), c.passed) << qPrintable(c.notPassed);
    }
}

// An append after a torn last line ends that line first: both new records stand whole on lines of their
// own and are counted; the torn one is not.
TEST(RunLog, ATornLastLineIsNeverGluedToTheNextRecord) {
    QTemporaryDir dir;
    RunLog log(dir.filePath(QStringLiteral("runs.csv")));
    const QDateTime now = QDateTime::currentDateTime();
    ASSERT_TRUE(log.append(record(QStringLiteral("bench1"), now, QStringLiteral("PASS"))));
    {
        QFile f(log.path());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(csvLine(record(QStringLiteral("bench1"), now, QStringLiteral("PASS")).fields())
                    .toUtf8()
                    .left(60));
    }
    ASSERT_TRUE(log.append(record(QStringLiteral("bench1"), now, QStringLiteral("PASS"))));
    ASSERT_TRUE(
        log.append(record(QStringLiteral("bench1"), now, QStringLiteral("FAIL"), QStringLiteral("x"))));
    int whole = 0;
    for (const QStringList& row : log.records())
        whole += row.size() == runLogColumns().size() ? 1 : 0;
    // One record before the cut and two after it: 3 whole records, 2 pass and 1 fail.
    EXPECT_EQ(whole, 3);
    const RunCounts c = log.counts(QStringLiteral("bench1"), now.date());
    EXPECT_EQ(c.pass, 2);
    EXPECT_EQ(c.fail, 1);
}

// A log begun by the previous version (28 columns, no result): its header stays, its records keep being
// counted by their own field count, and a record of this version appended to it is counted too.
TEST(RunLog, ALogOfTheEarlierVersionKeepsCounting) {
    QTemporaryDir dir;
    RunLog log(dir.filePath(QStringLiteral("runs.csv")));
    const QDateTime now = QDateTime::currentDateTime();
    // The first 28 columns end at first_failure, so this header has no result column and these
    // records are judged by their outcomes.
    const QStringList oldColumns = runLogColumns().mid(0, 28);
    ASSERT_EQ(oldColumns.back(), QStringLiteral("first_failure"));
    {
        QFile f(log.path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(csvLine(oldColumns).toUtf8() + "\r\n");
        for (const char* flash : {"PASS", "FAIL"}) {
            QStringList fields =
                record(QStringLiteral("bench1"), now, QLatin1String(flash)).fields().mid(0, 28);
            fields[0] = now.toString(Qt::ISODateWithMs); // the earlier version wrote no offset
            f.write(csvLine(fields).toUtf8() + "\r\n");
        }
    }
    // Appending a full-width record to this file must keep its 28-column header rather than write
    // a new one.
    ASSERT_TRUE(log.append(record(QStringLiteral("bench1"), now, QStringLiteral("PASS"))));
    const QByteArray text = readAll(log.path());
    EXPECT_EQ(text.count("started_at"), 1) << "the header of the file stays";
    EXPECT_TRUE(text.startsWith(csvLine(oldColumns).toUtf8() + "\r\n"));
    const RunCounts c = log.counts(QStringLiteral("bench1"), now.date());
    // The two 28-field records count as PASS and FAIL by their outcomes, and the appended one as
    // PASS: 2 and 1.
    EXPECT_EQ(c.pass, 2);
    EXPECT_EQ(c.fail, 1);
}

TEST(RunLog, ResultsCountAsPassFailAndNotFinished) {
    QTemporaryDir dir;
    RunLog log(dir.filePath(QStringLiteral("runs.csv")));
    const QDateTime now = QDateTime::currentDateTime();
    for (RunResult result : {RunResult::Pass, RunResult::Fail, RunResult::Error, RunResult::Aborted}) {
        // Every outcome is SKIPPED, which alone would not pass, so the counts below come from the
        // result column.
        RunRecord r = record(QStringLiteral("bench1"), now, QStringLiteral("SKIPPED"));
        r.result = runResultWord(result);
        ASSERT_TRUE(log.append(r));
    }
    const RunCounts c = log.counts(QStringLiteral("bench1"), now.date());
    EXPECT_EQ(c.pass, 1);
    EXPECT_EQ(c.fail, 1);
    // ERROR and ABORTED are neither pass nor fail; both count as not finished.
    EXPECT_EQ(c.notFinished, 2);
}

TEST(RunLog, StartTimeCarriesItsOffset) {
    // An offset of 3600 seconds gives +01:00. Minus 16200 seconds gives -04:30. UTC is written
    // +00:00, not Z. Milliseconds always take three digits, as in .000 and .005.
    const QDateTime at(QDate(2026, 12, 13), QTime(10, 27, 14, 411), Qt::OffsetFromUTC, 3600);
    EXPECT_EQ(isoWithOffset(at), QStringLiteral("2026-12-13T10:27:14.411+01:00"));
    const QDateTime west(QDate(2026, 7, 1), QTime(8, 0, 0, 5), Qt::OffsetFromUTC, -(4 * 3600 + 30 * 60));
    EXPECT_EQ(isoWithOffset(west), QStringLiteral("2026-07-01T08:00:00.005-04:30"));
    EXPECT_EQ(isoWithOffset(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC)),
              QStringLiteral("2026-01-02T03:04:05.000+00:00"));
    const QDateTime local = QDateTime::currentDateTime();
    // A local time written with its offset reads back as the same instant.
    EXPECT_EQ(QDateTime::fromString(isoWithOffset(local), Qt::ISODateWithMs), local);
}

// A line end inside a text (a reason quoted from a message) never reaches the log raw: the record stays
// one line, its field read back with a backslash and "n" for each line end.
TEST(RunLog, ALineEndInAFieldIsWrittenAsBackslashN) {
    QTemporaryDir dir;
    RunLog log(dir.filePath(QStringLiteral("runs.csv")));
    const QDateTime now = QDateTime::currentDateTime();
    // One CRLF, one lone CR and one lone LF: each becomes one backslash-n, so a CRLF does not turn
    // into two.
    RunRecord r = record(QStringLiteral("bench1"), now, QStringLiteral("FAIL"),
                         QStringLiteral("flash_program: one\r\ntwo\rthree\nfour, \"quoted\""));
    ASSERT_TRUE(log.append(r));
    const QByteArray text = readAll(log.path());
    // The only line ends in the file are the header's and the record's.
    EXPECT_EQ(text.count('\n'), 2) << text.constData();
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0][runLogColumns().indexOf(QStringLiteral("first_failure"))],
              QStringLiteral("flash_program: one\\ntwo\\nthree\\nfour, \"quoted\""));
}

// A record torn inside a quoted field leaves an open quote at the end of its line: that line is skipped,
// and the records appended after it are read whole and counted.
TEST(RunLog, ALineTornInsideQuotesIsSkipped) {
    QTemporaryDir dir;
    RunLog log(dir.filePath(QStringLiteral("runs.csv")));
    const QDateTime now = QDateTime::currentDateTime();
    ASSERT_TRUE(
        log.append(record(QStringLiteral("bench1"), now, QStringLiteral("FAIL"), QStringLiteral("x"))));
    {
        QFile f(log.path());
        ASSERT_TRUE(f.open(QIODevice::Append));
        const QByteArray whole =
            csvLine(record(QStringLiteral("bench1"), now, QStringLiteral("PASS"), QStringLiteral("a, b"))
                        .fields())
                .toUtf8();
        // The cut keeps the opening quote, the "a" and the comma, so the file ends inside an open
        // quoted field with no line end.
        f.write(whole.left(whole.indexOf("\"a, ") + 3)); // torn just after the quote opened
    }
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(log.append(record(QStringLiteral("bench1"), now, QStringLiteral("PASS"))));
    const auto records = log.records();
    // Only the first FAIL record and the two later PASS records come back; the cut-off line gives
    // no record at all.
    ASSERT_EQ(records.size(), 3);
    for (const QStringList& row : records)
        EXPECT_EQ(row.size(), runLogColumns().size());
    const RunCounts c = log.counts(QStringLiteral("bench1"), now.date());
    EXPECT_EQ(c.pass, 2);
    EXPECT_EQ(c.fail, 1);
}

// Three processes making one log at the same moment: one header, every record whole.
TEST(RunLog, ProcessesMakingTheLogAtOnceWriteOneHeader) {
    // 200 rounds, each on a new file, so that each round races three processes to create the file
    // and write its header.
    constexpr int kRounds = 200;
    constexpr int kProcesses = 3;
    QTemporaryDir dir;
    const QDateTime now = QDateTime::currentDateTime();
    const RunRecord r = record(QStringLiteral("bench1"), now, QStringLiteral("PASS"));
    for (int round = 0; round < kRounds; ++round) {
        const QString path = dir.filePath(QStringLiteral("runs%1.csv").arg(round));
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        pid_t children[kProcesses];
        for (pid_t& child : children) {
            child = ::fork();
            // The child closes its copy of the pipe's write end; otherwise its read would never
            // see end-of-file when the parent closes its own.
            if (child == 0) {
                char byte;
                ::close(go[1]);
                // All three start together when the parent closes the pipe.
                [[maybe_unused]] const auto got = ::read(go[0], &byte, 1);
                ::_exit(RunLog(path).append(r) ? 0 : 1);
            }
        }
        ::close(go[0]);
        ::close(go[1]);
        // _exit ends each child with status 0 only if its append succeeded; a child that crashes
        // or exits non-zero fails the round.
        for (pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const QByteArray text = readAll(path);
        ASSERT_EQ(text.count("started_at"), 1) << "round " << round << "\n" << text.constData();
        // Three records per file means no record was lost or merged with another.
        ASSERT_EQ(RunLog(path).records().size(), kProcesses) << "round " << round;
    }
}

// The backup column stands after slot; a log begun before it keeps its header and its records, each
// counted by its own field count, and a record of this version appended to it carries its backup last.
TEST(RunLog, TheBackupColumnFollowsTheSlot) {
    QTemporaryDir dir;
    RunLog log(dir.filePath(QStringLiteral("runs.csv")));
    const QDateTime now = QDateTime::currentDateTime();
    const QStringList columns = runLogColumns();
    // backup must sit directly after slot; `before` is then every column up to and including slot.
    ASSERT_EQ(columns.indexOf(QStringLiteral("backup")), columns.indexOf(QStringLiteral("slot")) + 1);
    const QStringList before = columns.mid(0, columns.indexOf(QStringLiteral("backup")));
    {
        QFile f(log.path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(csvLine(before).toUtf8() + "\r\n");
        f.write(
            csvLine(
                record(QStringLiteral("bench1"), now, QStringLiteral("PASS")).fields().mid(0, before.size()))
                .toUtf8() +
            "\r\n");
    }
    RunRecord r = record(QStringLiteral("bench1"), now, QStringLiteral("PASS"));
    r.backup = QStringLiteral("00004711_20261213-070102.txt");
    ASSERT_TRUE(log.append(r));
    const auto records = log.records();
    ASSERT_EQ(records.size(), 2);
    // The older record keeps its own narrower field count instead of being widened.
    EXPECT_EQ(records[0].size(), before.size());
    // value() gives an empty text if the row were too short, so a short row fails the comparison
    // instead of reading out of range.
    EXPECT_EQ(records[1].value(int(runLogColumns().indexOf(QStringLiteral("backup")))), r.backup);
    // The older record counts by its outcomes and the appended one by its own, giving 2 passes.
    EXPECT_EQ(log.counts(QStringLiteral("bench1"), now.date()).pass, 2);
}
