// kor-cli over several lines at once: one slot per simulated pump, each with its own line, files, output
// lines and run-log record, the slots running at the same time and none affecting another.

#include "check_fixture.h"
#include "tests/support/cli_process.h"

#include "core/run_log.h"
#include "platform/settings_store.h"
#include "programming/srecord_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <memory>
#include <vector>

namespace kor {
namespace {

using Cli = test::CliProcess;
using Result = test::CliResult;

const QByteArray kParameterListing = "512\r\n2,VREF,4096\r\n2,VE,250\r\n2,crc_fp,10\r\n4,HOURS,70000\r\n";

using test::listingData;
using test::writeFile;
using test::writeListing;

int column(const char* name) {
    return int(runLogColumns().indexOf(QLatin1String(name)));
}

using test::linesOf;

// The shipped application folder's data (config.cfg, read lists), beside the test's own files.
void copyShippedData(const QTemporaryDir& dir) {
    const QDir data = QFileInfo(test::korCliPath()).dir();
    for (const QString& f : data.entryList({QStringLiteral("config.cfg"), QStringLiteral("*.lst")}))
        ASSERT_TRUE(QFile::copy(data.filePath(f), dir.filePath(f))) << qPrintable(f);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

using Sims = std::vector<std::unique_ptr<test::SimProcess>>;

Sims startSims(const QStringList& scenarios) {
    Sims sims;
    for (const QString& s : scenarios) {
        sims.push_back(test::SimProcess::fromText(s));
        EXPECT_TRUE(sims.back()->started()) << qPrintable(sims.back()->error());
    }
    return sims;
}

QStringList deviceArgs(const Sims& sims) {
    QStringList args;
    for (const auto& s : sims)
        args << "--device" << s->device();
    return args;
}

const QString kThrottled = QStringLiteral("[controller]\nthrottle = true\n");
const QString kRefusesThirdRecord =
    QStringLiteral("[controller]\nthrottle = true\n[faults]\nrecord_target = flash\nrecord_nack = 3\n");

// Four pumps, the second refusing a flash record: three PASS, one FAIL, and everything a line needs to
// tell them apart.
TEST(GangCli, FourSlotsOneFailedTheOthersPass) {
    QTemporaryDir dir;
    Sims sims = startSims({kThrottled, kRefusesThirdRecord, kThrottled, kThrottled});
    ASSERT_FALSE(::testing::Test::HasFailure());
    const int bytes = 2048;
    const QString flash = writeListing(dir, "app.s19", bytes, 0x4000);
    const QString eeprom = writeFile(dir, "par.txt", kParameterListing);
    const QString log = dir.filePath(QStringLiteral("runs.csv"));
    const QString trace = dir.filePath(QStringLiteral("trace"));
    const Result r =
        Cli(dir.filePath(QStringLiteral("s.ini")),
            QStringList{"--run-log", log, "--trace", trace, "--app-dir", dir.path()} + deviceArgs(sims) +
                QStringList{"program", "--flash", flash, "--eeprom", eeprom, "--run"})
            .finish(120000);
    EXPECT_EQ(r.status, 1) << qPrintable(r.out) << qPrintable(r.err);

    // Every line of each slot is prefixed; a slot's lines are those of a single run.
    for (int k : {1, 3, 4})
        EXPECT_EQ(linesOf(r.out, QStringLiteral("slot %1: ").arg(k)),
                  QStringList({"check: PASS", "flash-erase: PASS", "flash-program: PASS",
                               "eeprom-erase: PASS", "eeprom-program: PASS", "run: PASS"}))
            << k << qPrintable(r.out);
    EXPECT_EQ(linesOf(r.out, QStringLiteral("slot 2: ")),
              QStringList({"check: PASS", "flash-erase: PASS", "flash-program: FAIL", "eeprom-erase: SKIPPED",
                           "eeprom-program: SKIPPED", "run: FAIL"}))
        << qPrintable(r.out);
    for (const QString& line : r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        EXPECT_TRUE(line.startsWith(QLatin1String("slot "))) << qPrintable(line);
    EXPECT_TRUE(r.err.contains(QLatin1String("slot 2: reason: "))) << qPrintable(r.err);

    const QStringList results = linesOf(r.out, QStringLiteral("slot-result: "));
    ASSERT_EQ(results.size(), 4) << qPrintable(r.out);
    for (int k = 1; k <= 4; ++k) {
        const QStringList f = results[k - 1].split(QLatin1Char(' '));
        ASSERT_EQ(f.size(), 5) << qPrintable(results[k - 1]);
        EXPECT_EQ(f[0], QString::number(k));
        EXPECT_EQ(f[1], sims[size_t(k - 1)]->device());
        EXPECT_EQ(f[2], k == 2 ? QStringLiteral("FAIL") : QStringLiteral("PASS"));
        EXPECT_EQ(f[3], QString()); // nothing read: no serial number
        EXPECT_GT(f[4].toDouble(), 0.0);
    }
    EXPECT_TRUE(r.out.endsWith(QLatin1String("gang: 3 PASS, 1 FAIL, 0 ERROR, 0 ABORTED\n")))
        << qPrintable(r.out);

    // One record per slot, each whole, with its slot.
    const auto records = RunLog(log).records();
    ASSERT_EQ(records.size(), 4);
    QStringList slotsSeen;
    for (const QStringList& rec : records) {
        ASSERT_EQ(rec.size(), runLogColumns().size());
        const QString slot = rec[column("slot")];
        slotsSeen << slot;
        EXPECT_EQ(rec[column("result")], slot == QLatin1String("2") ? "FAIL" : "PASS");
        EXPECT_EQ(rec[column("device_path")], sims[size_t(slot.toInt() - 1)]->device());
    }
    slotsSeen.sort();
    EXPECT_EQ(slotsSeen, QStringList({"1", "2", "3", "4"}));

    // A trace per slot; the temporary images are gone.
    for (int k = 1; k <= 4; ++k)
        EXPECT_GT(QFileInfo(trace + QStringLiteral(".slot%1").arg(k)).size(), 0) << k;
    EXPECT_FALSE(QFileInfo::exists(trace));
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("tmp*.s19")}), QStringList());

    // Each pump as a single run leaves it; the failed one's EEPROM untouched. The slots ran at once: each
    // pump's first byte came before every pump's last.
    qint64 latestFirst = 0, earliestLast = std::numeric_limits<qint64>::max();
    for (int k = 1; k <= 4; ++k) {
        const test::SimMemory m = sims[size_t(k - 1)]->stop();
        latestFirst = std::max(latestFirst, m.state.value("first_byte_at").toLongLong());
        earliestLast = std::min(earliestLast, m.state.value("last_byte_at").toLongLong());
        if (k == 2) {
            EXPECT_EQ(m.state.value("eeprom_erases"), QStringLiteral("0"));
            EXPECT_EQ(m.state.value("app_starts"), QStringLiteral("0"));
            continue;
        }
        EXPECT_EQ(test::SimMemory::bytes(m.flash, 0x4000, bytes), listingData(bytes)) << k;
        const QByteArray image = test::eepromImageOf(kParameterListing);
        EXPECT_EQ(test::SimMemory::bytes(m.eeprom, 0x200, int(image.size())).toHex(), image.toHex()) << k;
        EXPECT_EQ(m.state.value("app_starts"), QStringLiteral("1")) << k;
    }
    EXPECT_LT(latestFirst, earliestLast);
}

// Inputs are checked once, before any slot: a refusal sends nothing to any pump.
TEST(GangCli, RefusedInputsOrCommandLineSendNothing) {
    QTemporaryDir dir;
    copyShippedData(dir);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    Sims sims = startSims({kThrottled, kThrottled});
    ASSERT_FALSE(::testing::Test::HasFailure());
    const QString bad = writeFile(dir, "bad.s19", "S1040000AA51\r\nhello\r\n");
    const QString good = writeListing(dir, "app.s19", 64, 0x4000);
    const QString eeprom = writeFile(dir, "par.txt", kParameterListing);
    const QString backup = writeFile(dir, "backup.txt", "customer: 3030\n");
    const QStringList devices = deviceArgs(sims);
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {devices + QStringList{"program", "--flash", bad}, "bad.s19, line 2"},
        {devices + QStringList{"program", "--eeprom", eeprom, "--vref", "x"}, "VREF"},
        {devices + QStringList{"read-window", "120"}, "takes one line"},
        {devices + QStringList{"--calibration-from", backup, "program", "--eeprom", eeprom}, "one pump"},
        {devices + QStringList{"--keep-calibration", "--save-listing", dir.filePath("x.txt"), "program",
                               "--eeprom", eeprom},
         "one file"},
        {QStringList{"--device", sims[0]->device(), "--device", sims[0]->device(), "program", "--flash",
                     good},
         "repeats"},
        {devices + QStringList{"--app-dir", dir.path(), "--device-type", "nothing like it", "read"},
         "not one of"},
    };
    for (const auto& c : cases) {
        const Result r = Cli(dir.filePath(QStringLiteral("s.ini")), c.args).finish(30000);
        EXPECT_EQ(r.status, 64) << qPrintable(c.args.join(' ')) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << qPrintable(r.err);
        EXPECT_FALSE(r.out.contains(QLatin1String("slot-result"))) << qPrintable(r.out);
    }
    for (auto& s : sims)
        EXPECT_EQ(s->stop().state.value("bytes_received"), QStringLiteral("0"));
}

// One pump stops answering in the middle of its flash (SIGSTOP): that slot ends in ERROR within the
// line's bounds, the three others PASS.
TEST(GangCli, AStalledPumpIsAnErrorOfItsSlotAlone) {
    QTemporaryDir dir;
    Sims sims = startSims({kThrottled, kThrottled, kThrottled, kThrottled});
    ASSERT_FALSE(::testing::Test::HasFailure());
    // About 8 s of records on a throttled line.
    const QString flash = writeListing(dir, "app.s19", 12 * 1024, 0x4000);
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("KOR_TRACE"));
    env.insert(QStringLiteral("KOR_SETTINGS"), dir.filePath(QStringLiteral("s.ini")));
    cli.setProcessEnvironment(env);
    cli.start(test::korCliPath(), QStringList{"--run-log", dir.filePath(QStringLiteral("runs.csv"))} +
                                      deviceArgs(sims) + QStringList{"program", "--flash", flash, "--run"});
    ASSERT_TRUE(cli.waitForStarted(5000));
    // Stopped once its flash is well under way.
    QThread::msleep(4000);
    ::kill(sims[2]->pid(), SIGSTOP);
    ASSERT_TRUE(cli.waitForFinished(90000));
    ::kill(sims[2]->pid(), SIGCONT);
    const QString out = QString::fromLatin1(cli.readAllStandardOutput());
    const QString err = QString::fromLatin1(cli.readAllStandardError());
    EXPECT_EQ(cli.exitCode(), 2) << qPrintable(out) << qPrintable(err);
    const QStringList results = linesOf(out, QStringLiteral("slot-result: "));
    ASSERT_EQ(results.size(), 4) << qPrintable(out);
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(results[k - 1].section(QLatin1Char(' '), 2, 2), k == 3 ? "ERROR" : "PASS")
            << qPrintable(results[k - 1]) << qPrintable(err);
    EXPECT_TRUE(out.endsWith(QLatin1String("gang: 3 PASS, 0 FAIL, 1 ERROR, 0 ABORTED\n"))) << qPrintable(out);
    EXPECT_EQ(linesOf(out, QStringLiteral("slot 1: ")).value(2), QStringLiteral("flash-program: PASS"));
}

// Two lines that are one device (two COM numbers bound to it, a link and the device) are refused before
// any byte; a relative --device is taken from the current folder; PATH in slot-result stays one field
// when it holds a blank.
TEST(GangCli, LinesAreResolvedToTheirDevices) {
    QTemporaryDir dir;
    Sims sims = startSims({kThrottled, kThrottled});
    ASSERT_FALSE(::testing::Test::HasFailure());
    const QString settings = dir.filePath(QStringLiteral("s.ini"));
    {
        SettingsStore s(settings);
        s.setValue(kAppKORupgrader, kSectionPorts, QStringLiteral("COM1"), sims[0]->device());
        s.setValue(kAppKORupgrader, kSectionPorts, QStringLiteral("COM2"), sims[0]->device());
    }
    QDir(dir.path()).mkpath(QStringLiteral("sub dir"));
    const QString link = dir.filePath(QStringLiteral("sub dir/tty"));
    ASSERT_TRUE(QFile::link(sims[0]->device(), link));
    const QStringList refused[] = {
        {"--port", "1,2", "check"},
        {"--port", "1", "--port", "2", "check"},
        {"--device", sims[0]->device(), "--device", link, "check"},
    };
    for (const QStringList& args : refused) {
        const Result r = Cli(settings, args).finish(30000);
        EXPECT_EQ(r.status, 64) << qPrintable(args.join(' ')) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(QLatin1String("slot 2 repeats the line of slot 1"))) << qPrintable(r.err);
    }
    EXPECT_EQ(sims[0]->stop().state.value("bytes_received"), QStringLiteral("0"));

    // From the folder above "sub dir": the relative path is that link, not /dev/sub dir/tty.
    auto again = test::SimProcess::fromText(kThrottled);
    ASSERT_TRUE(again->started());
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(again->device(), link));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const Result r =
        Cli(settings, {"--device", "sub dir/tty", "--device", sims[1]->device(), "check"}).finish(60000);
    QDir::setCurrent(before);
    EXPECT_EQ(r.status, 0) << qPrintable(r.out) << qPrintable(r.err);
    const QStringList results = linesOf(r.out, QStringLiteral("slot-result: "));
    ASSERT_EQ(results.size(), 2) << qPrintable(r.out);
    EXPECT_TRUE(results[0].startsWith(QStringLiteral("1 \"%1\" PASS  ").arg(link))) << qPrintable(results[0]);
}

// KOR_TRACE=F with a gang writes F.slotK for each slot and no F; "--trace -" puts each slot's trace lines
// on standard error with the slot in front.
TEST(GangCli, TracesArePerSlot) {
    QTemporaryDir dir;
    Sims sims = startSims({kThrottled, kThrottled});
    ASSERT_FALSE(::testing::Test::HasFailure());
    const QString trace = dir.filePath(QStringLiteral("F"));
    const Result viaEnv = Cli(dir.filePath(QStringLiteral("s.ini")), deviceArgs(sims) + QStringList{"check"},
                              {QStringLiteral("KOR_TRACE=") + trace})
                              .finish(60000);
    EXPECT_EQ(viaEnv.status, 0) << qPrintable(viaEnv.err);
    EXPECT_FALSE(QFileInfo::exists(trace));
    for (int k = 1; k <= 2; ++k)
        EXPECT_GT(QFileInfo(trace + QStringLiteral(".slot%1").arg(k)).size(), 0) << k;

    const Result toStderr = Cli(dir.filePath(QStringLiteral("s.ini")),
                                QStringList{"--trace", "-"} + deviceArgs(sims) + QStringList{"check"})
                                .finish(60000);
    EXPECT_EQ(toStderr.status, 0) << qPrintable(toStderr.err);
    int traced[3] = {0, 0, 0};
    for (const QString& line : toStderr.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        EXPECT_TRUE(line.startsWith(QLatin1String("slot 1: ")) || line.startsWith(QLatin1String("slot 2: ")))
            << qPrintable(line);
        if (line.contains(QLatin1String("ms > ")) || line.contains(QLatin1String("ms < ")))
            ++traced[line.mid(5, 1).toInt()];
    }
    EXPECT_GT(traced[1], 0) << qPrintable(toStderr.err);
    EXPECT_GT(traced[2], 0) << qPrintable(toStderr.err);
}

// Every unit that reached the tool has its record: a refused device type under --keep-calibration, a
// refused listing in a gang (one per slot), an application folder another tool holds. A slot's record of
// a refusal names the listings as the record of the same refusal on one line does.
TEST(GangCli, EveryRefusedUnitHasItsRecord) {
    QTemporaryDir dir;
    copyShippedData(dir);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    Sims sims = startSims({kThrottled, kThrottled});
    ASSERT_FALSE(::testing::Test::HasFailure());
    const QString eeprom = writeFile(dir, "par.txt", kParameterListing);
    const QString bad = writeFile(dir, "bad.s19", "S1040000AA51\r\nhello\r\n");
    const QString settings = dir.filePath(QStringLiteral("s.ini"));
    const QStringList keepCalibrationOfAStrangeType{"--device-type", "nothing like it", "--keep-calibration",
                                                    "program",       "--eeprom",        eeprom};
    const QStringList refusedFlash{"program", "--flash", bad, "--eeprom", eeprom};
    const QStringList one{"--device", sims[0]->device()};
    const struct {
        const char* what;
        QStringList args;
        int status;
        QStringList slotsRecorded;
        const char* failure;
        QStringList alone; // the same refusal on one line, whose record's listing columns each slot's match
        const char* named; // a listing column the record fills
    } cases[] = {
        {"a device type not in config.cfg under --keep-calibration",
         one + keepCalibrationOfAStrangeType,
         64,
         {""},
         "input: the device type",
         {},
         "parameter_listing"},
        {"a device type not in config.cfg under --keep-calibration in a gang of two",
         deviceArgs(sims) + keepCalibrationOfAStrangeType, 64, QStringList{"1", "2"},
         "input: the device type", one + keepCalibrationOfAStrangeType, "parameter_listing"},
        {"a refused listing in a gang of two", deviceArgs(sims) + refusedFlash, 64, QStringList{"1", "2"},
         "input: ", one + refusedFlash, nullptr},
    };
    const QStringList listingColumns{"program_listing",  "program_sha256", "parameter_listing",
                                     "parameter_sha256", "hv_listing",     "hv_sha256"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString log = dir.filePath(QStringLiteral("runs.csv"));
        QFile::remove(log);
        const Result r =
            Cli(settings, QStringList{"--run-log", log, "--app-dir", dir.path()} + c.args).finish(60000);
        EXPECT_EQ(r.status, c.status) << qPrintable(r.err);
        const auto records = RunLog(log).records();
        ASSERT_EQ(records.size(), c.slotsRecorded.size());
        QList<QStringList> alone;
        if (!c.alone.isEmpty()) {
            const QString aloneLog = dir.filePath(QStringLiteral("alone.csv"));
            QFile::remove(aloneLog);
            Cli(settings, QStringList{"--run-log", aloneLog, "--app-dir", dir.path()} + c.alone)
                .finish(60000);
            alone = RunLog(aloneLog).records();
            ASSERT_EQ(alone.size(), 1);
        }
        QStringList seen;
        for (const QStringList& rec : records) {
            seen << rec[column("slot")];
            EXPECT_TRUE(rec[column("first_failure")].startsWith(QLatin1String(c.failure)))
                << qPrintable(rec[column("first_failure")]);
            EXPECT_EQ(rec[column("result")], QStringLiteral("ERROR"));
            if (c.named) {
                EXPECT_NE(rec[column(c.named)], QString()) << c.named;
            }
            if (alone.isEmpty()) continue;
            for (const QString& name : listingColumns)
                EXPECT_EQ(rec[column(qPrintable(name))], alone[0][column(qPrintable(name))])
                    << qPrintable(name);
        }
        seen.sort();
        EXPECT_EQ(seen, c.slotsRecorded);
    }
    // The application folder held by another tool (its lock taken by this test).
    QLockFile held(dir.filePath(QStringLiteral("tmp.s19.lock")));
    ASSERT_TRUE(held.tryLock(0));
    const QString log = dir.filePath(QStringLiteral("held.csv"));
    const Result r = Cli(settings, {"--run-log", log, "--app-dir", dir.path(), "--device", sims[0]->device(),
                                    "program", "--eeprom", eeprom})
                         .finish(60000);
    EXPECT_EQ(r.status, 1) << qPrintable(r.err);
    const auto records = RunLog(log).records();
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records[0][column("first_failure")].startsWith(QLatin1String("folder: ")))
        << qPrintable(records[0][column("first_failure")]);
    for (auto& sim : sims)
        EXPECT_EQ(sim->stop().state.value("bytes_received"), QStringLiteral("0"));
}

// Under --json the slot is a field of every object, never part of its key.
TEST(GangCli, JsonObjectsCarryTheirSlot) {
    QTemporaryDir dir;
    Sims sims = startSims({kThrottled, kThrottled});
    ASSERT_FALSE(::testing::Test::HasFailure());
    const Result r = Cli(dir.filePath(QStringLiteral("s.ini")),
                         QStringList{"--json"} + deviceArgs(sims) + QStringList{"check"})
                         .finish(60000);
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    int checks = 0;
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        ASSERT_FALSE(o.isEmpty()) << qPrintable(line);
        if (o.contains(QLatin1String("summary"))) continue;
        const QString key = o.value(QLatin1String("key")).toString();
        EXPECT_FALSE(key.startsWith(QLatin1String("slot "))) << qPrintable(line);
        if (key == QLatin1String("gang")) continue;
        EXPECT_TRUE(o.contains(QLatin1String("slot"))) << qPrintable(line);
        if (key == QLatin1String("bootloader")) ++checks;
    }
    EXPECT_EQ(checks, 2) << qPrintable(r.out);
    EXPECT_TRUE(lines.last().contains(QLatin1String("\"summary\""))) << qPrintable(r.out);
}

// Two lines that read one serial number (one pump's backup twice, or a copied identity) pass, and the
// summary says so before its count.
TEST(GangCli, SlotsThatReadOneSerialNumberAreNamed) {
    QTemporaryDir dir;
    copyShippedData(dir);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    Sims sims = startSims({kThrottled, kThrottled});
    ASSERT_FALSE(::testing::Test::HasFailure());
    const Result r = Cli(dir.filePath(QStringLiteral("s.ini")),
                         QStringList{"--customer", "3030", "--device-type", "GP 300", "--app-dir", dir.path(),
                                     "--backup-dir", dir.filePath(QStringLiteral("backups"))} +
                             deviceArgs(sims) + QStringList{"read"})
                         .finish(120000);
    EXPECT_EQ(r.status, 0) << qPrintable(r.out) << qPrintable(r.err);
    EXPECT_TRUE(r.out.endsWith(
        QLatin1String("same-serial: 00004711 1,2\ngang: 2 PASS, 0 FAIL, 0 ERROR, 0 ABORTED\n")))
        << qPrintable(r.out);
}

// Two pumps of one model, each with its own serial number and calibration, updated at once keeping their
// calibration: each backup, listing and EEPROM holds its own pump's values and nothing of the other's.
TEST(GangCli, KeepCalibrationKeepsEachPumpsOwnValues) {
    QTemporaryDir dir;
    copyShippedData(dir);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const QString base = QString::fromLatin1(
        readFile(QDir(test::SimProcess::scenarioFolder()).filePath(QStringLiteral("reading-orvelanda.ini"))));
    ASSERT_TRUE(base.contains(QLatin1String("323 = ORV-00042")));
    const struct {
        const char* serial;
        const char* gain; // window 120, read as CAL_P_GAIN (rounded into its 16 bits)
        const char* merged;
    } pumps[] = {{"ORV-00042", "1.5000", "2,CAL_P_GAIN,2"}, {"ORV-00777", "7.2000", "2,CAL_P_GAIN,7"}};
    Sims sims;
    for (const auto& p : pumps) {
        QString ini = base;
        ini.replace(QLatin1String("323 = ORV-00042"), QStringLiteral("323 = ") + QLatin1String(p.serial));
        ini.replace(QLatin1String("120 = 1.5000"), QStringLiteral("120 = ") + QLatin1String(p.gain));
        ini.replace(QLatin1String("[controller]\n"), QLatin1String("[controller]\nthrottle = true\n"));
        sims.push_back(test::SimProcess::fromText(ini));
        ASSERT_TRUE(sims.back()->started()) << qPrintable(sims.back()->error());
    }
    // The model's listing with its calibration and its identity words (three fields of five) blank.
    QByteArray listing = "512\r\n2,VREF,4096\r\n2,CAL_P_GAIN,0\r\n2,CAL_P_OFFSET,0\r\n2,CAL_TEMP_GAIN,0\r\n"
                         "2,CAL_TEMP_OFFSET,0\r\n2,crc_fp,38918\r\n";
    for (int i = 0; i < 15; ++i)
        listing += "2,ORV_IDWORD,8224\r\n";
    listing += "2,VE,250\r\n";
    const QString par = writeFile(dir, "par.txt", listing);
    const QString backups = dir.filePath(QStringLiteral("backups"));
    const Result r =
        Cli(dir.filePath(QStringLiteral("s.ini")),
            QStringList{"--customer", "9806", "--device-type", "GP 300", "--app-dir", dir.path(),
                        "--backup-dir", backups, "--run-log", dir.filePath(QStringLiteral("runs.csv"))} +
                deviceArgs(sims) + QStringList{"program", "--eeprom", par, "--keep-calibration"})
            .finish(120000);
    EXPECT_EQ(r.status, 0) << qPrintable(r.out) << qPrintable(r.err);
    const QStringList results = linesOf(r.out, QStringLiteral("slot-result: "));
    ASSERT_EQ(results.size(), 2) << qPrintable(r.out);
    EXPECT_EQ(readFile(par), listing); // the chosen listing is untouched
    for (int k = 1; k <= 2; ++k) {
        const auto& p = pumps[k - 1];
        EXPECT_EQ(results[k - 1].section(QLatin1Char(' '), 2, 3),
                  QStringLiteral("PASS ") + QLatin1String(p.serial));
        const QStringList lines = linesOf(r.out, QStringLiteral("slot %1: ").arg(k));
        const QString saved = linesOf(lines.join(QLatin1Char('\n')), QStringLiteral("listing: ")).value(0);
        const QString backup = linesOf(lines.join(QLatin1Char('\n')), QStringLiteral("backup: ")).value(0);
        EXPECT_EQ(QFileInfo(saved).fileName(), QStringLiteral("update.slot%1.txt").arg(k))
            << qPrintable(r.out);
        const QByteArray merged = readFile(saved);
        EXPECT_TRUE(merged.contains(p.merged)) << qPrintable(merged);
        EXPECT_TRUE(readFile(backup).contains(p.serial)) << qPrintable(backup);
        EXPECT_FALSE(readFile(backup).contains(pumps[2 - k].serial)) << qPrintable(backup);
        const test::SimMemory m = sims[size_t(k - 1)]->stop();
        const QByteArray image = test::eepromImageOf(merged);
        EXPECT_EQ(test::SimMemory::bytes(m.eeprom, 0x200, int(image.size())).toHex(), image.toHex()) << k;
        // The slot's record names the backup its read wrote.
        for (const QStringList& rec : RunLog(dir.filePath(QStringLiteral("runs.csv"))).records())
            if (rec[column("slot")] == QString::number(k)) {
                EXPECT_EQ(rec[column("backup")], QFileInfo(backup).fileName()) << k;
            }
    }
    EXPECT_EQ(QDir(backups).entryList(QDir::Files).size(), 2);
    EXPECT_FALSE(r.out.contains(QLatin1String("same-serial"))) << qPrintable(r.out);
}

} // namespace
} // namespace kor
