#include "serial_port_line.h"

#include "clock.h"
#include "device_run_lock.h"
#include "port_map.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#elif defined(Q_OS_WIN)
#include <qt_windows.h>
#endif

namespace kor {

namespace {
// The longest a close or a speed change waits for written bytes to leave: a record of about 80
// characters takes 0.1 s at 9600 baud; more than this is a line held by flow control.
constexpr int kDrainLimitMs = 2000;
// How often the driver's output queue is looked at while it empties.
constexpr int kDrainPollMs = 1;
// A line that fails this soon after its open was most likely taken by a service probing the adapter.
constexpr int kEarlyFailureMs = 1000;

// What a UUCP lock file of `device` ("LCK..ttyUSB0", as serial programs and Qt's serial port leave them)
// says of its holder: "Its lock file names process 1234 (minicom): ..."; empty when there is none.
QString lockFileHolder(const QString& device) {
    // Named after the tty ("LCK..ttyUSB0"), or after its path below /dev with "/" as "_" ("LCK..pts_3"),
    // as Qt's serial port names it.
    const QString path = QFileInfo(device).canonicalFilePath();
    QString belowDev = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : QFileInfo(path).fileName();
    belowDev.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QStringList names{QStringLiteral("LCK..") + QFileInfo(path).fileName(),
                            QStringLiteral("LCK..") + belowDev};
    for (const QString& folder : {QStringLiteral("/var/lock"), QStringLiteral("/run/lock"), QDir::tempPath()})
        for (const QString& name : names) {
            QFile lock(QDir(folder).filePath(name));
            if (!lock.open(QIODevice::ReadOnly)) continue;
            const QList<QByteArray> lines = lock.read(256).split('\n');
            const QByteArray pid = lines.value(0).trimmed();
            if (pid.isEmpty()) continue;
#if defined(Q_OS_UNIX)
            // A lock left behind by a process that is gone holds nothing.
            if (::kill(pid_t(pid.toLongLong()), 0) != 0 && errno != EPERM) continue;
#endif
            const QByteArray program = lines.value(1).trimmed();
            const QString holder = program.isEmpty()
                                       ? QStringLiteral("process %1").arg(QLatin1String(pid))
                                       : QStringLiteral("process %1 (%2)")
                                             .arg(QLatin1String(pid), QString::fromLocal8Bit(program));
            return QStringLiteral("Its lock file names %1: close that program (the lock file is %2).")
                .arg(holder, lock.fileName());
        }
    return QString();
}

// What a person at the bench can act on. The system's own text ("Inappropriate ioctl for device" for a
// closed pseudo-terminal or a pulled USB adapter) says nothing to them; it goes to the trace only.
QString lineFailureText(QSerialPort::SerialPortError e) {
    switch (e) {
    case QSerialPort::ResourceError:
        return QStringLiteral("the line was lost: the adapter was unplugged, or the device at the far end "
                              "went away");
    case QSerialPort::ReadError:
        return QStringLiteral("the line could not be read: the adapter was unplugged, or the device at the "
                              "far end closed the line");
    case QSerialPort::WriteError:
        return QStringLiteral("the line could not be written: the adapter was unplugged, or the device at "
                              "the far end closed the line");
    default:
        return QStringLiteral("the line failed");
    }
}

// For a port that does not exist: the ports that do, so that the person sees the right one.
QString presentPortsText() {
    QStringList names;
    for (const SerialPortEntry& p : listSerialPorts()) {
        const QString stable = p.stableName();
        names << (stable.isEmpty() || stable == p.device ? p.device
                                                         : QStringLiteral("%1 (%2)").arg(p.device, stable));
    }
    return names.isEmpty() ? QStringLiteral("No serial port is present.")
                           : QStringLiteral("Ports present: %1.").arg(names.join(QStringLiteral(", ")));
}

// For a device the user may not open: its group, and how the user joins it.
QString groupHint(const QString& device) {
    const QString group = QFileInfo(QFileInfo(device).canonicalFilePath()).group();
    if (group.isEmpty() || group == QLatin1String("root"))
        return QStringLiteral("Ask the administrator for read and write access to %1.").arg(device);
    return QStringLiteral("It belongs to the group %1: add the user to it (sudo usermod -aG %1 $USER), then "
                          "log out and in again.")
        .arg(group);
}

} // namespace

SerialPortLine::SerialPortLine(const PortMap& map, const QString& deviceOverride, QObject* parent)
    : Line(parent), map_(map), override_(deviceOverride) {
    connect(&port_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        // A resource error is an adapter pulled out or the far side of a pty gone: every later operation
        // on this line fails until it is opened again.
        if (e == QSerialPort::ResourceError || e == QSerialPort::ReadError || e == QSerialPort::WriteError) {
            failed_ = true;
            failure_ = lineFailureText(e);
            traceEvent("line failed", port_.errorString());
        }
    });
}

SerialPortLine::~SerialPortLine() {
    if (!port_.isOpen()) return;
#if defined(Q_OS_UNIX)
    lowLatency_.restore(int(port_.handle()));
#endif
    port_.close();
}

QString portThievesHint() {
#if defined(Q_OS_LINUX)
    return QStringLiteral(
        "If no program of yours holds it: a modem manager (ModemManager) or a braille-display service "
        "(brltty) probing the adapter is a common cause on Linux. The udev rule shipped with the tool "
        "(99-kor-serial-adapters.rules among its documentation, see the README) tells both to leave "
        "USB serial adapters alone.");
#else
    return QString();
#endif
}

QString SerialPortLine::place() const {
    if (!override_.isEmpty()) return override_;
    const QString dev = device();
    return dev.isEmpty() ? QStringLiteral("COM%1").arg(portNumber())
                         : QStringLiteral("COM%1 (%2)").arg(portNumber()).arg(dev);
}

PortError SerialPortLine::portError(PortError::Kind kind, const QString& why) const {
    PortError e(kind, portNumber(), why);
    e.setPlace(place());
    return e;
}

PortError SerialPortLine::lineError(const QString& why) const {
    PortError e = portError(PortError::Kind::Io, why);
    if (openedAt_ >= 0 && Clock::seconds() - openedAt_ < kEarlyFailureMs / 1000.0)
        e.addHint(portThievesHint());
    return e;
}

QString SerialPortLine::device() const {
    return override_.isEmpty() ? map_.deviceFor(portNumber()) : override_;
}

void SerialPortLine::open() {
    const QString dev = device();
    if (port_.isOpen())
        throw portError(PortError::Kind::AlreadyOpen, QStringLiteral("%1 is already open").arg(dev));
    if (dev.isEmpty())
        throw portError(PortError::Kind::NotFound,
                        QStringLiteral("COM%1 is not a port number (1 to 10)").arg(portNumber()));
    claimDevice(dev);
    port_.setPortName(dev);
    failed_ = false;
    failure_.clear();
    // The line's settings go in with the open itself: set afterwards, the port would pass through the
    // default speed first (a speed the controller's side may see, and take the next byte for).
    configurePort();
    if (!port_.open(QIODevice::ReadWrite)) {
        const auto err = port_.error();
        const QString why = QStringLiteral("%1: %2").arg(dev, port_.errorString());
        traceEvent("open failed", why);
        if (err == QSerialPort::DeviceNotFoundError || !QFileInfo::exists(dev)) {
            PortError missing = portError(PortError::Kind::NotFound, why);
            missing.addHint(presentPortsText());
            throw missing;
        }
        if (err == QSerialPort::PermissionError && !QFileInfo(dev).isWritable()) {
            PortError denied = portError(PortError::Kind::Permission, why);
            denied.addHint(groupHint(dev));
            throw denied;
        }
        PortError busy = portError(PortError::Kind::Busy, why);
        const QString holder = lockFileHolder(dev);
        busy.addHint(holder.isEmpty() ? portThievesHint() : holder);
        throw busy;
    }
    openedAt_ = Clock::seconds();
    traceEvent("open", dev + QLatin1Char(' ') + settings());
#if defined(Q_OS_UNIX)
    QString refused;
    traceEvent("low latency:",
               LowLatency::stateText(lowLatency_.engage(int(port_.handle()), &refused), refused));
#endif
    applyLineSettings();
}

void SerialPortLine::claimDevice(const QString& dev) {
    RunLockHolder holder;
    if (hold_) {
        const bool had = hold_->holds(dev);
        QString why;
        switch (hold_->take(dev, &holder, &why)) {
        case DeviceRunLock::Result::Taken:
            if (!had) traceEvent("run lock", DeviceRunLock::lockPathFor(dev));
            return;
        case DeviceRunLock::Result::Unavailable:
            // A device that does not exist fails its open next, with its own message. One that exists
            // but cannot be locked is refused before its first byte: unlocked, another run could step into
            // the gaps of this one.
            if (!QFileInfo::exists(dev)) return;
            traceEvent("open refused", QStringLiteral("%1: run lock unavailable: %2").arg(dev, why));
            throw portError(PortError::Kind::LockUnavailable, why);
        case DeviceRunLock::Result::Held:
            break;
        }
    } else {
        const std::optional<RunLockHolder> other = DeviceRunLock::holderOf(dev);
        if (!other) return;
        holder = *other;
    }
    traceEvent("open refused", QStringLiteral("%1: run lock held by %2").arg(dev, holder.text()));
    PortError held = portError(PortError::Kind::HeldByRun, holder.text());
    held.addHint(QStringLiteral("(Its lock file is %1.)").arg(holder.lockFile));
    throw held;
}

void SerialPortLine::drain() {
    if (!port_.isOpen()) return;
    const QDeadlineTimer deadline(kDrainLimitMs);
    if (port_.bytesToWrite() > 0) port_.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())));
#if defined(Q_OS_UNIX)
    // QSerialPort's close puts the terminal settings back at once (TCSANOW), and a speed change applies at
    // once too: what the driver still holds would go out at the wrong speed, or not at all.
    const int fd = int(port_.handle());
    int queued = 0;
    while (::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 && !deadline.hasExpired())
        QThread::msleep(kDrainPollMs);
    // The queue is empty: the last character leaves the UART within a character time.
    if (queued == 0) ::tcdrain(fd);
#elif defined(Q_OS_WIN)
    // Returns when the driver has transmitted everything written to the handle.
    ::FlushFileBuffers(port_.handle());
#endif
}

void SerialPortLine::close() {
    if (!port_.isOpen()) return;
    drain();
    traceEvent("close", device());
#if defined(Q_OS_UNIX)
    lowLatency_.restore(int(port_.handle()));
#endif
    openedAt_ = -1;
    port_.close();
}

bool SerialPortLine::configurePort() {
    return port_.setBaudRate(baud()) && port_.setDataBits(QSerialPort::Data8) &&
           port_.setParity(QSerialPort::NoParity) && port_.setStopBits(QSerialPort::OneStop) &&
           port_.setFlowControl(handshaking() == Handshaking::XonXoff ? QSerialPort::SoftwareControl
                                                                      : QSerialPort::NoFlowControl);
}

void SerialPortLine::applyLineSettings() {
    if (!port_.isOpen()) return;
    // A command written at the old speed (the "2" of a speed change) must leave at the old speed.
    drain();
    if (!configurePort())
        throw portError(
            PortError::Kind::Io,
            QStringLiteral("%1: cannot set %2: %3").arg(device(), settings(), port_.errorString()));
}

void SerialPortLine::throwIfFailed() {
    if (failed_) throw lineError(failure_);
}

void SerialPortLine::discardInput() {
    if (!port_.isOpen()) return;
    port_.clear(QSerialPort::Input);
    port_.readAll();
}

int SerialPortLine::bytesWaiting() {
    if (!port_.isOpen()) return 0;
    // Pull in what the driver holds, so the count is what has arrived, not what the event loop has seen.
    if (port_.bytesAvailable() == 0) port_.waitForReadyRead(0);
    throwIfFailed();
    return int(port_.bytesAvailable());
}

QByteArray SerialPortLine::readRaw(qint64 maxBytes) {
    if (!port_.isOpen() || maxBytes <= 0) return {};
    return port_.read(maxBytes);
}

void SerialPortLine::writeRaw(const QByteArray& data) {
    throwIfFailed();
    if (port_.write(data) != data.size()) {
        traceEvent("write failed", port_.errorString());
        throw lineError(lineFailureText(port_.error()));
    }
    // The controller sees nothing until the bytes leave the PC; waits that follow count from then.
    port_.waitForBytesWritten(1000);
    throwIfFailed();
}

bool SerialPortLine::waitForBytes(int count, int timeoutMs, WaitMode mode) {
    if (!port_.isOpen()) throw portError(PortError::Kind::NotOpen, QStringLiteral("not open"));
    QDeadlineTimer deadline(timeoutMs);
    if (bytesWaiting() >= count) return true;
    if (mode == WaitMode::Block) {
        while (port_.bytesAvailable() < count) {
            const qint64 left = deadline.remainingTime();
            if (left <= 0) break;
            if (!port_.waitForReadyRead(int(left))) {
                throwIfFailed();
                if (port_.error() != QSerialPort::NoError && port_.error() != QSerialPort::TimeoutError) {
                    traceEvent("line failed", port_.errorString());
                    throw lineError(lineFailureText(port_.error()));
                }
            }
        }
    } else {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        auto c1 = connect(&port_, &QSerialPort::readyRead, &loop, [&] {
            if (port_.bytesAvailable() >= count) loop.quit();
        });
        auto c2 = connect(&port_, &QSerialPort::errorOccurred, &loop, [&] {
            if (failed_) loop.quit();
        });
        timer.start(int(qMax<qint64>(0, deadline.remainingTime())));
        loop.exec();
        disconnect(c1);
        disconnect(c2);
    }
    throwIfFailed();
    return port_.bytesAvailable() >= count;
}

} // namespace kor
