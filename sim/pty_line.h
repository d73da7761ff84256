#pragma once
// The controller's end of the serial line: the master side of a pseudo-terminal whose slave the tool opens
// as its serial port. The tool's line speed is read from the terminal settings it set on the slave.

#include <QByteArray>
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
    // already queued when the tool changed its speed from this one, so they may have been sent at either.
    void received(const QByteArray& bytes, int toolSpeed, int earlierSpeed);
    void speedChanged(int from, int to);
    void noted(const QString& text);

private:
    void readMaster();

    // Set when a change of speed is seen: what is queued then may have been sent before or after the
    // change (the terminal reports a change before any queued data), so it is read at once and may have
    // been sent at this (the old) speed or at the new one.
    std::optional<int> olderSpeed_;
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
