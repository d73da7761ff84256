#pragma once
// A pseudo-terminal that a test opens itself: the tool opens the slave path as its serial port, the test
// plays the far side on the master descriptor. Header only, shared by the platform and window tests.

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace kor::test {

class PtyPair {
public:
    PtyPair() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0) return;
        if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            closeMaster();
            return;
        }
        const char* name = ::ptsname(master_);
        if (!name) {
            closeMaster();
            return;
        }
        slave_ = QString::fromLocal8Bit(name);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPair() { closeMaster(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0 && !slave_.isEmpty(); }
    QString slavePath() const { return slave_; }
    int masterFd() const { return master_; }

    // The far side sends: the bytes arrive on the slave (the tool's port).
    bool send(const QByteArray& bytes) const {
        if (master_ < 0) return false;
        return ::write(master_, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // What the tool wrote: reads the master until `count` bytes came or `timeoutMs` passed.
    QByteArray receive(int count, int timeoutMs) const {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (got.size() < count && master_ >= 0) {
            const qint64 left = timeoutMs - t.elapsed();
            if (left <= 0) break;
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, int(left)) <= 0) continue;
            char buf[512];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0)
                got.append(buf, n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                break; // EIO: nobody holds the slave open
        }
        return got;
    }

    // The line speed the tool set on its side (a pty reports the slave's settings through the master).
    speed_t slaveSpeed() const {
        termios t{};
        if (master_ < 0 || ::tcgetattr(master_, &t) != 0) return B0;
        return ::cfgetospeed(&t);
    }

    // The far side goes away, as an unplugged adapter would.
    void closeMaster() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    QString slave_;
};

} // namespace kor::test
