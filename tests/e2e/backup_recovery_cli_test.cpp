// Pumps of one serial number (or none) updated side by side, as a bench does: every complete read leaves
// a backup of its own pump that no other read overwrites, a failed update names that pump's own backup,
// and the recovery of each line restores that line's pump from its own backup alone.

#include "check_fixture.h"
#include "tests/support/cli_process.h"

#include "core/line_memory.h"
#include "platform/port_map.h"
#include "platform/settings_store.h"
#include "reading/calibration_backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>
#include <vector>

namespace kor {
namespace {

using Cli = test::CliProcess;
using Result = test::CliResult;
using Sims = std::vector<std::unique_ptr<test::SimProcess>>;

using test::linesOf;

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

void copyShippedData(const QTemporaryDir& dir) {
    const QDir data = QFileInfo(test::korCliPath()).dir();
    for (const QString& f : data.entryList({QStringLiteral("config.cfg"), QStringLiteral("*.lst")}))
        ASSERT_TRUE(QFile::copy(data.filePath(f), dir.filePath(f))) << qPrintable(f);
}

// The ORVELANDA pump of the shipped scenario, throttled, with serial number `serial` and its own gain
// (window 120, read as CAL_P_GAIN); `extra` adds sections.
QString pumpScenario(const QString& serial, const QString& gain, const QString& extra = QString()) {
    QFile f(QDir(test::SimProcess::scenarioFolder()).filePath(QStringLiteral("reading-orvelanda.ini")));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QString ini = QString::fromLatin1(f.readAll());
    EXPECT_TRUE(ini.contains(QLatin1String("323 = ORV-00042")));
    ini.replace(QLatin1String("323 = ORV-00042"), QStringLiteral("323 = \"%1\"").arg(serial));
    ini.replace(QLatin1String("120 = 1.5000"), QStringLiteral("120 = ") + gain);
    ini.replace(QLatin1String("[controller]\n"), QLatin1String("[controller]\nthrottle = true\n"));
    return ini + extra;
}

// The gain of pump k (0-based): a value no other pump of the test has.
QString gainOf(int k) {
    return QStringLiteral("%1.2500").arg(k + 1);
}

// The model's listing: its calibration, its identity words blank.
QByteArray modelListing() {
    QByteArray listing = "512\r\n2,VREF,4096\r\n2,CAL_P_GAIN,0\r\n2,CAL_P_OFFSET,0\r\n2,CAL_TEMP_GAIN,0\r\n"
                         "2,CAL_TEMP_OFFSET,0\r\n2,crc_fp,38918\r\n";
    for (int i = 0; i < 15; ++i)
        listing += "2,ORV_IDWORD,8224\r\n";
    return listing + "2,VE,250\r\n";
}

// The EEPROM refuses its second record after every erase: the update fails after the erase.
const QString kEepromRefuses = QStringLiteral("\n[faults]\nrecord_target = eeprom\nrecord_nack = 2\n");

// The backup at `path` is pump k's: its gain and its serial number, and no other pump's gain.
void expectOwnBackup(const QString& path, int k, int pumps, const QString& serial) {
    QString error;
    const auto backup = ReadCalibrationBackup(path, &error);
    ASSERT_TRUE(backup) << qPrintable(error);
    EXPECT_EQ(BackupSerialNumber(*backup), serial) << qPrintable(path);
    QStringList gains;
    for (const auto& p : backup->params)
        if (p.window == 120) gains << p.value;
    EXPECT_EQ(gains, QStringList{gainOf(k)}) << qPrintable(path);
    for (int other = 0; other < pumps; ++other)
        if (other != k) {
            EXPECT_FALSE(readFile(path).contains(gainOf(other).toLatin1() + '\n')) << other;
        }
}

// Eight pumps of one serial number, then eight of a blank one: a gang read leaves eight backups, each its
// own pump's; a gang update whose EEPROM step fails on every slot leaves eight more, and each slot's failure
// names its own.
TEST(BackupPerPump, EightPumpsOfOneSerialNumberEachKeepTheirOwnBackup) {
    constexpr int kPumps = 8;
    for (const QString& serial : {QStringLiteral("00004711"), QString()}) {
        SCOPED_TRACE(serial.isEmpty() ? "blank serial numbers" : "one serial number");
        QTemporaryDir dir;
        copyShippedData(dir);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        Sims sims;
        QStringList devices;
        for (int k = 0; k < kPumps; ++k) {
            sims.push_back(test::SimProcess::fromText(pumpScenario(serial, gainOf(k), kEepromRefuses)));
            ASSERT_TRUE(sims.back()->started()) << qPrintable(sims.back()->error());
            devices << "--device" << sims.back()->device();
        }
        const QString backups = dir.filePath(QStringLiteral("backups"));
        const QStringList common{"--customer",    "9806",
                                 "--device-type", "GP 300",
                                 "--app-dir",     dir.path(),
                                 "--backup-dir",  backups,
                                 "--run-log",     dir.filePath(QStringLiteral("runs.csv"))};
        const QString store = dir.filePath(QStringLiteral("s.ini"));

        const Result read = Cli(store, common + devices + QStringList{"read"}).finish(240000);
        EXPECT_EQ(read.status, 0) << qPrintable(read.out) << qPrintable(read.err);
        QStringList written;
        for (int k = 0; k < kPumps; ++k) {
            const QStringList b = linesOf(read.out, QStringLiteral("slot %1: backup: ").arg(k + 1));
            ASSERT_EQ(b.size(), 1) << qPrintable(read.out);
            expectOwnBackup(b[0], k, kPumps, serial);
            written << b[0];
        }
        EXPECT_EQ(QDir(backups).entryList(QDir::Files).size(), kPumps);

        const QString par = test::writeFile(dir, "par.txt", modelListing());
        const Result program =
            Cli(store, common + devices + QStringList{"program", "--eeprom", par, "--keep-calibration"})
                .finish(240000);
        EXPECT_EQ(program.status, 1) << qPrintable(program.out) << qPrintable(program.err);
        for (int k = 0; k < kPumps; ++k) {
            const QString prefix = QStringLiteral("slot %1: ").arg(k + 1);
            const QStringList out = linesOf(program.out, prefix);
            EXPECT_TRUE(out.contains(QStringLiteral("eeprom-program: FAIL"))) << qPrintable(program.out);
            const QStringList b = linesOf(program.out, prefix + QStringLiteral("backup: "));
            ASSERT_EQ(b.size(), 1) << qPrintable(program.out);
            EXPECT_FALSE(written.contains(b[0]));
            written << b[0];
            expectOwnBackup(b[0], k, kPumps, serial);
            // The failure names the backup of this slot's update, and no other.
            const QStringList named =
                linesOf(program.err, prefix + QStringLiteral("Calibration backup of this update: "));
            EXPECT_EQ(named, QStringList{b[0]}) << qPrintable(program.err);
            // The station remembers it for the line.
            EXPECT_EQ(RememberedBackup(SettingsStore(store), sims[size_t(k)]->device()),
                      QFileInfo(b[0]).absoluteFilePath());
        }
        EXPECT_EQ(QDir(backups).entryList(QDir::Files).size(), 2 * kPumps);
        EXPECT_EQ(QDir(backups).entryList(QDir::Hidden | QDir::Files).size(),
                  2 * kPumps); // no temporary left
    }
}

// Two pumps whose updates fail after their EEPROM was erased, each recovered on its COM number with
// --calibration-from last: each gets its own values back. Refused without --yes, and for a COM number
// that remembers no backup, before anything is sent to any pump.
TEST(BackupPerPump, AGangRestoresEachPumpFromItsOwnBackup) {
    QTemporaryDir dir;
    copyShippedData(dir);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const QString store = dir.filePath(QStringLiteral("s.ini"));
    auto bind = [&](const Sims& sims) {
        SettingsStore s(store);
        for (size_t k = 0; k < sims.size(); ++k)
            s.setValue(kAppKORupgrader, kSectionPorts, QStringLiteral("COM%1").arg(k + 1), sims[k]->device());
    };
    Sims failing;
    for (int k = 0; k < 2; ++k) {
        failing.push_back(test::SimProcess::fromText(pumpScenario("00004711", gainOf(k), kEepromRefuses)));
        ASSERT_TRUE(failing.back()->started()) << qPrintable(failing.back()->error());
    }
    bind(failing);
    const QString backups = dir.filePath(QStringLiteral("backups"));
    const QStringList common{
        "--customer", "9806",         "--device-type", "GP 300",    "--app-dir",
        dir.path(),   "--backup-dir", backups,         "--run-log", dir.filePath(QStringLiteral("runs.csv"))};
    const QString par = test::writeFile(dir, "par.txt", modelListing());
    const Result failed =
        Cli(store, common + QStringList{"--port", "1,2", "program", "--eeprom", par, "--keep-calibration"})
            .finish(180000);
    EXPECT_EQ(failed.status, 1) << qPrintable(failed.out) << qPrintable(failed.err);
    QStringList own;
    for (int k = 1; k <= 2; ++k) {
        own << linesOf(failed.out, QStringLiteral("slot %1: backup: ").arg(k)).value(0);
        EXPECT_EQ(RememberedBackup(SettingsStore(store), QStringLiteral("COM%1").arg(k)),
                  QFileInfo(own.last()).absoluteFilePath());
    }
    for (auto& s : failing)
        s->stop();

    // The pumps as they wait: erased, in their bootloader, without the fault.
    Sims erased;
    for (int k = 0; k < 3; ++k) {
        erased.push_back(test::SimProcess::fromText(
            QStringLiteral("[controller]\nthrottle = true\nstart = bootloader\n")));
        ASSERT_TRUE(erased.back()->started()) << qPrintable(erased.back()->error());
    }
    bind(erased);
    const struct {
        const char* what;
        QStringList args;
        const char* says;
    } refused[] = {
        {"no answer to the question", {"--port", "1,2"}, "was not confirmed"},
        {"--no", {"--port", "1,2", "--no"}, "was not confirmed"},
        {"a COM number without a failed update",
         {"--port", "1,2,3", "--yes"},
         "no backup of a failed update is remembered for COM3"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const Result r = Cli(store, common + c.args +
                                        QStringList{"program", "--eeprom", par, "--calibration-from", "last"})
                             .finish(60000);
        EXPECT_EQ(r.status, 64) << qPrintable(r.out) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << qPrintable(r.err);
        EXPECT_FALSE(r.out.contains(QLatin1String("slot-result"))) << qPrintable(r.out);
    }
    // The question names the backup's serial number and the one read last on the line.
    const Result restored = Cli(store, common + QStringList{"--port", "1,2", "--yes", "program", "--eeprom",
                                                            par, "--calibration-from", "last"})
                                .finish(180000);
    EXPECT_EQ(restored.status, 0) << qPrintable(restored.out) << qPrintable(restored.err);
    EXPECT_TRUE(restored.err.contains(QLatin1String("slot 1: Restore Calibration (question): The serial "
                                                    "number of the pump on COM1 cannot be read")))
        << qPrintable(restored.err);
    EXPECT_TRUE(restored.err.contains(QLatin1String("Serial number read last on COM2: \"00004711\"")))
        << qPrintable(restored.err);
    for (int k = 1; k <= 2; ++k) {
        const QStringList lines = linesOf(restored.out, QStringLiteral("slot %1: ").arg(k));
        EXPECT_TRUE(lines.contains(QStringLiteral("eeprom-program: PASS"))) << qPrintable(restored.out);
        const QString listing = linesOf(lines.join(QLatin1Char('\n')), QStringLiteral("listing: ")).value(0);
        const QByteArray merged = readFile(listing);
        EXPECT_TRUE(merged.contains(QStringLiteral("2,CAL_P_GAIN,%1\r\n").arg(k).toLatin1()))
            << qPrintable(merged);
        const test::SimMemory m = erased[size_t(k - 1)]->stop();
        const QByteArray image = test::eepromImageOf(merged);
        EXPECT_EQ(test::SimMemory::bytes(m.eeprom, 0x200, int(image.size())).toHex(), image.toHex()) << k;
    }
    EXPECT_EQ(erased[2]->stop().state.value("bytes_received"), QStringLiteral("0"));
}

// A pump whose window 404 answers empty: the read passes and its backup keeps "window 404:" empty; the
// restore with the flash programmed as well passes (without the flash, the listing's fit to the firmware
// cannot be checked against an empty CRC and is refused).
TEST(BackupPerPump, AReadWithAnEmptyWindow404CanBeRestored) {
    QTemporaryDir dir;
    copyShippedData(dir);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    QString ini = pumpScenario("00004711", gainOf(0));
    ini.replace(QLatin1String("404 = 9806"), QLatin1String("404 = \"\""));
    auto sim = test::SimProcess::fromText(ini);
    ASSERT_TRUE(sim->started()) << qPrintable(sim->error());
    const QString store = test::boundStore(dir, sim->device());
    const QString backups = dir.filePath(QStringLiteral("backups"));
    const Result read = Cli(store, {"--customer", "9806", "--device-type", "GP 300", "--app-dir", dir.path(),
                                    "--backup-dir", backups, "read"})
                            .finish(60000);
    EXPECT_EQ(read.status, 0) << qPrintable(read.err);
    const QString backup = linesOf(read.out, QStringLiteral("backup: ")).value(0);
    EXPECT_TRUE(readFile(backup).contains("\nwindow 404:\n")) << qPrintable(readFile(backup));
    const QString par = test::writeFile(dir, "par.txt", modelListing());
    const QString flash = test::writeListing(dir, "app.s19", 256, 0x4000);
    const Result restored = Cli(store, {"--app-dir", dir.path(), "--yes", "program", "--flash", flash,
                                        "--eeprom", par, "--calibration-from", backup})
                                .finish(120000);
    EXPECT_EQ(restored.status, 0) << qPrintable(restored.out) << qPrintable(restored.err);
    EXPECT_TRUE(restored.out.contains(QLatin1String("eeprom-program: PASS"))) << qPrintable(restored.out);
}

} // namespace
} // namespace kor
