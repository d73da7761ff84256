#pragma once
// The controller's end of the serial line: the master side of a pseudo-terminal whose slave the tool opens
// as its serial port. The tool's line speed is read from the terminal settings it set on the slave.

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

class QSocketNotifier;

namespace kor::sim {

class PtyLine : public QObject {
    Q_OBJECT
public:
    // The speed the slave is left at while no program has it open: the tool's serial port restores the
    // settings it found when it closes, so this speed means "nobody is listening".
    static constexpr int kIdleSpeed = 50;
    // Without external-processing notifications the terminal settings are polled this often.
    static constexpr int kSettingsPollMs = 20;
    // A pseudo-terminal reports a change of the settings at once, but hands the bytes written before it
    // to this side through a work queue: a byte the tool wrote (and drained) just before it changed its
    // speed or closed its port can arrive after the report, later still on a loaded machine. Bytes that
    // arrive this long after a change may have been sent at the speed before it.
    static constexpr int kLateBytesMs = 250;
    // `earlierSpeed` of bytes the tool wrote while this side never saw its port open (it opened, wrote
    // and closed it at once): their speed cannot be known.
    static constexpr int kUnseenSpeed = 0;

    explicit PtyLine(QObject* parent = nullptr);
    ~PtyLine() override;

    bool open(QString* error);
    QString slavePath() const { return slavePath_; }

    // The tool's line speed as last read from the terminal settings (refreshed on every read).
    int toolSpeed() const { return speed_; }
    bool toolPortClosed() const { return speed_ == kIdleSpeed; }
    int refreshSpeed();

    // Writes what the terminal takes; returns the count written (what does not fit is lost, as on a line
    // whose receiver overflows). Nothing is written once the line is cut.
    qint64 write(const QByteArray& bytes);
    // Closes the master: the tool's port fails.
    void cut();
    bool isCut() const { return masterFd_ < 0; }

signals:
    // `toolSpeed`: the tool's speed when it sent these bytes. `earlierSpeed` (else -1): the bytes were
    // queued when the tool changed its speed from this one, or arrived within kLateBytesMs of the change,
    // so they may have been sent at either.
    void received(const QByteArray& bytes, int toolSpeed, int earlierSpeed);
    void speedChanged(int from, int to);
    void noted(const QString& text);

private:
    void readMaster();

    // The tool's last speed before its latest changes (never the idle speed): what is queued then, or
    // arrives within kLateBytesMs of the last change or while the tool's port is closed, may have been
    // sent at this speed or at the new one.
    std::optional<int> olderSpeed_;
    QElapsedTimer sinceChange_; // since the last change of speed
    bool reading_ = false;
    bool notified_ = false; // the terminal reports its changes (external processing)
    int masterFd_ = -1;
    int slaveFd_ = -1; // kept open so that the tool closing its port never hangs the line up
    QString slavePath_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer pollTimer_;
    int speed_ = kIdleSpeed;
};

} // namespace kor::sim
