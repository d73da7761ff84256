// What follows a failed step, against kor-sim on a throttled line (every byte takes its line time):
// after a refused record nothing more is erased or programmed, after a controller that stopped answering
// nothing at all is sent and the run ends within its bound, and a controller that stayed in its
// bootloader after "z" never gets the HV module's boot code or listing.

#include "check_fixture.h"
#include "tests/support/cli_process.h"

#include "platform/clock.h"
#include "programming/srecord_writer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <csignal>

namespace kor {
namespace {

using Cli = test::CliProcess;
using Result = test::CliResult;

const QByteArray kParameterListing = "512\r\n2,VREF,4096\r\n2,VE,250\r\n2,crc_fp,10\r\n4,HOURS,70000\r\n";

using test::writeFile;
using test::writeListing;

// The bytes the tool wrote, as its trace lists them ("> 0D 55  |.U|").
int bytesWritten(const QString& tracePath) {
    QFile f(tracePath);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    int n = 0;
    static const QRegularExpression written(QStringLiteral("ms > ((?:[0-9A-F]{2} ?)+)  \\|"));
    for (const QByteArray& l : f.readAll().split('\n')) {
        const auto m = written.match(QString::fromLatin1(l));
        if (m.hasMatch()) n += int(m.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
    }
    return n;
}

// FLASH and EEPROM asked for; the bootloader refuses the third flash record: the EEPROM keeps the pump's
// calibration ("x" is never sent), and one message says what failed and what to do.
TEST(FailedStepCli, RefusedFlashRecordLeavesTheEepromAlone) {
    QTemporaryDir dir;
    auto sim = test::SimProcess::fromText(
        QStringLiteral("[controller]\nthrottle = true\n[faults]\nrecord_target = flash\nrecord_nack = 3\n"));
    ASSERT_TRUE(sim->started()) << qPrintable(sim->error());
    const QString flash = writeListing(dir, "app.s19", 256, 0x4000);
    const QString eeprom = writeFile(dir, "par.txt", kParameterListing);
    const Result r = Cli(test::boundStore(dir, sim->device()),
                         {"program", "--flash", flash, "--eeprom", eeprom, "--run", "--app-dir", dir.path()})
                         .finish(90000);
    EXPECT_EQ(r.status, 1) << qPrintable(r.err);
    EXPECT_EQ(r.out,
              QStringLiteral("check: PASS\nflash-erase: PASS\nflash-program: FAIL\neeprom-erase: SKIPPED\n"
                             "eeprom-program: SKIPPED\nrun: FAIL\n"));
    EXPECT_EQ(r.err.count(QStringLiteral("Warning (critical): ")), 1) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(QLatin1String(
        "Flash program error\nrecord 3 (line 3) refused: the bootloader answered \"ERR: write failed")))
        << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(QLatin1String("waits in its bootloader with an incomplete program")))
        << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(QLatin1String("Import from backup")));
    EXPECT_FALSE(r.err.contains(QLatin1String("EEprom")));
    // Without --keep-calibration the command line says, once and before any erase, what the EEPROM step
    // replaces and how to keep it.
    const QString replaced = QStringLiteral(
        "kor-cli: program: the pump's calibration and identity are replaced by those of par.txt; "
        "--keep-calibration keeps them, --calibration-from BACKUP restores them from a backup\n");
    EXPECT_EQ(r.err.count(replaced), 1) << qPrintable(r.err);
    EXPECT_LT(r.err.indexOf(replaced), r.err.indexOf(QLatin1String("flash-erase"))) << qPrintable(r.err);
    const test::SimMemory m = sim->stop();
    EXPECT_EQ(m.state.value("eeprom_erases"), QStringLiteral("0"));
    EXPECT_EQ(m.state.value("app_starts"), QStringLiteral("0"));
    EXPECT_EQ(m.state.value("mode"), QStringLiteral("bootloader"));
}

// The simulator is stopped (SIGSTOP) in the middle of the flash: the run ends within 6 s of the last
// answer, and once the simulator goes on it receives nothing the tool had not sent before it stalled.
TEST(FailedStepCli, ControllerStoppedMidFlashGetsNothingMore) {
    QTemporaryDir dir;
    test::SimProcess sim(QStringLiteral("new-bootloader.ini"), {"--throttle"});
    ASSERT_TRUE(sim.started()) << qPrintable(sim.error());
    // About 20 s of records at 38400 baud on a throttled line.
    const QString flash = writeListing(dir, "app.s19", 24 * 1024, 0x4000);
    const QString eeprom = writeFile(dir, "par.txt", kParameterListing);
    const QString trace = dir.filePath(QStringLiteral("trace.txt"));

    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KOR_SETTINGS"), test::boundStore(dir, sim.device()));
    cli.setProcessEnvironment(env);
    cli.start(test::korCliPath(), {"program", "--flash", flash, "--eeprom", eeprom, "--run", "--app-dir",
                                   dir.path(), "--trace", trace});
    ASSERT_TRUE(cli.waitForStarted(10000));
    // Into the transfer: a few progress lines.
    QByteArray err;
    QElapsedTimer waited;
    waited.start();
    while (!err.contains("program: record") && waited.elapsed() < 60000 && cli.state() == QProcess::Running) {
        cli.waitForReadyRead(200);
        err += cli.readAllStandardError();
    }
    ASSERT_TRUE(err.contains("program: record")) << err.toStdString();
    QThread::msleep(1500);

    ASSERT_EQ(::kill(sim.pid(), SIGSTOP), 0);
    QElapsedTimer stalled;
    stalled.start();
    const bool finished = cli.waitForFinished(20000);
    const double took = stalled.elapsed() / 1000.0;
    ::kill(sim.pid(), SIGCONT);
    ASSERT_TRUE(finished);
    EXPECT_LT(took, 6.0) << "one bound per wait, no further step";
    const QString out = QString::fromLatin1(cli.readAllStandardOutput());
    err += cli.readAllStandardError();
    EXPECT_EQ(cli.exitCode(), 1) << err.toStdString();
    EXPECT_EQ(out,
              QStringLiteral("check: PASS\nflash-erase: PASS\nflash-program: FAIL\neeprom-erase: SKIPPED\n"
                             "eeprom-program: SKIPPED\nrun: FAIL\n"));
    EXPECT_TRUE(err.contains("no acknowledgement of record")) << err.toStdString();

    // The simulator takes in what was queued for it when it stopped, and nothing after.
    QThread::msleep(1500);
    const test::SimMemory m = sim.stop();
    EXPECT_EQ(m.state.value("bytes_received").toInt(), bytesWritten(trace));
    EXPECT_EQ(m.state.value("eeprom_erases"), QStringLiteral("0"));
    EXPECT_EQ(m.state.value("app_starts"), QStringLiteral("0"));
}

// Behind the splitter box, a controller whose "z" finds no valid application stays in its bootloader:
// the handover read of window 999 gets no data answer, so neither the boot code nor the HV listing goes
// out, and the controller's flash keeps what it held.
TEST(FailedStepCli, ControllerLeftInItsBootloaderGetsNoHvListing) {
    QTemporaryDir dir;
    const QString scenario = QStringLiteral("[controller]\nthrottle = true\n"
                                            "[hv]\npresent = true\n"
                                            "[flash]\n4000 = A1A2A3A4\n"
                                            "[faults]\ninvalid_application = true\n");
    auto sim = test::SimProcess::fromText(scenario);
    ASSERT_TRUE(sim->started()) << qPrintable(sim->error());
    const QString hv = writeListing(dir, "hv.s19", 64, 0x4000);
    const Result r = Cli(test::boundStore(dir, sim->device()),
                         {"--device-type", "Splitter Box", "program", "--hv-flash", hv, "--hv-run", "--run"})
                         .finish(90000);
    EXPECT_EQ(r.status, 1) << qPrintable(r.err);
    EXPECT_TRUE(r.out.startsWith(QLatin1String("check: PASS\nrun: FAIL\n"))) << qPrintable(r.out);
    EXPECT_TRUE(r.out.contains(QLatin1String("hv-run: FAIL"))) << qPrintable(r.out);
    EXPECT_TRUE(r.err.contains(QLatin1String("HV Module Error\nImpossible to enter in Boot mode")))
        << qPrintable(r.err);
    const test::SimMemory m = sim->stop();
    EXPECT_EQ(m.state.value("hv_flash_erases"), QStringLiteral("0"));
    EXPECT_EQ(m.state.value("flash_erases"), QStringLiteral("0"));
    EXPECT_EQ(test::SimMemory::bytes(m.flash, 0x4000, 4).toHex(), QByteArray("a1a2a3a4"));
    EXPECT_TRUE(m.hvflash.isEmpty());
    EXPECT_FALSE(m.state.value(QStringLiteral("window.999")).contains(QLatin1String("582614")))
        << "no boot code was written";
}

} // namespace
} // namespace kor
