#pragma once
// Low latency on a USB serial adapter. The bootloader answers every record with one "*"; an FTDI adapter
// holds received bytes until its latency timer runs out (16 ms by default, and current Linux kernels no
// longer ask for less), so each acknowledgement can arrive that much late. The line asks the driver for
// low latency (ASYNC_LOW_LATENCY, which the FTDI driver turns into a 1 ms timer) when it opens a port and
// puts the flags it found back when it closes. A device that refuses the request (a pseudo-terminal, a
// driver without it) is used as it is.
//
// The driver's flags are reached through SerialIoctl so that a test can stand in for the driver.

#include <QString>

namespace kor {

// The driver's flag for low latency (ASYNC_LOW_LATENCY of the Linux serial drivers).
constexpr int kAsyncLowLatency = 1 << 13;

class SerialIoctl {
public:
    virtual ~SerialIoctl() = default;
    // The driver's serial flags of the open descriptor `fd`. 0, or the errno of the refusal.
    virtual int getFlags(int fd, int& flags) = 0;
    // Sets them (the rest of the driver's serial settings as they are). 0, or the errno of the refusal.
    virtual int setFlags(int fd, int flags) = 0;

    // The system's: TIOCGSERIAL / TIOCSSERIAL on Linux; elsewhere every request is refused.
    static SerialIoctl& system();
};

class LowLatency {
public:
    enum class State { Off, On, NotSupported };

    explicit LowLatency(SerialIoctl& io = SerialIoctl::system()) : io_(&io) {}

    // Asks for low latency on a port just opened. `reason` receives the system's words when refused.
    State engage(int fd, QString* reason = nullptr);
    // Puts back the flags found by engage, when engage changed them. Quiet when the device is gone.
    void restore(int fd);
    State state() const { return state_; }

    // What the trace says after "low latency:": "on", or "not supported by this device (REASON)".
    static QString stateText(State state, const QString& reason);

private:
    SerialIoctl* io_;
    State state_ = State::Off;
    bool changed_ = false;
    int found_ = 0;
};

} // namespace kor
