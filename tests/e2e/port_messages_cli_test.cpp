// What kor-cli says when the port is the problem: the real cause and what to do, once, naming the port as
// it was given; and no value printed that was not read.

#include "check_fixture.h"
#include "tests/platform/pty_pair.h"
#include "tests/support/cli_process.h"

#include <QFile>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace kor {
namespace {

using test::CliProcess;
using test::CliResult;

// The user that a test running as root becomes to meet a permission: nobody.
constexpr uid_t kNobody = 65534;

// A port held by another program: this test process opens it (and leaves its lock file, as serial
// programs do); kor-cli, another process, finds it in use and says by whom.
TEST(PortMessagesCli, APortHeldByAnotherProgramNamesItsHolder) {
    QTemporaryDir dir;
    auto sim = test::SimProcess::fromText(QStringLiteral("[controller]\nthrottle = true\n"));
    ASSERT_TRUE(sim->started()) << qPrintable(sim->error());
    test::e2eApp();
    SettingsStore store(dir.filePath(QStringLiteral("holder.ini")));
    PortMap map(store);
    SerialPortLine holder(map, sim->device());
    holder.open();
    for (const QStringList& action : {QStringList{"check"}, QStringList{"read-window", "503"}}) {
        const CliResult r =
            CliProcess(test::boundStore(dir, sim->device()), QStringList{"--device", sim->device()} + action)
                .finish(30000);
        const QString what = action.join(' ');
        EXPECT_EQ(r.status, 2) << qPrintable(what) << qPrintable(r.err);
        EXPECT_EQ(r.err.count(QStringLiteral("The port %1 is in use by another program").arg(sim->device())),
                  1)
            << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(QStringLiteral("process %1").arg(::getpid()))) << qPrintable(r.err);
        EXPECT_FALSE(r.err.contains(QLatin1String("already open"))) << qPrintable(r.err);
        EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);
    }
    holder.close();
}

// A device the user may not open (mode 000): its group and how to join it. The test needs a user other
// than root: as root it runs kor-cli as nobody.
TEST(PortMessagesCli, APortWithoutPermissionNamesTheGroupAndTheFix) {
    test::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_EQ(::chmod(pty.slavePath().toLocal8Bit().constData(), 0), 0);
    QTemporaryDir dir;
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                          QFileDevice::WriteOther | QFileDevice::ExeOther);
    QStringList args{"--settings", dir.filePath(QStringLiteral("s.ini")), "--device", pty.slavePath(),
                     "check"};
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("KOR_TRACE"));
    env.insert(QStringLiteral("HOME"), dir.path());
    p.setProcessEnvironment(env);
    if (::geteuid() == 0) {
        // Drop to nobody for kor-cli alone; without setpriv (or the right to change user) there is no
        // user to meet the permission with.
        const QString setpriv = QStringLiteral("/usr/bin/setpriv");
        if (!QFileInfo(setpriv).isExecutable())
            GTEST_SKIP()
                << "running as root without setpriv: the permission case needs a user other than root";
        QProcess probe;
        probe.start(setpriv, {QStringLiteral("--reuid=%1").arg(kNobody),
                              QStringLiteral("--regid=%1").arg(kNobody), "--clear-groups", "true"});
        if (!probe.waitForFinished(5000) || probe.exitCode() != 0)
            GTEST_SKIP()
                << "running as root and cannot become nobody: the permission case needs another user";
        args =
            QStringList{QStringLiteral("--reuid=%1").arg(kNobody), QStringLiteral("--regid=%1").arg(kNobody),
                        "--clear-groups", "--", test::korCliPath()} +
            args;
        p.start(setpriv, args);
    } else {
        p.start(test::korCliPath(), args);
    }
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 2) << qPrintable(err);
    EXPECT_EQ(err.count(QStringLiteral("No permission to open %1").arg(pty.slavePath())), 1)
        << qPrintable(err);
    const QString group = QFileInfo(pty.slavePath()).group();
    if (!group.isEmpty() && group != QLatin1String("root")) {
        EXPECT_TRUE(err.contains(QStringLiteral("sudo usermod -aG %1 $USER").arg(group))) << qPrintable(err);
    }
    EXPECT_FALSE(err.contains(QLatin1String("already open"))) << qPrintable(err);
    EXPECT_TRUE(out.isEmpty()) << qPrintable(out);
}

// The simulator is killed in the middle of a read: the line vanished, said once; no data is printed.
TEST(PortMessagesCli, AControllerKilledMidRunIsALostLine) {
    QTemporaryDir dir;
    auto sim = test::SimProcess::fromText(
        QStringLiteral("[controller]\nthrottle = true\nanswer_delay_ms = 1500\n[windows]\n999 = 000000\n"));
    ASSERT_TRUE(sim->started()) << qPrintable(sim->error());
    const QString device = sim->device();
    CliProcess cli(test::boundStore(dir, device), {"read-window", "999"});
    QThread::msleep(700);
    ASSERT_EQ(::kill(sim->pid(), SIGKILL), 0);
    const CliResult r = cli.finish(30000);
    EXPECT_NE(r.status, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);
    EXPECT_FALSE(r.err.contains(QLatin1String("already open"))) << qPrintable(r.err);
    // Either the line failed under the read, or the read ended silent before the failure was seen.
    const bool lost = r.err.count(QStringLiteral("The line on COM1 (%1) failed").arg(device)) == 1;
    const bool silent = r.err.contains(QLatin1String("Timeout on win 999"));
    EXPECT_TRUE(lost || silent) << qPrintable(r.err);
    if (lost) {
        EXPECT_EQ(r.status, 2);
    }
}

} // namespace
} // namespace kor
