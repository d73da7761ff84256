#pragma once
// A run's hold on its device. A run of kor-upgrader or kor-cli closes and reopens its port on its own
// (after the window-999 write, for the bootloader link, between the reading and the programming run); in
// those gaps a second run could open the same device and the first would then fail. So a run takes a lock
// of this tool's own at its first open and keeps it across its own closes and reopens until it ends, and
// every open by either tool looks at it.
//
// The lock is a QLockFile named after the device's canonical path (symlinks resolved, so
// /dev/serial/by-id/... and /dev/ttyUSB0 are one lock) in the user's runtime folder: $XDG_RUNTIME_DIR/
// kor-upgrader, else (no XDG_RUNTIME_DIR) a folder of the user's own in the temporary folder
// (/tmp/kor-upgrader-UID, mode 0700). It holds the holder's process id, program name and host. A lock
// whose holder is gone (the process ended, or it holds the file no more) is taken over.

#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class QLockFile;

namespace kor {

// Who holds a device: the process, its program and its host, from the lock file.
struct RunLockHolder {
    qint64 pid = 0;
    QString program;
    QString host;
    QString lockFile;
    // "kor-cli (process 1234 on bench-7)"
    QString text() const;
};

class DeviceRunLock {
public:
    // The lock of `device` (any name of it: a symlink, a by-id name). Takes nothing yet.
    explicit DeviceRunLock(const QString& device);
    ~DeviceRunLock(); // releases the lock when taken
    DeviceRunLock(const DeviceRunLock&) = delete;
    DeviceRunLock& operator=(const DeviceRunLock&) = delete;

    enum class Result {
        Taken,      // this object holds the lock now
        Held,       // another run holds it (`holder` says who)
        Unavailable // no lock can be had: no such device, or the folder or file cannot be written (`why`)
    };
    // A run whose device exists but whose lock cannot be had is refused before its first byte: going on
    // unlocked would let a second run into the gaps of this one, and a pump would be left half-programmed
    // by two tools at once. The refusal names the folder and the reason, so the user can mend it.
    // Never waits. Calling it again while taken returns Taken.
    Result tryLock(RunLockHolder* holder = nullptr, QString* why = nullptr);
    void unlock();
    bool isLocked() const;

    // The device's path with every symlink resolved (on Windows the port's name, "COM3"); empty when it
    // does not exist.
    QString canonicalDevice() const { return canonical_; }
    QString lockPath() const { return path_; }

    // The run that holds `device`, without taking the lock; none when it is free or its holder is gone.
    static std::optional<RunLockHolder> holderOf(const QString& device);
    // The folder of the locks (see above); made when missing. Empty when it cannot be made, cannot be
    // written or is not the user's own; `why` then names the folder and the reason.
    static QString folder(QString* why = nullptr);
    // The lock file of `device`: the canonical path without its leading "/", "_" for "/" ("%5F" for a
    // "_" of its own, "%25" for "%"), and ".lock": /dev/ttyUSB0 is dev_ttyUSB0.lock. Empty when the device
    // does not exist or the folder cannot be had.
    static QString lockPathFor(const QString& device, QString* why = nullptr);

private:
    // Members are made in this order: path_ is computed into folderProblem_, which must exist by then.
    QString canonical_;
    QString folderProblem_;
    QString path_;
    std::unique_ptr<QLockFile> file_;
};

// The hold of one run on its device: made by the run's owner (a kor-cli session, the windows' programming
// sequence) and handed by the line factory to every line the run makes, so that the lock is kept while the
// owner or any line of the run holds it. The first open of a device takes its lock; later opens of the
// same run find it theirs. Released when the last holder lets go. Thread-safe; a hold is one run's own:
// two holds never share a lock, even in one process (the second is refused).
class RunHold {
public:
    RunHold();
    ~RunHold();
    RunHold(const RunHold&) = delete;
    RunHold& operator=(const RunHold&) = delete;

    // As DeviceRunLock::tryLock, for this run: Taken when the run holds `device` (now, or since an earlier
    // open).
    DeviceRunLock::Result take(const QString& device, RunLockHolder* holder = nullptr,
                               QString* why = nullptr);
    bool holds(const QString& device) const;
    // Lets every device go (the run has ended early).
    void release();

private:
    mutable std::mutex mutex_;
    std::map<QString, std::unique_ptr<DeviceRunLock>> locks_; // by canonical path
};

} // namespace kor
