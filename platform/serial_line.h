#pragma once
// The serial line as the windows use it: a port number, a settings string, handshaking, one character
// or all waiting characters per read. Wire data is bytes from end to end; nothing here converts text.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <stdexcept>

namespace kor {

class TraceLog;

// When a run's lines carried bytes: the first and the last byte either way (Clock seconds), for the time
// the line was in use. Shared by every line of one run (the check's and the programming run's).
struct LineUse {
    double first = -1;
    double last = -1;
    void note(double now) {
        if (first < 0) first = now;
        last = now;
    }
    double seconds() const { return first < 0 ? 0.0 : last - first; }
};

enum class Handshaking { None, XonXoff };

// How a wait spends its time: Yield runs a local event loop (timers and repaints go on), Block sleeps in
// the port until data or the time limit (the window does not respond meanwhile). Neither spins.
enum class WaitMode { Yield, Block };

// A failure of the port. The handler that owns the operation catches it and turns it into the
// operator's message (message()) once.
class PortError : public std::runtime_error {
public:
    // AlreadyOpen: this program holds the port itself; Busy: another program does; HeldByRun: another run
    // of this tool holds the device (its run lock, DeviceRunLock), possibly in a gap between its opens.
    enum class Kind {
        NotFound,
        Busy,
        Permission,
        BadSettings,
        NotOpen,
        Io,
        AlreadyOpen,
        HeldByRun,
        LockUnavailable // the run's lock on its device cannot be had (detail: the folder or file, and why)
    };
    PortError(Kind kind, int portNumber, const QString& detail);
    Kind kind() const { return kind_; }
    int portNumber() const { return port_; }
    QString detail() const { return detail_; }
    // The port as the person at the bench knows it: "COM3 (/dev/ttyUSB0)", or the device alone when it was
    // given in place of a COM number. "COM3" until the line says more.
    void setPlace(const QString& place) { place_ = place; }
    QString place() const;
    // A hint for a person at the bench: the cause and what to do.
    QString hint() const;
    // The operator's one message for the failure: "Port COM3 already open" when this program holds the
    // port, otherwise the hint.
    QString message() const;
    // What the line knows beyond the kind of failure (who holds the port, a likely culprit, the ports
    // present, the device's group); appended to the hint.
    void addHint(const QString& more) { more_ = more; }

private:
    QString kindHint() const;
    Kind kind_;
    int port_;
    QString detail_;
    QString more_;
    QString place_;
};

// A run stopped on request (a signal to end the program): a write after the stop was asked throws it, so
// that no exchange begins after it (no erase, no record, no "z"). Not a failure of the port or the pump:
// the run that catches it ends as the operator's stop.
class RunStopped : public std::runtime_error {
public:
    explicit RunStopped(int signal) : std::runtime_error("stopped on request"), signal_(signal) {}
    int signal() const { return signal_; }

private:
    int signal_;
};

// The two line settings the controller speaks. Anything else is refused with PortError::BadSettings.
struct LineSettings {
    qint32 baud = 9600;
    static bool parse(const QString& text, LineSettings* out);
};

class Line : public QObject {
    Q_OBJECT
public:
    explicit Line(QObject* parent = nullptr);
    ~Line() override;

    void setPortNumber(int port) { port_ = port; }
    int portNumber() const { return port_; }

    // "9600,N,8,1" or "38400,N,8,1". Applied at once when the port is open.
    void setSettings(const QString& settings);
    QString settings() const { return settings_; }
    qint32 baud() const { return baud_; }

    void setHandshaking(Handshaking h);
    Handshaking handshaking() const { return handshaking_; }

    // 1: read() returns one character; 0: read() returns every waiting character.
    void setInputLength(int n) { inputLength_ = n; }
    int inputLength() const { return inputLength_; }

    // The device the port number opens ("/dev/ttyUSB0"); empty where the line has none.
    virtual QString deviceName() const { return QString(); }

    virtual void open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual void discardInput() = 0;
    virtual int bytesWaiting() = 0;

    // Honours the input length; empty when nothing waits.
    QByteArray read();
    // Sends the bytes as they are: no terminator is added.
    void write(const QByteArray& data);

    // Waits until at least `count` bytes wait or `timeoutMs` has passed; true when they wait.
    // Throws PortError when the port fails meanwhile (an adapter unplugged, the far side gone).
    virtual bool waitForBytes(int count, int timeoutMs, WaitMode mode) = 0;

    // Every byte both ways goes to the trace when one is set (hex with time deltas).
    void setTrace(std::shared_ptr<TraceLog> trace) { trace_ = std::move(trace); }
    // The run's stop: once it holds a signal number (not 0), every write throws RunStopped.
    void setStop(const std::atomic<int>* stop) { stop_ = stop; }
    bool stopRequested() const { return stop_ && stop_->load() != 0; }
    // Every byte both ways is noted in `use` when one is set.
    void setUse(std::shared_ptr<LineUse> use) { use_ = std::move(use); }
    // A remark of the dialogue that owns the line (an answer not taken, and why) into the same trace.
    void traceNote(const QString& text) { traceEvent("note", text); }

protected:
    virtual QByteArray readRaw(qint64 maxBytes) = 0;
    virtual void writeRaw(const QByteArray& data) = 0;
    // Called when the settings or the handshaking change while the port is open.
    virtual void applyLineSettings() = 0;
    void traceEvent(const char* what, const QString& detail);

private:
    int port_ = 1;
    QString settings_ = QStringLiteral("9600,N,8,1");
    qint32 baud_ = 9600;
    Handshaking handshaking_ = Handshaking::None;
    int inputLength_ = 0;
    std::shared_ptr<TraceLog> trace_;
    std::shared_ptr<LineUse> use_;
    const std::atomic<int>* stop_ = nullptr;
};

} // namespace kor
