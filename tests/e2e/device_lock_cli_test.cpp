// A run holds its device from its first open to its end. kor-cli closes and reopens the port during its
// own run (the connection check closes it for a second after the window-999 write, the bootloader link
// and the programming run open it again); a second kor-cli started in those gaps is refused, naming the
// run that holds the device, and the first run goes on to PASS. A lock left by a run that is gone does not
// block, and two devices do not block each other.
//
// Every kor-cli here has the runtime folder (XDG_RUNTIME_DIR) of its test, so that the locks are the
// test's own.

#include "check_fixture.h"
#include "tests/support/cli_process.h"

#include "core/run_log.h"
#include "platform/device_run_lock.h"
#include "programming/srecord_writer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QThread>
#include <sys/wait.h>
#include <unistd.h>

namespace kor {
namespace {

using test::CliResult;

// The longest a run of these tests takes against the throttled simulator.
constexpr int kRunMs = 120000;
// How often the first run's trace is looked at for its closes.
constexpr int kPollMs = 5;

// kor-cli with the test's runtime folder (where the device locks live).
class Cli : public test::CliProcess {
public:
    Cli(const QString& runtime, const QString& settings, const QStringList& args)
        : CliProcess(settings, args, {QStringLiteral("XDG_RUNTIME_DIR=") + runtime}) {
        pid(); // started before the test looks for its holder
    }
};

int countOf(const QString& path, const QByteArray& what) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count(what)) : 0;
}

// The refusal of a second run while `holderPid` holds `device`, once, naming it (process, program, host).
void expectRefusedBy(const CliResult& r, const QString& device, qint64 holderPid) {
    EXPECT_EQ(r.status, 2) << qPrintable(r.err);
    EXPECT_EQ(r.err.count(QStringLiteral("The port COM1 (%1) is in use by another run of the KOR upgrader: "
                                         "kor-cli (process %2 on %3). Wait for that run to end, then try "
                                         "again.")
                              .arg(device)
                              .arg(holderPid)
                              .arg(QSysInfo::machineHostName())),
              1)
        << qPrintable(r.err);
    EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);
}

struct SecondRuns {
    int started = 0;    // second runs started while the first ran
    int inGaps = 0;     // of them, started while the first had its port closed between two opens
    int refused = 0;    // second runs refused naming the first
    int firstOpens = 0; // opens of the port in the first run
    CliResult first;
};

// Runs `args` as the first run with a trace, and `kor-cli read-window 503` on the same device again and
// again until the first ends; each of them must be refused naming the first, whether the first has the
// port open or closed in a gap of its run (the trace tells which at each start).
SecondRuns secondRunsDuring(const QString& runtime, const QTemporaryDir& dir, const QString& device,
                            const QStringList& args) {
    SecondRuns g;
    const QString trace = dir.filePath(QStringLiteral("first.trace"));
    Cli first(runtime, test::boundStore(dir, device), QStringList{"--trace", trace} + args);
    const qint64 holder = first.pid();
    const QString secondSettings = test::boundStore(dir, QStringLiteral("second.ini"), device);
    const QDeadlineTimer deadline(kRunMs);
    while (first.runsAfter(kPollMs) && !deadline.hasExpired()) {
        const int opens = countOf(trace, "COM1 open /");
        if (opens == 0) continue; // the first has not opened yet: nothing is held
        const bool inGap = countOf(trace, "COM1 close /") == opens;
        const CliResult second = Cli(runtime, secondSettings, {"read-window", "503"}).finish(30000);
        // The first may have ended while the second started: the port was free then.
        if (second.status == 0 && !first.runsAfter(0)) break;
        ++g.started;
        if (inGap) ++g.inGaps;
        SCOPED_TRACE(
            QStringLiteral("second run %1%2").arg(g.started).arg(inGap ? " (in a gap)" : "").toStdString());
        expectRefusedBy(second, device, holder);
        if (second.status == 2) ++g.refused;
    }
    g.first = first.finish(kRunMs);
    g.firstOpens = countOf(trace, "COM1 open /");
    // The first run let the device go with its end.
    EXPECT_FALSE(DeviceRunLock::holderOf(device).has_value());
    return g;
}

class DeviceLockCli : public ::testing::Test {
protected:
    void SetUp() override {
        test::e2eApp();
        ASSERT_TRUE(runtime.isValid());
        // This test process looks at the same locks as its kor-cli runs.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    void TearDown() override { qunsetenv("XDG_RUNTIME_DIR"); }
    QTemporaryDir runtime;
    QTemporaryDir dir;
};

TEST_F(DeviceLockCli, ASecondRunInTheGapsOfAProgramRunIsRefusedAndTheFirstPasses) {
    test::SimProcess sim(QStringLiteral("new-bootloader.ini"), {QStringLiteral("--throttle")});
    ASSERT_TRUE(sim.started()) << qPrintable(sim.error());
    const QByteArray data = test::listingData(1024);
    const QString listing = test::writeListing(dir, "app.s19", 1024, 0x4000);
    const SecondRuns g =
        secondRunsDuring(runtime.path(), dir, sim.device(), {"program", "--flash", listing, "--run"});
    EXPECT_EQ(g.first.status, 0) << qPrintable(g.first.err);
    EXPECT_EQ(g.first.out,
              QStringLiteral("check: PASS\nflash-erase: PASS\nflash-program: PASS\nrun: PASS\n"));
    // The check closes the port for a second after the window-999 write, then the bootloader link and the
    // programming run open it again: second runs started in those gaps, and every one was refused.
    EXPECT_GE(g.firstOpens, 3);
    EXPECT_GE(g.inGaps, 1);
    EXPECT_EQ(g.refused, g.started);
    const test::SimMemory m = sim.stop();
    EXPECT_EQ(test::SimMemory::bytes(m.flash, 0x4000, data.size()).toHex(), data.toHex());
}

TEST_F(DeviceLockCli, ASecondRunInTheGapsOfAReadingRunIsRefusedAndTheFirstPasses) {
    test::SimProcess sim(QStringLiteral("reading.ini"), {QStringLiteral("--throttle")});
    ASSERT_TRUE(sim.started()) << qPrintable(sim.error());
    const QString backups = dir.filePath(QStringLiteral("backups"));
    const SecondRuns g =
        secondRunsDuring(runtime.path(), dir, sim.device(),
                         {"--backup-dir", backups, "--customer", "7477", "--device-type", "GP 300", "read"});
    EXPECT_EQ(g.first.status, 0) << qPrintable(g.first.err);
    EXPECT_TRUE(g.first.out.endsWith(QLatin1String("read: PASS\n"))) << qPrintable(g.first.out);
    // The reading run closes and opens the port again for the NORDAX adjustments (a gap of a few
    // milliseconds); every second run was refused, during the opens and in between.
    EXPECT_GE(g.firstOpens, 2);
    EXPECT_GE(g.started, 1);
    EXPECT_EQ(g.refused, g.started);
}

// A run killed in the middle leaves its lock file behind: the next run takes it over.
TEST_F(DeviceLockCli, ALockLeftByARunThatIsGoneDoesNotBlock) {
    test::SimProcess sim(QStringLiteral("new-bootloader.ini"));
    ASSERT_TRUE(sim.started()) << qPrintable(sim.error());
    const QString lock = DeviceRunLock::lockPathFor(sim.device());
    ASSERT_FALSE(lock.isEmpty());
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    {
        QFile f(lock);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::number(gone) + "\nkor-cli\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }
    const CliResult r = Cli(runtime.path(), test::boundStore(dir, sim.device()), {"check"}).finish(60000);
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_FALSE(r.err.contains(QLatin1String("another run"))) << qPrintable(r.err);
    EXPECT_FALSE(QFile::exists(lock));
}

// Two benches on one PC: each run holds its own device, neither waits for or refuses the other.
TEST_F(DeviceLockCli, RunsOnTwoDevicesDoNotBlockEachOther) {
    test::SimProcess simA(QStringLiteral("new-bootloader.ini"), {QStringLiteral("--throttle")});
    test::SimProcess simB(QStringLiteral("new-bootloader.ini"), {QStringLiteral("--throttle")});
    ASSERT_TRUE(simA.started()) << qPrintable(simA.error());
    ASSERT_TRUE(simB.started()) << qPrintable(simB.error());
    const QString listing = test::writeListing(dir, "app.s19", 512, 0x4000);
    QTemporaryDir appA, appB;
    Cli a(runtime.path(), test::boundStore(dir, QStringLiteral("a.ini"), simA.device()),
          {"--app-dir", appA.path(), "program", "--flash", listing, "--run"});
    Cli b(runtime.path(), test::boundStore(dir, QStringLiteral("b.ini"), simB.device()),
          {"--app-dir", appB.path(), "program", "--flash", listing, "--run"});
    // While both run, each device is held by its own run.
    QThread::msleep(1500);
    const std::optional<RunLockHolder> holderA = DeviceRunLock::holderOf(simA.device());
    const std::optional<RunLockHolder> holderB = DeviceRunLock::holderOf(simB.device());
    const qint64 pidA = a.pid(), pidB = b.pid();
    const CliResult ra = a.finish(kRunMs);
    const CliResult rb = b.finish(kRunMs);
    EXPECT_EQ(ra.status, 0) << qPrintable(ra.err);
    EXPECT_EQ(rb.status, 0) << qPrintable(rb.err);
    for (const CliResult* r : {&ra, &rb}) {
        EXPECT_EQ(r->out, QStringLiteral("check: PASS\nflash-erase: PASS\nflash-program: PASS\nrun: PASS\n"));
        EXPECT_FALSE(r->err.contains(QLatin1String("another run"))) << qPrintable(r->err);
    }
    ASSERT_TRUE(holderA.has_value());
    ASSERT_TRUE(holderB.has_value());
    EXPECT_EQ(holderA->pid, pidA);
    EXPECT_EQ(holderB->pid, pidB);
}

} // namespace
} // namespace kor

namespace kor {
namespace {

// A lock folder the run cannot use (a runtime folder it cannot write in, as an XDG_RUNTIME_DIR kept over a
// su without "-"; the temporary folder's lock folder made by another user): refused before its first byte,
// naming the folder and the reason, with the unit's record; never a crash.
TEST(DeviceLockFolderCli, AnUnusableLockFolderRefusesTheRunBeforeItsFirstByte) {
    test::e2eApp();
    QTemporaryDir dir, tmp;
    const QString othersLocks = QDir(tmp.path()).filePath(QStringLiteral("kor-upgrader-%1").arg(::getuid()));
    ASSERT_TRUE(QDir().mkpath(othersLocks));
    if (::getuid() == 0)
        ASSERT_EQ(::chown(QFile::encodeName(othersLocks).constData(), 65534, 65534), 0);
    else
        ASSERT_EQ(::chmod(QFile::encodeName(othersLocks).constData(), 0777), 0);
    const struct {
        QStringList env;
        QString says;
    } cases[] = {
        {{QStringLiteral("XDG_RUNTIME_DIR=/proc")},
         QStringLiteral("the lock folder /proc/kor-upgrader cannot be made (")},
        {{QStringLiteral("XDG_RUNTIME_DIR="), QStringLiteral("TMPDIR=") + tmp.path()},
         QStringLiteral("the lock folder %1 is not the user's own").arg(othersLocks)},
    };
    const QString listing = test::writeListing(dir, "app.s19", 512, 0x4000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says.toStdString());
        test::SimProcess sim(QStringLiteral("new-bootloader.ini"), {QStringLiteral("--throttle")});
        ASSERT_TRUE(sim.started()) << qPrintable(sim.error());
        const QString log = dir.filePath(QStringLiteral("runs.csv"));
        QFile::remove(log);
        const CliResult r =
            test::CliProcess(
                test::boundStore(dir, sim.device()),
                {"--run-log", log, "--app-dir", dir.path(), "program", "--flash", listing, "--run"}, c.env)
                .finish(60000);
        EXPECT_EQ(r.status, 2) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(
            QStringLiteral("The port COM1 (%1) cannot be held for this run: ").arg(sim.device())))
            << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(c.says)) << qPrintable(r.err);
        const auto records = RunLog(log).records();
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records[0][int(runLogColumns().indexOf(QStringLiteral("result")))],
                  QStringLiteral("ERROR"));
        EXPECT_EQ(sim.stop().state.value(QStringLiteral("bytes_received")), QStringLiteral("0"));
    }
}

} // namespace
} // namespace kor
