#pragma once
// The running application's numbered windows 0..999 and the request/answer frames that read and write
// them, in the standard framing and the Halvik framing.

#include "scenario.h"
#include "uart.h"

#include <QMap>
#include <functional>

namespace kor::sim {

class Wire;

class WindowServer {
public:
    // Longer than any request (the checksummed text is at most 254 characters).
    static constexpr int kMaxFrame = 300;

    struct Hooks {
        std::function<void()> enterBootloader;
        std::function<void()> enterHvBootloader;
        std::function<void()> enableMonitor;
    };

    WindowServer(const Scenario& scenario, Wire& wire, Hooks hooks);

    void feed(const RxByte& byte);
    // Forget a frame begun but not ended.
    void reset() { state_ = State::Idle; }

    int address() const { return address_; }
    // The last data written to each window (accepted writes only), for the dump.
    const QMap<int, QByteArray>& written() const { return written_; }
    int framesAnswered() const { return answered_; }

    static QByteArray checksum(const QByteArray& text);

private:
    struct Window {
        QByteArray value;
        WindowKind kind;
    };
    enum class State { Idle, StandardBody, StandardSum1, StandardSum2, HalvikBody };

    void frame(bool halvik, const QByteArray& body, const QByteArray& sum);
    void answer(bool halvik, const QByteArray& body, const QString& what);
    // The status of a write, or 0 for "write it".
    char writeStatus(int number, Window& w, const QByteArray& data);

    const Scenario& scenario_;
    Wire& wire_;
    Hooks hooks_;
    QMap<int, Window> windows_;
    QMap<int, QByteArray> written_;
    int address_;
    int answered_ = 0;

    State state_ = State::Idle;
    QByteArray body_;
    QByteArray sum_;
};

} // namespace kor::sim
