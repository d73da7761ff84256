// A run's hold on its device: the lock named after the device's canonical path, taken at a run's first
// open and kept across its closes, refused to every other run (another process, or another run of this
// process) with the holder named, taken over when its holder is gone.

#include "platform/device_run_lock.h"
#include "platform/port_map.h"
#include "platform/serial_port_line.h"
#include "platform/settings_store.h"
#include "tests/platform/pty_pair.h"
#include "tests/platform/qt_print.h"
#include "tests/support/qt_app.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using kor::DeviceRunLock;
using kor::PortError;
using kor::PortMap;
using kor::RunHold;
using kor::RunLockHolder;
using kor::SerialPortLine;
using kor::SettingsStore;
using kor::test::PtyPair;
using Result = DeviceRunLock::Result;

namespace {

// Every case has a runtime folder of its own (XDG_RUNTIME_DIR), so that the locks it makes are its own.
class DeviceRunLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        kor::test::qtApp();
        ASSERT_TRUE(runtime.isValid());
        ASSERT_TRUE(devices.isValid());
        saved = qgetenv("XDG_RUNTIME_DIR");
        hadSaved = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    void TearDown() override {
        if (hadSaved)
            qputenv("XDG_RUNTIME_DIR", saved);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

    // A file standing in for a device node: the lock only needs a path that exists.
    QString device(const QString& name) {
        const QString path = devices.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    }

    // A lock file as QLockFile writes it (process id, program, host), not held by anyone.
    void writeLockFile(const QString& path, qint64 pid, const QString& program, qint64 ageMs) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        if (pid > 0)
            f.write(QByteArray::number(pid) + '\n' + program.toUtf8() + '\n' +
                    QSysInfo::machineHostName().toUtf8() + '\n');
        f.close();
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            f.setFileTime(QDateTime::currentDateTime().addMSecs(-ageMs), QFileDevice::FileModificationTime));
    }

    static QString thisProgram() { return QFileInfo(QCoreApplication::applicationFilePath()).fileName(); }

    // A process id that ran and is gone.
    static qint64 deadPid() {
        const pid_t child = ::fork();
        if (child == 0) ::_exit(0);
        int status = 0;
        ::waitpid(child, &status, 0);
        return child;
    }

    QTemporaryDir runtime;
    QTemporaryDir devices;
    QByteArray saved;
    bool hadSaved = false;
};

TEST_F(DeviceRunLockTest, TheLockFolderIsTheRuntimeFoldersKorUpgrader) {
    EXPECT_EQ(DeviceRunLock::folder(), QDir(runtime.path()).filePath(QStringLiteral("kor-upgrader")));
    EXPECT_TRUE(QFileInfo(DeviceRunLock::folder()).isDir());
    // Without XDG_RUNTIME_DIR: a folder of the user's own in the temporary folder, writable by no one else.
    qunsetenv("XDG_RUNTIME_DIR");
    const QString fallback = DeviceRunLock::folder();
    EXPECT_EQ(fallback, QDir::temp().filePath(QStringLiteral("kor-upgrader-%1").arg(::getuid())));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(fallback).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

// /dev/serial/by-id/... is a symlink to /dev/ttyUSB0: both names are one lock.
TEST_F(DeviceRunLockTest, TheLockIsNamedAfterTheCanonicalPath) {
    const QString node = device(QStringLiteral("ttyUSB0"));
    const QString byId = devices.filePath(QStringLiteral("usb-FTDI_FT232R_A10K3XYZ-if00-port0"));
    ASSERT_TRUE(QFile::link(node, byId));
    EXPECT_EQ(DeviceRunLock::lockPathFor(byId), DeviceRunLock::lockPathFor(node));
    // The canonical path without its leading "/", "_" for "/" ("%5F" for a "_" of its own, as in the
    // temporary folder's "qt_temp").
    QString name = QFileInfo(node).canonicalFilePath().mid(1);
    name.replace(QLatin1Char('_'), QLatin1String("%5F")).replace(QLatin1Char('/'), QLatin1Char('_'));
    EXPECT_EQ(DeviceRunLock::lockPathFor(node), QDir(DeviceRunLock::folder()).filePath(name + ".lock"));
    RunHold byIdRun, nodeRun;
    ASSERT_EQ(byIdRun.take(byId), Result::Taken);
    EXPECT_EQ(nodeRun.take(node), Result::Held);
    // Names that differ only in where "_" and "/" stand are different devices.
    const QString a = device(QStringLiteral("a_b/c")), b = device(QStringLiteral("a/b_c"));
    EXPECT_NE(DeviceRunLock::lockPathFor(a), DeviceRunLock::lockPathFor(b));
    // A device that does not exist has no lock (its open fails on its own).
    QString why;
    EXPECT_TRUE(DeviceRunLock::lockPathFor(devices.filePath(QStringLiteral("gone")), &why).isEmpty());
    EXPECT_TRUE(why.contains(QLatin1String("does not exist"))) << qPrintable(why);
    RunHold run;
    EXPECT_EQ(run.take(devices.filePath(QStringLiteral("gone"))), Result::Unavailable);
}

TEST_F(DeviceRunLockTest, ASecondRunIsRefusedWithTheHolderNamed) {
    const QString dev = device(QStringLiteral("ttyS0"));
    RunHold first, second;
    ASSERT_EQ(first.take(dev), Result::Taken);
    // The run's own later opens find the lock theirs.
    EXPECT_EQ(first.take(dev), Result::Taken);
    EXPECT_TRUE(first.holds(dev));
    RunLockHolder holder;
    EXPECT_EQ(second.take(dev, &holder), Result::Held);
    EXPECT_FALSE(second.holds(dev));
    EXPECT_EQ(holder.pid, QCoreApplication::applicationPid());
    EXPECT_EQ(holder.program, thisProgram());
    EXPECT_EQ(holder.host, QSysInfo::machineHostName());
    EXPECT_EQ(holder.lockFile, DeviceRunLock::lockPathFor(dev));
    EXPECT_EQ(holder.text(), QStringLiteral("%1 (process %2 on %3)")
                                 .arg(thisProgram())
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(QSysInfo::machineHostName()));
    const std::optional<RunLockHolder> seen = DeviceRunLock::holderOf(dev);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->pid, QCoreApplication::applicationPid());
    // The first run ends: the second may have it, and the lock file goes with the holder.
    first.release();
    EXPECT_FALSE(DeviceRunLock::holderOf(dev).has_value());
    EXPECT_EQ(second.take(dev), Result::Taken);
    second.release();
    EXPECT_FALSE(QFileInfo::exists(DeviceRunLock::lockPathFor(dev)));
}

TEST_F(DeviceRunLockTest, DifferentDevicesDoNotBlockEachOther) {
    const QString a = device(QStringLiteral("ttyUSB0")), b = device(QStringLiteral("ttyUSB1"));
    RunHold runA, runB;
    EXPECT_EQ(runA.take(a), Result::Taken);
    EXPECT_EQ(runB.take(b), Result::Taken);
    EXPECT_TRUE(runA.holds(a));
    EXPECT_FALSE(runA.holds(b));
    EXPECT_TRUE(runB.holds(b));
}

TEST_F(DeviceRunLockTest, ALockWhoseProcessIsGoneIsTakenOver) {
    const QString dev = device(QStringLiteral("ttyUSB0"));
    const QString path = DeviceRunLock::lockPathFor(dev);
    writeLockFile(path, deadPid(), QStringLiteral("kor-cli"), 0);
    EXPECT_FALSE(DeviceRunLock::holderOf(dev).has_value());
    RunHold run;
    EXPECT_EQ(run.take(dev), Result::Taken);
    const std::optional<RunLockHolder> now = DeviceRunLock::holderOf(dev);
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(now->pid, QCoreApplication::applicationPid());
}

// QLockFile sees a process id that lives on in the same program as the holder; nobody holds the file,
// though (the process that made it is gone and its id was given to another run).
TEST_F(DeviceRunLockTest, ALockNobodyHoldsAnyMoreIsTakenOver) {
    const QString dev = device(QStringLiteral("ttyUSB0"));
    const QString path = DeviceRunLock::lockPathFor(dev);
    writeLockFile(path, QCoreApplication::applicationPid(), thisProgram(), 10000);
    EXPECT_FALSE(DeviceRunLock::holderOf(dev).has_value());
    RunHold run;
    EXPECT_EQ(run.take(dev), Result::Taken);
    // An unreadable lock file (its holder died while writing it) likewise, once it is not being made.
    const QString other = device(QStringLiteral("ttyUSB1"));
    writeLockFile(DeviceRunLock::lockPathFor(other), 0, QString(), 10000);
    RunHold second;
    EXPECT_EQ(second.take(other), Result::Taken);
}

TEST_F(DeviceRunLockTest, TheLockStaysWhileTheOwnerOrALineOfTheRunHoldsIt) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("s.ini")));
    PortMap map(store);
    auto hold = std::make_shared<RunHold>();
    auto line = std::make_unique<SerialPortLine>(map, pty.slavePath());
    line->setRunHold(hold);
    line->open();
    line->close();
    hold.reset(); // the owner lets go; the line still belongs to the run
    RunHold other;
    EXPECT_EQ(other.take(pty.slavePath()), Result::Held);
    line.reset();
    EXPECT_EQ(other.take(pty.slavePath()), Result::Taken);
}

// The lines of one run close and reopen the port; in between, a line of another run (another process, or
// another session of this one) is refused and says who holds the port.
TEST_F(DeviceRunLockTest, AnotherRunCannotOpenTheDeviceInTheGapsOfARun) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("s.ini")));
    store.setValue(kor::kAppKORupgrader, kor::kSectionPorts, QStringLiteral("COM3"), pty.slavePath());
    PortMap map(store);
    auto run = std::make_shared<RunHold>();
    SerialPortLine check(map), program(map);
    for (SerialPortLine* l : {&check, &program}) {
        l->setPortNumber(3);
        l->setRunHold(run);
    }
    check.open();
    check.close();

    auto other = std::make_shared<RunHold>();
    SerialPortLine intruder(map), unheld(map);
    intruder.setPortNumber(3);
    intruder.setRunHold(other);
    unheld.setPortNumber(3);
    for (SerialPortLine* l : {&intruder, &unheld}) {
        try {
            l->open();
            FAIL() << "opened a device another run holds";
        } catch (const PortError& e) {
            EXPECT_EQ(e.kind(), PortError::Kind::HeldByRun);
            const QString text = e.message();
            EXPECT_TRUE(text.startsWith(QStringLiteral("The port COM3 (%1) is in use by another run of the "
                                                       "KOR upgrader: %2 (process %3 on %4). Wait for that "
                                                       "run to end, then try again.")
                                            .arg(pty.slavePath(), thisProgram())
                                            .arg(QCoreApplication::applicationPid())
                                            .arg(QSysInfo::machineHostName())))
                << qPrintable(text);
            EXPECT_TRUE(text.contains(DeviceRunLock::lockPathFor(pty.slavePath()))) << qPrintable(text);
        }
        EXPECT_FALSE(l->isOpen());
    }
    EXPECT_FALSE(other->holds(pty.slavePath()));
    // The run's own next line opens as before.
    EXPECT_NO_THROW(program.open());
    program.close();
    run->release();
    EXPECT_NO_THROW(intruder.open());
    intruder.close();
}

// Sessions in threads of one process: one per device goes on side by side; two on one device, exactly one
// gets it.
TEST_F(DeviceRunLockTest, RunsInThreadsHoldTheirOwnDevices) {
    constexpr int kRounds = 20;
    constexpr int kThreads = 4;
    std::vector<QString> devs;
    for (int i = 0; i < kThreads; ++i)
        devs.push_back(device(QStringLiteral("ttyUSB%1").arg(i)));
    const QString shared = device(QStringLiteral("ttyShared"));
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> ownTaken{0}, sharedTaken{0}, sharedHeld{0};
        std::vector<std::unique_ptr<RunHold>> holds;
        for (int i = 0; i < kThreads; ++i)
            holds.push_back(std::make_unique<RunHold>());
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                if (holds[size_t(i)]->take(devs[size_t(i)]) == Result::Taken) ++ownTaken;
                const Result r = holds[size_t(i)]->take(shared);
                if (r == Result::Taken) ++sharedTaken;
                if (r == Result::Held) ++sharedHeld;
            });
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(ownTaken, kThreads) << round;
        EXPECT_EQ(sharedTaken, 1) << round;
        EXPECT_EQ(sharedHeld, kThreads - 1) << round;
    }
}

} // namespace

// A lock folder that cannot be used: no lock is had, the reason names the folder, and a line of a run
// refuses to open the device (nothing reaches the far side) instead of running unlocked.
TEST_F(DeviceRunLockTest, ALockFolderThatCannotBeUsedRefusesTheRunNamingTheFolder) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString asFile = tmp.filePath(QStringLiteral("runtime-with-a-file"));
    QDir().mkpath(asFile);
    QFile(QDir(asFile).filePath(QStringLiteral("kor-upgrader"))).open(QIODevice::WriteOnly);
    const QString othersTmp = tmp.filePath(QStringLiteral("others-tmp"));
    QDir().mkpath(QDir(othersTmp).filePath(QStringLiteral("kor-upgrader-%1").arg(::getuid())));
    const QString othersFolder = QDir(othersTmp).filePath(QStringLiteral("kor-upgrader-%1").arg(::getuid()));
    // Made by someone else (a root-run test hands it to nobody; otherwise it is made writable by all).
    if (::getuid() == 0)
        ASSERT_EQ(::chown(QFile::encodeName(othersFolder).constData(), 65534, 65534), 0);
    else
        ASSERT_EQ(::chmod(QFile::encodeName(othersFolder).constData(), 0777), 0);

    struct Case {
        const char* name;
        QByteArray runtime; // XDG_RUNTIME_DIR; empty: unset
        QByteArray tmpdir;  // TMPDIR
        QString folder;     // the folder the reason names
        QString reason;
    };
    const Case cases[] = {
        {"a runtime folder nobody can write in (a system file system)", "/proc", QByteArray(),
         QStringLiteral("/proc/kor-upgrader"), QStringLiteral("cannot be made")},
        {"a file where the lock folder should be", asFile.toLocal8Bit(), QByteArray(),
         QDir(asFile).filePath(QStringLiteral("kor-upgrader")), QStringLiteral("is not a folder")},
        {"the temporary folder's lock folder made by another user", QByteArray(), othersTmp.toLocal8Bit(),
         othersFolder, QStringLiteral("is not the user's own")},
    };
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const QByteArray savedTmp = qgetenv("TMPDIR");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", c.runtime);
        if (!c.tmpdir.isEmpty()) qputenv("TMPDIR", c.tmpdir);
        QString why;
        EXPECT_TRUE(DeviceRunLock::folder(&why).isEmpty());
        EXPECT_TRUE(why.contains(c.folder) && why.contains(c.reason)) << qPrintable(why);
        RunHold run;
        why.clear();
        EXPECT_EQ(run.take(pty.slavePath(), nullptr, &why), Result::Unavailable);
        EXPECT_TRUE(why.contains(c.folder)) << qPrintable(why);

        QTemporaryDir dir;
        SettingsStore store(dir.filePath(QStringLiteral("s.ini")));
        PortMap map(store);
        SerialPortLine line(map, pty.slavePath());
        line.setRunHold(std::make_shared<RunHold>());
        try {
            line.open();
            FAIL() << "opened a device without its run lock";
        } catch (const PortError& e) {
            EXPECT_EQ(e.kind(), PortError::Kind::LockUnavailable);
            EXPECT_TRUE(e.message().startsWith(
                QStringLiteral("The port %1 cannot be held for this run: ").arg(pty.slavePath())))
                << qPrintable(e.message());
            EXPECT_TRUE(e.message().contains(c.folder)) << qPrintable(e.message());
        }
        EXPECT_FALSE(line.isOpen());
        EXPECT_TRUE(pty.receive(1, 50).isEmpty());
        qputenv("TMPDIR", savedTmp);
    }
}

// A user without rights to the runtime folder it was handed (XDG_RUNTIME_DIR kept over a su without "-"):
// the reason is the system's own.
TEST_F(DeviceRunLockTest, AUserWithoutRightsToTheRuntimeFolderIsToldWhy) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to become another user";
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        QString why;
        const bool refused = DeviceRunLock::folder(&why).isEmpty();
        ::_exit(refused && why.contains(QLatin1String("Permission denied")) &&
                        why.contains(QDir(runtime.path()).filePath(QStringLiteral("kor-upgrader")))
                    ? 0
                    : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
