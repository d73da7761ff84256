#pragma once
// The real line: a QSerialPort on the device that the port number maps to.

#include "low_latency.h"
#include "serial_line.h"

#include <QSerialPort>
#include <memory>

namespace kor {

class PortMap;
class RunHold;

class SerialPortLine : public Line {
    Q_OBJECT
public:
    // `deviceOverride` (a tty path) takes the place of the mapping when not empty.
    SerialPortLine(const PortMap& map, const QString& deviceOverride = QString(), QObject* parent = nullptr);
    ~SerialPortLine() override;

    void open() override;
    // Lets everything written leave the port first (drain), so that the last command before a close
    // reaches the controller.
    void close() override;
    bool isOpen() const override { return port_.isOpen(); }
    void discardInput() override;
    int bytesWaiting() override;
    bool waitForBytes(int count, int timeoutMs, WaitMode mode) override;

    QString device() const;
    QString deviceName() const override { return device(); }

    // The run this line belongs to: every open takes the device's run lock for the run, or finds it the
    // run's already, and the lock stays with the hold across this line's closes (see DeviceRunLock). A
    // line without a hold takes nothing, but its open is still refused while another run holds the
    // device.
    void setRunHold(std::shared_ptr<RunHold> hold) { hold_ = std::move(hold); }
    const std::shared_ptr<RunHold>& runHold() const { return hold_; }

    // The driver's serial flags (low latency) through `io` instead of the system's; for tests.
    void setSerialIoctl(SerialIoctl& io) { lowLatency_ = LowLatency(io); }
    LowLatency::State lowLatency() const { return lowLatency_.state(); }

protected:
    QByteArray readRaw(qint64 maxBytes) override;
    void writeRaw(const QByteArray& data) override;
    void applyLineSettings() override;

private:
    // Baud rate, 8N1 and handshaking on the port object: applied at once when it is open, with the open
    // itself when it is not.
    bool configurePort();
    // Waits until every byte written so far has left the port: Qt's buffer, the driver's queue and the
    // UART. Bounded (kDrainLimitMs): a far side that sent XOFF would otherwise hold the queue for ever.
    void drain();
    void throwIfFailed();
    // Refuses the open (PortError::Kind::HeldByRun, naming the holder) while another run holds `dev`;
    // takes its run lock for this line's run.
    void claimDevice(const QString& dev);
    // A failure of the line, with the hint of a port taken over by another program when it comes soon
    // after the open.
    PortError lineError(const QString& why) const;
    // A failure of this port, with its place ("COM3 (/dev/ttyUSB0)", or the --device path alone).
    PortError portError(PortError::Kind kind, const QString& why) const;
    QString place() const;
    const PortMap& map_;
    QString override_;
    QSerialPort port_;
    bool failed_ = false;
    QString failure_;
    LowLatency lowLatency_;
    std::shared_ptr<RunHold> hold_;
    double openedAt_ = -1; // Clock::seconds() of the open; negative while closed
};

// What a person can do when another program takes the adapter: on Linux a modem manager or a
// braille-display service that probes every new USB serial adapter. Empty elsewhere.
QString portThievesHint();

} // namespace kor
