#include "low_latency.h"

#include <cerrno>
#include <cstring>

#if defined(Q_OS_LINUX)
#include <linux/serial.h>
#include <sys/ioctl.h>
static_assert(ASYNC_LOW_LATENCY == kor::kAsyncLowLatency, "the driver's low-latency flag");
#endif

namespace kor {

namespace {

#if defined(Q_OS_LINUX)
class LinuxSerialIoctl : public SerialIoctl {
public:
    int getFlags(int fd, int& flags) override {
        serial_struct ss{};
        if (::ioctl(fd, TIOCGSERIAL, &ss) != 0) return errno;
        flags = ss.flags;
        return 0;
    }
    int setFlags(int fd, int flags) override {
        // TIOCSSERIAL takes the whole structure: the other fields go back as the driver gave them.
        serial_struct ss{};
        if (::ioctl(fd, TIOCGSERIAL, &ss) != 0) return errno;
        ss.flags = flags;
        if (::ioctl(fd, TIOCSSERIAL, &ss) != 0) return errno;
        return 0;
    }
};
#else
// Windows keeps an FTDI adapter's latency timer in the driver's port settings (Device Manager, Advanced):
// there is nothing to ask for per open. Other systems have no request of this kind.
class NoSerialIoctl : public SerialIoctl {
public:
    int getFlags(int, int&) override { return ENOTSUP; }
    int setFlags(int, int) override { return ENOTSUP; }
};
#endif

} // namespace

SerialIoctl& SerialIoctl::system() {
#if defined(Q_OS_LINUX)
    static LinuxSerialIoctl io;
#else
    static NoSerialIoctl io;
#endif
    return io;
}

LowLatency::State LowLatency::engage(int fd, QString* reason) {
    changed_ = false;
    int flags = 0;
    int err = io_->getFlags(fd, flags);
    if (err == 0 && !(flags & kAsyncLowLatency)) {
        err = io_->setFlags(fd, flags | kAsyncLowLatency);
        if (err == 0) {
            found_ = flags;
            changed_ = true;
        }
    }
    if (err != 0) {
        if (reason) *reason = QString::fromLocal8Bit(std::strerror(err));
        state_ = State::NotSupported;
    } else {
        state_ = State::On;
    }
    return state_;
}

void LowLatency::restore(int fd) {
    if (changed_) io_->setFlags(fd, found_);
    changed_ = false;
    state_ = State::Off;
}

QString LowLatency::stateText(State state, const QString& reason) {
    switch (state) {
    case State::On:
        return QStringLiteral("on");
    case State::NotSupported:
        return reason.isEmpty() ? QStringLiteral("not supported by this device")
                                : QStringLiteral("not supported by this device (%1)").arg(reason);
    case State::Off:
        break;
    }
    return QStringLiteral("off");
}

} // namespace kor
