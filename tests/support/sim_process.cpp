/*
 * Runs kor-sim as a child process for one test. start() makes a temporary folder and spawns the
 * simulator with its standard output on a pipe and its standard error in a file, then reads the
 * pipe one byte at a time until the first line, which is the device path. stop() sends SIGTERM,
 * falling back to SIGKILL, reaps the child and parses the dump it wrote into a SimMemory. The
 * destructor stops it if needed, keeps any sanitizer report from the error file and removes the
 * temporary folder and any scenario that fromText wrote. error() and logText() read their files on
 * every call, so they show what was written up to that moment.
 */
#include "sim_process.h"

#include "tests/support/sanitizer_reports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kor::test {

namespace {

// The simulator prints its device path as soon as it serves the line.
constexpr int kStartTimeoutMs = 5000;
// SIGTERM makes it write its dump and end at once; past this it is killed.
constexpr int kStopTimeoutMs = 5000;
// waitForExit checks waitpid at this step, so a 5000 ms limit is about 500 checks.
constexpr int kExitPollMs = 10;

// A missing or unreadable file reads as empty instead of failing, so callers need no separate
// check.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Splits ms into whole seconds and nanoseconds: 1500 gives {1, 500000000}.
void sleepMs(int ms) {
    timespec t{ms / 1000, long(ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

// Turns each backslash, x and two hex digits into the character with that code, so "a\x20b"
// becomes "a b". A backslash-x without two valid hex digits after it is copied unchanged.
QString unescape(const QString& v) {
    QString out;
    for (int i = 0; i < v.size(); ++i) {
        if (v[i] == QLatin1Char('\\') && i + 3 < v.size() && v[i + 1] == QLatin1Char('x')) {
            bool ok = false;
            const int code = v.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 3;
                continue;
            }
        }
        out += v[i];
    }
    return out;
}

} // namespace

QByteArray SimMemory::bytes(const QMap<quint32, quint8>& memory, quint32 first, int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += char(memory.value(first + quint32(i), 0xFF));
    return out;
}

// KOR_BIN_DIR wins. Otherwise the running program is resolved through /proc/self/exe and
// ../bin/kor-sim is preferred; failing that, the path in its own folder is returned without
// checking that it exists.
QString SimProcess::simulatorPath() {
    const QByteArray env = qgetenv("KOR_BIN_DIR");
    if (!env.isEmpty()) return QDir(QString::fromLocal8Bit(env)).filePath(QStringLiteral("kor-sim"));
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QDir dir = QFileInfo(self).dir();
    const QString beside = dir.filePath(QStringLiteral("../bin/kor-sim"));
    if (QFileInfo::exists(beside)) return QDir::cleanPath(beside);
    return dir.filePath(QStringLiteral("kor-sim"));
}

QString SimProcess::scenarioFolder() {
    const QByteArray env = qgetenv("KOR_SOURCE_DIR");
    if (!env.isEmpty()) return QDir(QString::fromLocal8Bit(env)).filePath(QStringLiteral("sim/scenarios"));
    // The source tree this test support was built from (absolute, whatever __FILE__ looks like).
    return QDir(QStringLiteral(KOR_TEST_SOURCE_DIR)).filePath(QStringLiteral("sim/scenarios"));
}

SimProcess::SimProcess(const QString& scenario, const QStringList& extraArgs) {
    scenario_ = scenario;
    // A relative name that exists from the working directory is used as given; only a missing
    // relative name is joined to the scenario folder. An absolute path is never changed.
    if (QFileInfo(scenario).isRelative() && !QFileInfo::exists(scenario))
        scenario_ = QDir(scenarioFolder()).filePath(scenario);
    start(extraArgs);
}

std::unique_ptr<SimProcess> SimProcess::fromText(const QString& iniText, const QStringList& extraArgs) {
    // Auto-removal is off so the file outlives this object; ownedScenario_ makes the destructor
    // delete it.
    QTemporaryFile f(QDir::temp().filePath(QStringLiteral("kor-sim-scenario-XXXXXX.ini")));
    f.setAutoRemove(false);
    QString path;
    // If the file cannot be made, path stays empty and the simulator starts on an empty scenario
    // name, so the failure shows through started() and error().
    if (f.open()) {
        f.write(iniText.toUtf8());
        path = f.fileName();
        f.close();
    }
    std::unique_ptr<SimProcess> p(new SimProcess(path, extraArgs));
    p->ownedScenario_ = path;
    return p;
}

SimProcess::~SimProcess() {
    // Stopping first makes the error file complete before it is read for a report. pid_ is
    // positive only after a successful spawn, and the folder is removed last because the error
    // file lives in it.
    if (running_) stop();
    // The simulator's standard error, read by no test once it ran: its sanitizer reports are kept.
    if (pid_ > 0) keepSanitizerReport(QStringLiteral("kor-sim"), pid_, readAll(stderrPath_));
    if (stdoutFd_ >= 0) ::close(stdoutFd_);
    if (!tempDir_.isEmpty()) QDir(tempDir_).removeRecursively();
    if (!ownedScenario_.isEmpty()) QFile::remove(ownedScenario_);
}

bool SimProcess::started() const {
    // device_ is set only once a first line was read and stays after stop(), so a stopped
    // simulator still counts as started.
    return running_ || !device_.isEmpty();
}
QString SimProcess::error() const {
    const QString err = QString::fromLocal8Bit(readAll(stderrPath_)).trimmed();
    if (err.isEmpty()) return error_;
    // Joins the harness's own reason and the error file as "reason: file text", or gives either
    // one alone when the other is empty.
    return error_.isEmpty() ? err : error_ + QStringLiteral(": ") + err;
}
QString SimProcess::device() const {
    return device_;
}

QString SimProcess::logText() const {
    // Without a named log file the error file is read, which covers "--log -".
    return QString::fromLocal8Bit(readAll(logPath_.isEmpty() ? stderrPath_ : logPath_));
}

void SimProcess::start(const QStringList& extraArgs) {
    QTemporaryDir dir(QDir::temp().filePath(QStringLiteral("kor-sim-XXXXXX")));
    // Auto-removal is off so the folder outlives this function; the destructor removes it. On
    // every failure below, error_ is set and running_ stays false.
    dir.setAutoRemove(false);
    if (!dir.isValid()) {
        error_ = QStringLiteral("cannot make a temporary folder");
        return;
    }
    tempDir_ = dir.path();
    dumpPath_ = dir.filePath(QStringLiteral("dump.txt"));
    stderrPath_ = dir.filePath(QStringLiteral("stderr.txt"));

    const QString program = simulatorPath();
    QStringList args{program,   QStringLiteral("--scenario"),        scenario_, QStringLiteral("--dump"),
                     dumpPath_, QStringLiteral("--exit-with-parent")};
    for (int i = 0; i < extraArgs.size(); ++i) {
        args << extraArgs[i];
        // A bare --log gets a log file in the temporary folder inserted right after it. So
        // {"--log", "--fast"} becomes --log, the log path, --fast. "--log FILE" passes through and
        // logText reads FILE.
        if (extraArgs[i] != QLatin1String("--log")) continue;
        const bool named = i + 1 < extraArgs.size() && !extraArgs[i + 1].startsWith(QLatin1String("--"));
        if (!named) {
            logPath_ = dir.filePath(QStringLiteral("log.txt"));
            args << logPath_;
        } else if (extraArgs[i + 1] != QLatin1String("-")) {
            logPath_ = extraArgs[i + 1]; // "-": the log is in the stderr file
        }
    }

    int out[2];
    // O_CLOEXEC on both ends; the child still gets the write end as its fd 1, because dup2 clears
    // that flag on the copy.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        error_ = QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const QByteArray errPath = QFile::encodeName(stderrPath_);
    // The child opens its standard error itself, emptying any earlier file.
    posix_spawn_file_actions_addopen(&actions, 2, errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<QByteArray> argBytes;
    for (const QString& a : args)
        argBytes.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (auto& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn returns an error number instead of setting errno. The test's own environment is
    // passed on unchanged.
    const int rc = posix_spawn(&pid_, argBytes[0].constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    stdoutFd_ = out[0];
    if (rc != 0) {
        // pid_ is -1 so the destructor keeps no report; the read end is still closed there.
        pid_ = -1;
        error_ = QStringLiteral("cannot start %1: %2").arg(program, QString::fromLocal8Bit(strerror(rc)));
        return;
    }
    running_ = true;

    // The first line of its output is the device path.
    QByteArray line;
    timespec t0{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Recomputed on each pass from the monotonic clock, so interruptions never stretch the 5 s
        // total: after 4800 ms, poll waits at most 200 ms.
        const int left =
            kStartTimeoutMs - int((now.tv_sec - t0.tv_sec) * 1000 + (now.tv_nsec - t0.tv_nsec) / 1000000);
        if (left <= 0) {
            error_ = QStringLiteral("kor-sim gave no device within %1 ms").arg(kStartTimeoutMs);
            break;
        }
        pollfd p{stdoutFd_, POLLIN, 0};
        // A poll timeout or an interruption loops back to the time check, which ends the loop.
        if (::poll(&p, 1, left) <= 0) continue;
        char c;
        const ssize_t n = ::read(stdoutFd_, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        // Zero is end of file: the child closed its standard output, for example by exiting.
        if (n <= 0) {
            error_ = QStringLiteral("kor-sim ended before it served the line");
            break;
        }
        // The newline is not kept, and any bytes after it stay unread in the pipe.
        if (c == '\n') {
            device_ = QString::fromLocal8Bit(line);
            return;
        }
        line += c;
    }
    // Not started: make sure it is gone and note how it ended.
    ::kill(pid_, SIGKILL);
    waitForExit(kStopTimeoutMs);
    running_ = false;
}

bool SimProcess::waitForExit(int timeoutMs) {
    for (int waited = 0;; waited += kExitPollMs) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // An end by a signal, such as the SIGKILL above, records -1.
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return true;
        }
        // A failing waitpid, for example on a child already reaped, counts as exited and leaves
        // the status unchanged.
        if (r < 0) return true; // not our child any more
        // The time is counted in sleep steps, not on the wall clock.
        if (waited >= timeoutMs) return false;
        sleepMs(kExitPollMs);
    }
}

SimMemory SimProcess::stop() {
    // A second call sends no signal and parses the same dump again; after a failed start there is
    // no dump, and the SimMemory is empty.
    if (running_) {
        ::kill(pid_, SIGTERM);
        if (!waitForExit(kStopTimeoutMs)) {
            ::kill(pid_, SIGKILL);
            waitForExit(kStopTimeoutMs);
        }
        running_ = false;
    }
    return parseDump(readAll(dumpPath_));
}

// Reads "kind key value" lines: "flash 1000 0102" sets flash[0x1000] to 0x01 and flash[0x1001] to
// 0x02, and "state mode boot" sets state["mode"] to "boot". Comments, lines without a space and
// unknown kinds are skipped.
SimMemory SimProcess::parseDump(const QByteArray& text) {
    SimMemory m;
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const int s1 = line.indexOf(QLatin1Char(' '));
        if (s1 < 0) continue;
        const QString kind = line.left(s1);
        const int s2 = line.indexOf(QLatin1Char(' '), s1 + 1);
        // Only the first two spaces split the line, so the value keeps any later spaces; a line
        // with only a key has an empty value.
        const QString key = s2 < 0 ? line.mid(s1 + 1) : line.mid(s1 + 1, s2 - s1 - 1);
        const QString value = s2 < 0 ? QString() : line.mid(s2 + 1);
        if (kind == QLatin1String("state")) {
            m.state[key] = unescape(value);
            continue;
        }
        QMap<quint32, quint8>* memory = kind == QLatin1String("flash")     ? &m.flash
                                        : kind == QLatin1String("eeprom")  ? &m.eeprom
                                        : kind == QLatin1String("hvflash") ? &m.hvflash
                                                                           : nullptr;
        if (!memory) continue;
        bool ok = false;
        const quint32 at = key.toUInt(&ok, 16);
        const QByteArray bytes = QByteArray::fromHex(value.toLatin1());
        // A key that is not hex skips the line. A later line overwrites earlier bytes at the same
        // address.
        if (!ok) continue;
        for (int i = 0; i < bytes.size(); ++i)
            (*memory)[at + quint32(i)] = quint8(bytes[i]);
    }
    return m;
}

} // namespace kor::test
