/*
 * Builds the bench person's messages for port failures, checks the two line settings the
 * controller speaks, and wraps a concrete line's raw reads and writes. Every byte that passes
 * through read or write goes to the trace when one is set and is timed in the shared LineUse. Each
 * write first checks the run's stop, so no exchange starts after a stop is asked.
 */
#include "serial_line.h"

#include "clock.h"

#include "trace_log.h"

namespace kor {

PortError::PortError(Kind kind, int portNumber, const QString& detail)
    : std::runtime_error(detail.toStdString()), kind_(kind), port_(portNumber), detail_(detail) {}

QString PortError::place() const {
    // "COM3" unless the line gave a fuller place such as "COM3 (/dev/ttyUSB0)".
    return place_.isEmpty() ? QStringLiteral("COM%1").arg(port_) : place_;
}

QString PortError::hint() const {
    return more_.isEmpty() ? kindHint() : kindHint() + QLatin1Char(' ') + more_;
}

QString PortError::message() const {
    // The AlreadyOpen message leaves out any added hint.
    return kind_ == Kind::AlreadyOpen ? kindHint() : hint();
}

QString PortError::kindHint() const {
    switch (kind_) {
    case Kind::NotFound:
        return QStringLiteral("The port %1 does not exist: check the cable or adapter, or choose the "
                              "controller's port in the port configuration.")
            .arg(place());
    case Kind::Busy:
        return QStringLiteral("The port %1 is in use by another program: close it and try again.")
            .arg(place());
    case Kind::Permission:
        return QStringLiteral("No permission to open %1: the user must be allowed to use it.").arg(place());
    case Kind::BadSettings:
        return QStringLiteral("Line settings refused: %1").arg(detail_);
    case Kind::NotOpen:
        return QStringLiteral("The port %1 is not open.").arg(place());
    case Kind::Io:
        return QStringLiteral("The line on %1 failed (%2): check the cable and the adapter.")
            .arg(place())
            .arg(detail_);
    case Kind::AlreadyOpen:
        return QStringLiteral("Port COM%1 already open").arg(port_);
    case Kind::HeldByRun:
        return QStringLiteral("The port %1 is in use by another run of the KOR upgrader: %2. Wait for that "
                              "run to end, then try again.")
            .arg(place(), detail_);
    case Kind::LockUnavailable:
        return QStringLiteral("The port %1 cannot be held for this run: %2. Nothing was sent. Set "
                              "XDG_RUNTIME_DIR to a folder of this user's own (or unset it), then try again.")
            .arg(place(), detail_);
    }
    // Reached only by a Kind value outside the enumeration.
    return detail_;
}

bool LineSettings::parse(const QString& text, LineSettings* out) {
    // Case and outer spaces are ignored: " 38400,n,8,1 " is accepted, "19200,N,8,1" is refused.
    const QString t = text.trimmed().toUpper();
    LineSettings s;
    if (t == QLatin1String("9600,N,8,1"))
        s.baud = 9600;
    else if (t == QLatin1String("38400,N,8,1"))
        s.baud = 38400;
    else
        return false;
    // A null `out` only checks the text.
    if (out) *out = s;
    return true;
}

Line::Line(QObject* parent) : QObject(parent) {}
Line::~Line() = default;

void Line::setSettings(const QString& settings) {
    LineSettings parsed;
    if (!LineSettings::parse(settings, &parsed))
        throw PortError(PortError::Kind::BadSettings, port_,
                        QStringLiteral("\"%1\" is not a line setting of the controller (\"9600,N,8,1\" or "
                                       "\"38400,N,8,1\")")
                            .arg(settings));
    // Stored only after the text was accepted, so a refused setting leaves the previous one in
    // force.
    settings_ = settings.trimmed().toUpper();
    baud_ = parsed.baud;
    // A closed port only keeps the new setting; nothing is traced or applied until it is open.
    if (isOpen()) {
        traceEvent("settings", settings_);
        applyLineSettings();
    }
}

void Line::setHandshaking(Handshaking h) {
    handshaking_ = h;
    if (isOpen()) applyLineSettings();
}

QByteArray Line::read() {
    // Input length 1 reads at most one byte; any other value asks for everything waiting.
    const QByteArray data = readRaw(inputLength_ == 1 ? 1 : bytesWaiting());
    if (trace_) trace_->bytes('<', data);
    if (use_ && !data.isEmpty()) use_->note(Clock::seconds());
    return data;
}

void Line::write(const QByteArray& data) {
    // Checked before the open state, so a stopped run throws RunStopped even on a closed port.
    if (stopRequested()) {
        traceEvent("stop", QStringLiteral("signal %1: nothing more is sent").arg(stop_->load()));
        throw RunStopped(stop_->load());
    }
    if (!isOpen()) throw PortError(PortError::Kind::NotOpen, port_, QStringLiteral("write on a closed port"));
    if (trace_) trace_->bytes('>', data);
    // Noted before and after the raw write, so the time spent sending counts as line use.
    if (use_ && !data.isEmpty()) use_->note(Clock::seconds());
    writeRaw(data);
    if (use_ && !data.isEmpty()) use_->note(Clock::seconds());
}

void Line::traceEvent(const char* what, const QString& detail) {
    // Reads as "COM3 settings 9600,N,8,1".
    if (trace_) trace_->event(QStringLiteral("COM%1 %2 %3").arg(port_).arg(QLatin1String(what), detail));
}

} // namespace kor
