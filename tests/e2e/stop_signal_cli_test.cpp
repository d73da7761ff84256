// kor-cli stopped by a signal in the middle of a flash: every slot ends at its next exchange, leaves its
// record (ABORTED, no failure), says what state its pump is in, removes its locks and files, and the
// process exits with the signal's status. Nothing reaches a pump after its stop.

#include "check_fixture.h"
#include "tests/support/cli_process.h"

#include "core/run_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <memory>
#include <vector>

namespace kor {
namespace {

using Cli = test::CliProcess;
using Result = test::CliResult;
using Sims = std::vector<std::unique_ptr<test::SimProcess>>;

const QByteArray kParameterListing = "512\r\n2,VREF,4096\r\n2,VE,250\r\n2,crc_fp,10\r\n4,HOURS,70000\r\n";
const QString kThrottled = QStringLiteral("[controller]\nthrottle = true\n");

int column(const char* name) {
    return int(runLogColumns().indexOf(QLatin1String(name)));
}

using test::linesOf;

// Files a run leaves behind in a folder: locks and temporary images.
QStringList leftovers(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.lock"), QStringLiteral("tmp*")},
                                  QDir::Files | QDir::Hidden);
}

struct Signalled {
    int signal;
    int status;
};

class StopSignalCli : public ::testing::TestWithParam<Signalled> {};

// One pump and four at once, each stopped mid-flash by SIGINT, SIGTERM and SIGHUP.
TEST_P(StopSignalCli, EverySlotEndsWithItsRecordAndNothingIsSentAfterTheStop) {
    const Signalled s = GetParam();
    for (int lines : {1, 4}) {
        SCOPED_TRACE(lines);
        QTemporaryDir dir, runtime;
        Sims sims;
        for (int k = 0; k < lines; ++k) {
            sims.push_back(test::SimProcess::fromText(kThrottled));
            ASSERT_TRUE(sims.back()->started()) << qPrintable(sims.back()->error());
        }
        // Long enough that the signal finds every slot in its flash program step.
        const QString flash = test::writeListing(dir, "app.s19", 24 * 1024, 0x4000);
        const QString eeprom = test::writeFile(dir, "par.txt", kParameterListing);
        const QString log = dir.filePath(QStringLiteral("runs.csv"));
        QStringList args{"--run-log", log, "--app-dir", dir.path()};
        for (const auto& sim : sims)
            args << "--device" << sim->device();
        args << QStringList{"program", "--flash", flash, "--eeprom", eeprom, "--run"};
        Cli cli(dir.filePath(QStringLiteral("s.ini")), args,
                {QStringLiteral("XDG_RUNTIME_DIR=") + runtime.path()});
        ASSERT_TRUE(cli.waitForError(QStringLiteral("flash-program: RUN"), 60000, lines))
            << "the flash did not begin";
        ASSERT_TRUE(cli.waitForError(QStringLiteral("program: record"), 30000, lines));
        const qint64 signalledAt = QDateTime::currentMSecsSinceEpoch();
        ASSERT_EQ(::kill(pid_t(cli.pid()), s.signal), 0);
        const Result r = cli.finish(30000);
        EXPECT_EQ(r.status, s.status) << qPrintable(r.out) << qPrintable(r.err);

        // The lines of each slot: the flash cut (FAIL), nothing after it.
        const QStringList expected{"check: PASS",           "flash-erase: PASS",       "flash-program: FAIL",
                                   "eeprom-erase: SKIPPED", "eeprom-program: SKIPPED", "run: SKIPPED"};
        if (lines == 1) {
            EXPECT_EQ(linesOf(r.out, QString()).filter(QLatin1String(": ")), expected) << qPrintable(r.out);
        } else {
            for (int k = 1; k <= lines; ++k)
                EXPECT_EQ(linesOf(r.out, QStringLiteral("slot %1: ").arg(k)), expected) << qPrintable(r.out);
            const QStringList results = linesOf(r.out, QStringLiteral("slot-result: "));
            ASSERT_EQ(results.size(), lines) << qPrintable(r.out);
            for (int k = 1; k <= lines; ++k) {
                const QStringList f = results[k - 1].split(QLatin1Char(' '));
                ASSERT_EQ(f.size(), 5) << qPrintable(results[k - 1]);
                EXPECT_EQ(f[2], QStringLiteral("ABORTED"));
            }
            EXPECT_TRUE(r.out.endsWith(QLatin1String("gang: 0 PASS, 0 FAIL, 0 ERROR, 4 ABORTED\n")))
                << qPrintable(r.out);
        }
        // The person is told each pump waits in its bootloader with an incomplete program, and how to
        // recover it.
        EXPECT_EQ(r.err.count(QLatin1String("The update was stopped.")), lines) << qPrintable(r.err);
        EXPECT_EQ(r.err.count(QLatin1String("The controller waits in its bootloader with an incomplete "
                                            "program")),
                  lines)
            << qPrintable(r.err);

        // A record per slot: ABORTED, no failure, the cut step FAIL and the rest SKIPPED.
        const auto records = RunLog(log).records();
        ASSERT_EQ(records.size(), size_t(lines));
        for (const QStringList& rec : records) {
            EXPECT_EQ(rec[column("result")], QStringLiteral("ABORTED"));
            EXPECT_EQ(rec[column("first_failure")], QString());
            EXPECT_EQ(rec[column("flash_erase")], QStringLiteral("PASS"));
            EXPECT_EQ(rec[column("flash_program")], QStringLiteral("FAIL"));
            EXPECT_EQ(rec[column("eeprom_erase")], QStringLiteral("SKIPPED"));
            EXPECT_EQ(rec[column("run")], QStringLiteral("SKIPPED"));
        }
        // No lock and no temporary image is left: in the application folder, nor in the lock folder.
        EXPECT_EQ(leftovers(dir.path()), QStringList());
        EXPECT_EQ(leftovers(QDir(runtime.path()).filePath(QStringLiteral("kor-upgrader"))), QStringList());

        // Each pump got nothing after its stop: no EEPROM erase, no "z", the flash left part-written, and
        // its last byte within one record's exchange of the signal.
        for (auto& sim : sims) {
            const test::SimMemory m = sim->stop();
            EXPECT_EQ(m.state.value(QStringLiteral("mode")), QStringLiteral("bootloader"));
            EXPECT_EQ(m.state.value(QStringLiteral("app_starts")), QStringLiteral("0"));
            EXPECT_EQ(m.state.value(QStringLiteral("eeprom_erases")), QStringLiteral("0"));
            EXPECT_LT(m.state.value(QStringLiteral("last_byte_at")).toLongLong() - signalledAt, 1000);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalCli,
                         ::testing::Values(Signalled{SIGINT, 130}, Signalled{SIGTERM, 143},
                                           Signalled{SIGHUP, 129}),
                         [](const ::testing::TestParamInfo<Signalled>& info) {
                             return info.param.signal == SIGINT    ? std::string("SIGINT")
                                    : info.param.signal == SIGTERM ? std::string("SIGTERM")
                                                                   : std::string("SIGHUP");
                         });

// On the monitor path the parameters are being written one by one when the signal comes: the application
// runs, its EEPROM may be half-written, and the person is told to run the update again. The pump gets
// nothing after the write the stop let end: the writes it logged are one unbroken run from the first
// parameter, each byte the listing's, and no read-back follows.
TEST(StopSignalCliMonitor, AStopDuringTheParameterWritesSaysTheEepromMayBeHalfWritten) {
    for (const Signalled s : {Signalled{SIGINT, 130}, Signalled{SIGTERM, 143}}) {
        SCOPED_TRACE(s.signal);
        QTemporaryDir dir, runtime;
        auto sim = test::SimProcess::fromText(
            QStringLiteral("[controller]\nthrottle = true\n[bootloader]\neeprom_commands = false\n[monitor]\n"
                           "enabled = always\ncrc = 000A\n[windows]\n999 = 000000\n"),
            {QStringLiteral("--log")});
        ASSERT_TRUE(sim->started()) << qPrintable(sim->error());
        QByteArray listing = "512\r\n2,VREF,4096\r\n2,VE,250\r\n2,crc_fp,10\r\n";
        for (int i = 0; i < 200; ++i)
            listing += "2,P" + QByteArray::number(i) + "," + QByteArray::number(i) + "\r\n";
        const QString eeprom = test::writeFile(dir, "par.txt", listing);
        const QString log = dir.filePath(QStringLiteral("runs.csv"));
        Cli cli(dir.filePath(QStringLiteral("s.ini")),
                {"--run-log", log, "--app-dir", dir.path(), "--device", sim->device(), "program", "--eeprom",
                 eeprom},
                {QStringLiteral("XDG_RUNTIME_DIR=") + runtime.path()});
        ASSERT_TRUE(cli.waitForError(QStringLiteral("program: record"), 60000)) << "the writes did not begin";
        const qint64 signalledAt = QDateTime::currentMSecsSinceEpoch();
        ASSERT_EQ(::kill(pid_t(cli.pid()), s.signal), 0);
        const Result r = cli.finish(30000);
        EXPECT_EQ(r.status, s.status) << qPrintable(r.out) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(QLatin1String("its EEPROM may be half-written. Run the update again.")))
            << qPrintable(r.err);
        EXPECT_TRUE(r.out.contains(QLatin1String("eeprom-verify: FAIL\n"))) << qPrintable(r.out);
        const auto records = RunLog(log).records();
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records[0][column("result")], QStringLiteral("ABORTED"));
        EXPECT_EQ(records[0][column("first_failure")], QString());
        EXPECT_EQ(records[0][column("eeprom_verify")], QStringLiteral("FAIL"));
        EXPECT_EQ(leftovers(dir.path()), QStringList());
        EXPECT_EQ(leftovers(QDir(runtime.path()).filePath(QStringLiteral("kor-upgrader"))), QStringList());

        const test::SimMemory m = sim->stop();
        // The application runs, in the monitor mode the writes left it in.
        EXPECT_EQ(m.state.value(QStringLiteral("mode")), QStringLiteral("monitor"));
        EXPECT_LT(m.state.value(QStringLiteral("last_byte_at")).toLongLong() - signalledAt, 1000);
        // The parameter writes the monitor took, in order: a part of the listing's image, from its start.
        QList<quint32> written;
        bool readBack = false;
        for (const QString& line : sim->logText().split(QLatin1Char('\n'))) {
            const qsizetype at = line.indexOf(QLatin1String("monitor: EEPROM "));
            if (at >= 0) written << line.mid(at + 16, 4).toUInt(nullptr, 16);
            readBack = readBack || line.contains(QLatin1String("monitor: read "));
        }
        EXPECT_FALSE(readBack) << "no read-back after the stop";
        ASSERT_FALSE(written.isEmpty());
        EXPECT_LT(written.size(), 2 * 200) << "the writes stopped";
        for (qsizetype i = 1; i < written.size(); ++i)
            EXPECT_EQ(written[i], written[i - 1] + 1) << "write " << i << " out of order";
        EXPECT_EQ(quint32(m.eeprom.size()), quint32(written.size())) << "nothing else reached the EEPROM";
        for (const quint32 address : written) {
            // The P parameters hold their own index, two bytes each, most significant first.
            if (address < 512 + 6) continue;
            const quint32 offset = address - (512 + 6);
            const int value = int(offset / 2);
            EXPECT_EQ(int(m.eeprom.value(address)), offset % 2 ? (value & 0xFF) : (value >> 8)) << address;
        }
    }
}

// A second signal ends the process at once, without waiting for the slot's next exchange.
TEST(StopSignalCliSecond, ASecondSignalEndsAtOnce) {
    QTemporaryDir dir, runtime;
    auto sim = test::SimProcess::fromText(kThrottled);
    ASSERT_TRUE(sim->started()) << qPrintable(sim->error());
    const QString flash = test::writeListing(dir, "app.s19", 24 * 1024, 0x4000);
    Cli cli(dir.filePath(QStringLiteral("s.ini")),
            {"--run-log", dir.filePath(QStringLiteral("runs.csv")), "--app-dir", dir.path(), "--device",
             sim->device(), "program", "--flash", flash, "--run"},
            {QStringLiteral("XDG_RUNTIME_DIR=") + runtime.path()});
    ASSERT_TRUE(cli.waitForError(QStringLiteral("program: record"), 60000));
    const pid_t pid = pid_t(cli.pid());
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    const Result r = cli.finish(10000);
    EXPECT_TRUE(r.status == 130 || r.status == 143) << r.status << qPrintable(r.err);
}

} // namespace
} // namespace kor
