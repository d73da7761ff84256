#include "pty_line.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace kor::sim {

namespace {

struct SpeedCode {
    speed_t code;
    int baud;
};

constexpr SpeedCode kSpeeds[] = {
    {B0, 0},           {B50, 50},         {B75, 75},           {B110, 110},         {B134, 134},
    {B150, 150},       {B200, 200},       {B300, 300},         {B600, 600},         {B1200, 1200},
    {B1800, 1800},     {B2400, 2400},     {B4800, 4800},       {B9600, 9600},       {B19200, 19200},
    {B38400, 38400},   {B57600, 57600},   {B115200, 115200},   {B230400, 230400},   {B460800, 460800},
    {B500000, 500000}, {B921600, 921600}, {B1000000, 1000000}, {B2000000, 2000000}, {B4000000, 4000000},
};

int baudOf(speed_t code) {
    for (const auto& s : kSpeeds)
        if (s.code == code) return s.baud;
    return -1;
}

} // namespace

PtyLine::PtyLine(QObject* parent) : QObject(parent) {
    pollTimer_.setInterval(kSettingsPollMs);
    connect(&pollTimer_, &QTimer::timeout, this, [this] { refreshSpeed(); });
}

PtyLine::~PtyLine() {
    if (masterFd_ >= 0) ::close(masterFd_);
    if (slaveFd_ >= 0) ::close(slaveFd_);
}

bool PtyLine::open(QString* error) {
    auto failWith = [&](const char* what) {
        if (error)
            *error =
                QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(errno)));
        return false;
    };
    masterFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (masterFd_ < 0) return failWith("posix_openpt");
    if (::grantpt(masterFd_) != 0) return failWith("grantpt");
    if (::unlockpt(masterFd_) != 0) return failWith("unlockpt");
    char name[256];
    if (::ptsname_r(masterFd_, name, sizeof name) != 0) return failWith("ptsname");
    slavePath_ = QString::fromLocal8Bit(name);
    slaveFd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveFd_ < 0) return failWith("open slave");

    // Raw, at the idle speed, with external processing: the master then hears of every change of the
    // terminal settings (packet mode, TIOCPKT_IOCTL), so no polling is needed to follow the tool's speed.
    termios tio{};
    if (::tcgetattr(slaveFd_, &tio) != 0) return failWith("tcgetattr");
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
#ifdef EXTPROC
    tio.c_lflag |= EXTPROC;
#endif
    ::cfsetispeed(&tio, B50);
    ::cfsetospeed(&tio, B50);
    if (::tcsetattr(slaveFd_, TCSANOW, &tio) != 0) return failWith("tcsetattr");
    int on = 1;
    if (::ioctl(masterFd_, TIOCPKT, &on) != 0) return failWith("TIOCPKT");
    const int flags = ::fcntl(masterFd_, F_GETFL);
    if (flags < 0 || ::fcntl(masterFd_, F_SETFL, flags | O_NONBLOCK) != 0) return failWith("O_NONBLOCK");

    notifier_ = new QSocketNotifier(masterFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readMaster(); });
    refreshSpeed();
    return true;
}

int PtyLine::refreshSpeed() {
    if (masterFd_ < 0) return speed_;
    termios tio{};
    // On Linux the terminal settings of a pty pair are the slave's, whichever side asks.
    if (::tcgetattr(masterFd_, &tio) != 0) return speed_;
#ifdef EXTPROC
    notified_ = tio.c_lflag & EXTPROC;
#endif
    if (notified_ && pollTimer_.isActive()) pollTimer_.stop();
    if (!notified_ && !pollTimer_.isActive()) pollTimer_.start();
    const int baud = baudOf(::cfgetospeed(&tio));
    if (baud == speed_) return speed_;
    const int from = speed_;
    // Nothing is sent at the idle speed: after the tool closes its port and opens it again, bytes still
    // to come were sent at the speed before it closed.
    if (from != kIdleSpeed)
        olderSpeed_ = from;
    else if (sinceChange_.isValid() && sinceChange_.hasExpired(kLateBytesMs))
        olderSpeed_.reset(); // the port was closed long enough for everything sent before to be read
    sinceChange_.start();
    speed_ = baud;
    emit speedChanged(from, baud);
    // What the tool sent before the change may still be queued (the choice of a new speed, say, written
    // just before the tool switched): take it now, as sent at either speed.
    if (!reading_) readMaster();
    return speed_;
}

void PtyLine::readMaster() {
    if (reading_) return;
    reading_ = true;
    char buf[4096];
    for (;;) {
        if (masterFd_ < 0) break;
        // Without change reports the settings are read before each read.
        if (!notified_) refreshSpeed();
        const ssize_t n = ::read(masterFd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // EAGAIN: all read
        if (buf[0] != TIOCPKT_DATA) {
            // A status packet: the tool changed the settings or flushed its queues.
            const int before = speed_;
            refreshSpeed();
#ifdef TIOCPKT_IOCTL
            if ((buf[0] & TIOCPKT_IOCTL) && before == kIdleSpeed && speed_ == kIdleSpeed) {
                // The tool opened its port, wrote and closed it again before this side looked: the
                // settings are back at idle, and the speed of what it wrote cannot be known.
                olderSpeed_ = kUnseenSpeed;
                sinceChange_.start();
            }
#endif
            if (buf[0] & TIOCPKT_FLUSHREAD) emit noted(QStringLiteral("tool discarded its input"));
            if (buf[0] & TIOCPKT_FLUSHWRITE) emit noted(QStringLiteral("tool discarded its output"));
            continue;
        }
        // While the tool's port is closed nothing new is sent: what arrives was sent before the close,
        // however late this side gets to read it.
        if (olderSpeed_ && speed_ != kIdleSpeed && sinceChange_.hasExpired(kLateBytesMs)) olderSpeed_.reset();
        if (olderSpeed_ == speed_) olderSpeed_.reset();
        if (n > 1) emit received(QByteArray(buf + 1, int(n - 1)), speed_, olderSpeed_.value_or(-1));
    }
    reading_ = false;
}

qint64 PtyLine::write(const QByteArray& bytes) {
    if (masterFd_ < 0 || bytes.isEmpty()) return 0;
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(masterFd_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

void PtyLine::cut() {
    if (masterFd_ < 0) return;
    delete notifier_;
    notifier_ = nullptr;
    pollTimer_.stop();
    ::close(masterFd_);
    masterFd_ = -1;
    // The tool's port fails only once no other holder of the slave is left, so let ours go too.
    if (slaveFd_ >= 0) ::close(slaveFd_);
    slaveFd_ = -1;
}

} // namespace kor::sim
