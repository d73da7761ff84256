#include "uart.h"

#include "exchange_log.h"
#include "pty_line.h"

#include <QDateTime>

namespace kor::sim {

namespace {
// Timers count whole milliseconds. A throttled byte is due when its 10 bit times are over; rounding every
// wait up would add about a millisecond to each exchange and make the line slower than its rate, so waits
// round to the nearest millisecond and a byte counts as due up to half a millisecond early.
constexpr qint64 kDueSlackNs = 500000;

// An adapter hands what it holds to the host at once when it fills a USB packet (64 bytes, 2 of them the
// adapter's status).
constexpr int kUsbPacketData = 62;

int msUntil(qint64 ns, qint64 now) {
    return int(qMax<qint64>(0, (ns - now + 500000) / 1000000));
}
} // namespace

Uart::Uart(PtyLine& line, ExchangeLog& log, WrongSpeed wrongSpeed, bool throttle, QObject* parent)
    : QObject(parent), line_(line), log_(log), wrongSpeed_(wrongSpeed), throttle_(throttle) {
    clock_.start();
    inTimer_.setSingleShot(true);
    inTimer_.setTimerType(Qt::PreciseTimer);
    outTimer_.setSingleShot(true);
    outTimer_.setTimerType(Qt::PreciseTimer);
    connect(&inTimer_, &QTimer::timeout, this, &Uart::inputReady);
    connect(&outTimer_, &QTimer::timeout, this, &Uart::writeDue);
    latencyTimer_.setSingleShot(true);
    latencyTimer_.setTimerType(Qt::PreciseTimer);
    connect(&latencyTimer_, &QTimer::timeout, this, &Uart::deliverHeld);
    connect(&line_, &PtyLine::received, this, &Uart::onReceived);
    connect(&line_, &PtyLine::speedChanged, this, &Uart::onSpeedChanged);
    connect(&line_, &PtyLine::noted, this, [this](const QString& t) { log_.note(t); });
}

void Uart::onSpeedChanged(int from, int to) {
    if (to == PtyLine::kIdleSpeed)
        log_.note(QStringLiteral("tool closed its port"));
    else if (from == PtyLine::kIdleSpeed)
        log_.note(QStringLiteral("tool opened its port at %1 baud").arg(to));
    else
        log_.note(QStringLiteral("tool set %1 baud").arg(to));
}

void Uart::onReceived(const QByteArray& bytes, int tool, int earlier) {
    log_.fromTool(bytes, tool);
    bytesReceived_ += bytes.size();
    if (!bytes.isEmpty()) {
        lastByteAt_ = QDateTime::currentMSecsSinceEpoch();
        if (firstByteAt_ == 0) firstByteAt_ = lastByteAt_;
    }
    if (muted_) return;
    // Bytes queued across a change of the tool's speed are understood at either speed, so that a byte
    // written just before the change is not lost; otherwise only at the tool's speed.
    // A pseudo-terminal cannot tell the speed of bytes written by a port opened and closed again before
    // the simulator looked at its settings: those are given the benefit of the doubt.
    const bool unseen = earlier == PtyLine::kUnseenSpeed;
    const bool heard = tool == speed_ || earlier == speed_ || unseen;
    if (unseen) {
        log_.note(QStringLiteral("the tool's speed was not seen (its port was opened and closed at once): "
                                 "taken as sent at %1 baud")
                      .arg(speed_));
    } else if (!heard) {
        log_.note(
            QStringLiteral("%1: tool at %2, sim at %3")
                .arg(wrongSpeed_ == WrongSpeed::Garbage ? QStringLiteral("garbled") : QStringLiteral("lost"))
                .arg(tool)
                .arg(speed_));
        if (wrongSpeed_ == WrongSpeed::Silence) return;
    } else if (tool != speed_) {
        log_.note(QStringLiteral("taken as sent at %1 baud, before the tool changed its speed").arg(earlier));
    }
    const qint64 now = nowNs();
    for (const char c : bytes) {
        RxByte b;
        b.raw = quint8(c);
        b.garbled = !heard;
        b.value = heard ? b.raw : garbage(b.raw);
        b.arrivalNs = now;
        qint64 due = now;
        if (throttle_) {
            due = qMax(now, lastInDueNs_) + byteNs();
            lastInDueNs_ = due;
        }
        in_.push_back({b, due});
    }
    emit inputReady();
}

std::optional<RxByte> Uart::take() {
    if (in_.empty()) return std::nullopt;
    const qint64 now = nowNs();
    if (in_.front().dueNs > now + kDueSlackNs) {
        if (!inTimer_.isActive()) inTimer_.start(msUntil(in_.front().dueNs, now));
        return std::nullopt;
    }
    const RxByte b = in_.front().byte;
    in_.pop_front();
    return b;
}

int Uart::send(const QByteArray& bytes) {
    if (bytes.isEmpty()) return 0;
    if (muted_ || line_.isCut()) {
        log_.note(QStringLiteral("silent: %1 not sent").arg(ExchangeLog::hexAndText(bytes)));
        return 0;
    }
    log_.toTool(bytes, speed_);
    if (!throttle_) {
        out_ += bytes;
        writeDue();
        return 0;
    }
    const qint64 now = nowNs();
    if (out_.isEmpty()) nextOutNs_ = qMax(nextOutNs_, now) + byteNs();
    out_ += bytes;
    const qint64 lastNs = nextOutNs_ + (out_.size() - 1) * byteNs();
    if (!outTimer_.isActive()) outTimer_.start(msUntil(nextOutNs_, now));
    return msUntil(lastNs, now);
}

void Uart::writeDue() {
    QByteArray due;
    if (!throttle_) {
        due = out_;
        out_.clear();
    } else {
        const qint64 now = nowNs();
        while (!out_.isEmpty() && nextOutNs_ <= now + kDueSlackNs) {
            due += out_[0];
            out_.remove(0, 1);
            if (!out_.isEmpty()) nextOutNs_ += byteNs();
        }
        if (!out_.isEmpty()) outTimer_.start(msUntil(nextOutNs_, now));
    }
    if (due.isEmpty()) return;
    // Judged when the bytes leave: what the tool hears depends on its speed at that moment.
    const int tool = line_.refreshSpeed();
    if (line_.toolPortClosed()) {
        log_.note(QStringLiteral("lost: the tool's port is closed"));
        return;
    }
    if (tool != speed_) {
        log_.note(
            QStringLiteral("%1: sim at %2, tool at %3")
                .arg(wrongSpeed_ == WrongSpeed::Garbage ? QStringLiteral("garbled") : QStringLiteral("lost"))
                .arg(speed_)
                .arg(tool));
        if (wrongSpeed_ == WrongSpeed::Silence) return;
        for (char& c : due)
            c = char(garbage(quint8(c)));
    }
    if (deliveryLatencyMs_ <= 0) {
        deliver(due);
        return;
    }
    held_ += due;
    if (held_.size() >= kUsbPacketData)
        deliverHeld();
    else if (!latencyTimer_.isActive())
        latencyTimer_.start(deliveryLatencyMs_);
}

void Uart::deliverHeld() {
    latencyTimer_.stop();
    const QByteArray bytes = held_;
    held_.clear();
    deliver(bytes);
}

void Uart::deliver(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    const qint64 n = line_.write(bytes);
    if (n < bytes.size()) log_.note(QStringLiteral("overrun: %1 bytes lost").arg(bytes.size() - n));
}

} // namespace kor::sim
