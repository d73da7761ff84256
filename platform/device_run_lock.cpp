#include "device_run_lock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kor {

namespace {

constexpr char kFolderName[] = "kor-upgrader";

// QLockFile creates its file and locks it (flock) at once, then writes the holder into it: a file that
// nobody locks and that is older than this was left by a holder that is gone, not one being made.
constexpr qint64 kMakingGraceMs = 2000;

// The device with every symlink resolved. Windows has no path for a port: its name ("COM3", also given
// as "\\.\COM3") stands for it.
QString canonicalName(const QString& device) {
#if defined(Q_OS_WIN)
    QString name = device.trimmed();
    if (name.startsWith(QLatin1String("\\\\.\\"))) name = name.mid(4);
    return name.toUpper();
#else
    return QFileInfo(device).canonicalFilePath();
#endif
}

QString lockName(const QString& canonical) {
    QString name = canonical.startsWith(QLatin1Char('/')) ? canonical.mid(1) : canonical;
    name.replace(QLatin1Char('%'), QLatin1String("%25"));
    name.replace(QLatin1Char('_'), QLatin1String("%5F"));
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    name.replace(QLatin1Char(':'), QLatin1String("%3A"));
    return name + QStringLiteral(".lock");
}

RunLockHolder readHolder(const QString& path) {
    RunLockHolder h;
    h.lockFile = path;
    QLockFile(path).getLockInfo(&h.pid, &h.host, &h.program);
    return h;
}

#if defined(Q_OS_UNIX)
enum class FileHold { Held, Free, Gone };

// Whether a process holds the lock file: QLockFile keeps it locked (flock) for as long as it holds it, and
// the system lets such a lock go with the process. A probe that finds it free lets go at once.
FileHold fileHold(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return FileHold::Gone;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free ? FileHold::Free : FileHold::Held;
}
#endif

// A lock file that QLockFile does not see as stale but nobody holds: unreadable (its holder died while
// making it), or naming a process id that now belongs to another process of the same program.
bool abandoned(const QString& path) {
#if defined(Q_OS_UNIX)
    if (fileHold(path) != FileHold::Free) return false;
    const QDateTime made = QFileInfo(path).lastModified();
    return made.isValid() && made.msecsTo(QDateTime::currentDateTime()) > kMakingGraceMs;
#else
    Q_UNUSED(path);
    return false;
#endif
}

} // namespace

QString RunLockHolder::text() const {
    const QString who = program.isEmpty() ? QStringLiteral("a program") : program;
    if (pid <= 0) return QStringLiteral("%1 (its lock file cannot be read)").arg(who);
    return QStringLiteral("%1 (process %2 on %3)")
        .arg(who)
        .arg(pid)
        .arg(host.isEmpty() ? QStringLiteral("this PC") : host);
}

QString DeviceRunLock::folder(QString* why) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
        const QString dir = QDir(runtime).filePath(QLatin1String(kFolderName));
#if defined(Q_OS_UNIX)
        // XDG_RUNTIME_DIR may name another user's folder (kept over a su without "-"): the reason says so.
        const QByteArray native = QFile::encodeName(dir);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            if (why)
                *why = QStringLiteral("the lock folder %1 cannot be made (%2)")
                           .arg(dir, QString::fromLocal8Bit(::strerror(errno)));
            return QString();
        }
        if (!QFileInfo(dir).isDir()) {
            if (why) *why = QStringLiteral("the lock folder %1 is not a folder").arg(dir);
            return QString();
        }
        if (::access(native.constData(), W_OK | X_OK) != 0) {
            if (why)
                *why = QStringLiteral("the lock folder %1 cannot be written (%2)")
                           .arg(dir, QString::fromLocal8Bit(::strerror(errno)));
            return QString();
        }
        return dir;
#else
        if (QDir().mkpath(dir)) return dir;
        if (why) *why = QStringLiteral("the lock folder %1 cannot be made").arg(dir);
        return QString();
#endif
    }
#if defined(Q_OS_UNIX)
    // Qt's own runtime folder without XDG_RUNTIME_DIR is the same idea, with a warning on standard error
    // at every start. The temporary folder is shared: the folder must be the user's own, writable by no
    // one else, or anyone could make or fake its locks.
    const QString dir =
        QDir::temp().filePath(QStringLiteral("%1-%2").arg(QLatin1String(kFolderName)).arg(::getuid()));
    const QByteArray native = QFile::encodeName(dir);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        if (why)
            *why = QStringLiteral("the lock folder %1 cannot be made (%2)")
                       .arg(dir, QString::fromLocal8Bit(::strerror(errno)));
        return QString();
    }
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        if (why)
            *why = QStringLiteral("the lock folder %1 is not the user's own (another user may have made it)")
                       .arg(dir);
        return QString();
    }
    return dir;
#else
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty()) base = QDir::tempPath();
    const QString dir = QDir(base).filePath(QLatin1String(kFolderName));
    if (QDir().mkpath(dir)) return dir;
    if (why) *why = QStringLiteral("the lock folder %1 cannot be made").arg(dir);
    return QString();
#endif
}

QString DeviceRunLock::lockPathFor(const QString& device, QString* why) {
    const QString canonical = canonicalName(device);
    if (canonical.isEmpty()) {
        if (why) *why = QStringLiteral("%1 does not exist").arg(device);
        return QString();
    }
    const QString dir = folder(why);
    return dir.isEmpty() ? QString() : QDir(dir).filePath(lockName(canonical));
}

DeviceRunLock::DeviceRunLock(const QString& device)
    : canonical_(canonicalName(device)), folderProblem_(), path_(lockPathFor(device, &folderProblem_)) {}

DeviceRunLock::~DeviceRunLock() {
    unlock();
}

bool DeviceRunLock::isLocked() const {
    return file_ && file_->isLocked();
}

DeviceRunLock::Result DeviceRunLock::tryLock(RunLockHolder* holder, QString* why) {
    if (isLocked()) return Result::Taken;
    // The folder may have gone since (a runtime folder emptied at logout): made again here.
    QString problem = folderProblem_;
    if (!path_.isEmpty() && folder(&problem).isEmpty()) path_.clear();
    if (path_.isEmpty()) {
        if (why) *why = problem;
        return Result::Unavailable;
    }
    if (!file_) {
        file_ = std::make_unique<QLockFile>(path_);
        // A run lasts as long as it lasts: never stale by age, only when its holder is gone.
        file_->setStaleLockTime(0);
    }
    // Qt takes over a lock whose process is gone (or whose process id now runs another program). Another
    // attempt follows a lock let go meanwhile, or the removal of one that nobody holds any more.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (file_->tryLock(0)) return Result::Taken;
        if (file_->error() != QLockFile::LockFailedError) {
            if (why)
                *why = QStringLiteral("the lock file %1 cannot be written (%2)")
                           .arg(path_, file_->error() == QLockFile::PermissionError
                                           ? QStringLiteral("no permission")
                                           : QStringLiteral("the folder or the file refused it"));
            file_.reset();
            return Result::Unavailable;
        }
        const RunLockHolder other = readHolder(path_);
        if (other.pid <= 0 && !QFileInfo::exists(path_)) continue;
        if (abandoned(path_) && file_->removeStaleLockFile()) continue;
        if (holder) *holder = other;
        return Result::Held;
    }
    if (holder) *holder = readHolder(path_);
    return Result::Held;
}

void DeviceRunLock::unlock() {
    if (file_) file_->unlock();
}

std::optional<RunLockHolder> DeviceRunLock::holderOf(const QString& device) {
    const QString path = lockPathFor(device);
    if (path.isEmpty() || !QFileInfo::exists(path)) return std::nullopt;
#if defined(Q_OS_UNIX)
    if (fileHold(path) != FileHold::Held) return std::nullopt;
#else
    QLockFile probe(path);
    probe.setStaleLockTime(0);
    if (probe.tryLock(0)) {
        probe.unlock();
        return std::nullopt;
    }
    if (probe.error() != QLockFile::LockFailedError) return std::nullopt;
#endif
    return readHolder(path);
}

RunHold::RunHold() = default;
RunHold::~RunHold() = default;

DeviceRunLock::Result RunHold::take(const QString& device, RunLockHolder* holder, QString* why) {
    const QString canonical = canonicalName(device);
    if (canonical.isEmpty()) {
        if (why) *why = QStringLiteral("%1 does not exist").arg(device);
        return DeviceRunLock::Result::Unavailable;
    }
    const std::lock_guard<std::mutex> guard(mutex_);
    std::unique_ptr<DeviceRunLock>& lock = locks_[canonical];
    if (!lock) lock = std::make_unique<DeviceRunLock>(canonical);
    const DeviceRunLock::Result result = lock->tryLock(holder, why);
    if (result != DeviceRunLock::Result::Taken) locks_.erase(canonical);
    return result;
}

bool RunHold::holds(const QString& device) const {
    const QString canonical = canonicalName(device);
    const std::lock_guard<std::mutex> guard(mutex_);
    const auto it = locks_.find(canonical);
    return it != locks_.end() && it->second->isLocked();
}

void RunHold::release() {
    const std::lock_guard<std::mutex> guard(mutex_);
    locks_.clear();
}

} // namespace kor
