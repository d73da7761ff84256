#pragma once
// The controller's UART: it listens and sends at one speed. Bytes that the tool sends at another speed
// arrive as garbage (or not at all), and so does what the controller sends while the speeds differ.
// Optionally every byte costs its time on the wire (10 bit times).

#include "scenario.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <deque>
#include <optional>

namespace kor::sim {

class ExchangeLog;
class PtyLine;

struct RxByte {
    quint8 value = 0; // what the controller's UART delivers
    quint8 raw = 0;   // what the tool sent
    bool garbled = false;
    qint64 arrivalNs = 0; // when it was read from the line
};

class Uart : public QObject {
    Q_OBJECT
public:
    Uart(PtyLine& line, ExchangeLog& log, WrongSpeed wrongSpeed, bool throttle, QObject* parent = nullptr);

    void setSpeed(int baud) { speed_ = baud; }
    int speed() const { return speed_; }
    // Every byte the tool has sent since the start, heard or not.
    qint64 bytesReceived() const { return bytesReceived_; }
    // When the first and the last of them arrived (ms since the epoch; 0 before any): the times of
    // several simulators compare, and show whether their tools ran at once.
    qint64 firstByteAt() const { return firstByteAt_; }
    qint64 lastByteAt() const { return lastByteAt_; }

    // Sends at the current speed; returns the milliseconds until the last byte has left (0 unthrottled).
    int send(const QByteArray& bytes);
    // A USB serial adapter between the line and the tool: what the controller sends is held until `ms`
    // after its first byte (the adapter's latency timer), or until a full USB packet is held. 0: none.
    void setDeliveryLatency(int ms) { deliveryLatencyMs_ = ms; }

    // Lost from now on: the controller falls silent.
    void mute() { muted_ = true; }

    // The next byte that has arrived (after its time on the wire when throttled).
    std::optional<RxByte> take();
    void discardInput() { in_.clear(); }

    qint64 nowNs() const { return clock_.nsecsElapsed(); }
    // A deterministic byte unrelated to `b` (80..FF, so never a start character or a command).
    static quint8 garbage(quint8 b) { return quint8(0x80 | ((b * 157 + 59) & 0x7F)); }

signals:
    void inputReady();

private:
    qint64 bytesReceived_ = 0;
    qint64 firstByteAt_ = 0;
    qint64 lastByteAt_ = 0;
    void onReceived(const QByteArray& bytes, int toolSpeed, int earlierSpeed);
    void onSpeedChanged(int from, int to);
    void writeDue();
    qint64 byteNs() const { return qint64(10) * 1000000000 / qMax(1, speed_); }
    void deliver(const QByteArray& bytes);
    void deliverHeld();

    PtyLine& line_;
    ExchangeLog& log_;
    WrongSpeed wrongSpeed_;
    bool throttle_;
    bool muted_ = false;
    int speed_ = 9600;
    QElapsedTimer clock_;

    struct Pending {
        RxByte byte;
        qint64 dueNs;
    };
    std::deque<Pending> in_;
    qint64 lastInDueNs_ = 0;
    QTimer inTimer_;

    QByteArray out_;
    qint64 nextOutNs_ = 0;
    QTimer outTimer_;

    int deliveryLatencyMs_ = 0;
    QByteArray held_; // in the adapter, waiting for its latency timer
    QTimer latencyTimer_;
};

} // namespace kor::sim
