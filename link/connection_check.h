#pragma once
// The connection check of the connection window, without the window: learns the controller's RS-485
// address and puts the service windows in place through the running application, then wakes and
// identifies the bootloader and raises its line to 38400 baud when it offers that. Findings go to
// Public (BootType, PortSettings, SerialAddress, HalvikMode, BootOffersEeprom); the window and kor-cli
// show them through ConnectionCheckView.

#include <QByteArray>
#include <QString>
#include <memory>

namespace kor {

class Line;
struct Context;

inline const QString kNewBoot = QStringLiteral("NEWBOOT");
inline const QString kLine9600 = QStringLiteral("9600,N,8,1");
inline const QString kLine38400 = QStringLiteral("38400,N,8,1");

// Pause after the application stage, before the bootloader is addressed: the controller restarts
// into its bootloader after the boot code.
constexpr int kAfterApplicationStageMs = 1000;
// The names the check's waits are shown by while they last.
inline const QString kWaitBootloaderStart =
    QStringLiteral("Waiting for the controller to start its bootloader");
inline const QString kWaitSpeedChange = QStringLiteral("Waiting for the bootloader to change its speed");
inline const QString kWaitAfterPowerOn = QStringLiteral("Waiting for the bootloader after power-on");
// The bootloader changes its speed after "2": nothing it says meanwhile is readable.
constexpr int kSpeedChangeMs = 2000;
// Power-on countdown: this many wake-up sequences, one every kWakeUpIntervalMs (about 10 s in all).
constexpr int kPowerOnAttempts = 500;
constexpr int kWakeUpIntervalMs = 20;
// After the power-on countdown, before the port is closed for the second detection.
constexpr int kAfterPowerOnMs = 1000;

// One message when nothing answers on the line, neither an application nor a bootloader:
// "No controller answers on COM1 (/dev/ttyUSB0). Check the cable, ...".
QString silentLineText(int port, const QString& device);

// What a window or a command line makes of the check's progress. Every call has an empty default.
class ConnectionCheckView {
public:
    virtual ~ConnectionCheckView() = default;
    // Where the check is ("application 9600,N,8,1", "bootloader 38400,N,8,1", ...): for logs.
    virtual void stage(const QString& what) { (void)what; }
    // LabelComm / ProgressBarComm: shown while the controller is to be switched on.
    virtual void powerOnShown(bool shown) { (void)shown; }
    virtual void powerOnCaption(const QString& caption) { (void)caption; }
    virtual void powerOnCountdown(int count, int maximum) {
        (void)count;
        (void)maximum;
    }
};

class ConnectionCheck {
public:
    enum class Outcome { NotRun, Running, Pass, Fail, Aborted };

    ConnectionCheck(const Context& ctx, ConnectionCheckView* view = nullptr);
    ~ConnectionCheck();

    // The whole check, from the application stage to the bootloader's identification. Every port failure
    // and a window-503 answer that is not an address end it at once with one critical message; BootType
    // then keeps its value.
    Outcome run();

    Outcome outcome() const { return outcome_; }
    // The port failed (the check was ended by its message): kor-cli tells this apart.
    bool portFailed() const { return portFailed_; }
    // Nothing answered on the line: neither the application nor a bootloader (told in one message).
    bool lineSilent() const {
        return outcome_ == Outcome::Fail && !applicationAnswered_ && banner_.isEmpty();
    }
    // The last bootloader output collected with WaitForPrompt.
    QByteArray banner() const { return banner_; }
    // The bootloader name of SSBootType: empty unless BootType is "NEWBOOT".
    QByteArray bootloaderName() const { return name_; }
    // SSComPort: the line settings, or "CHECK CONNECTION" (bold) when no bootloader answered.
    QString comPortCaption() const;
    bool comPortBold() const { return outcome_ == Outcome::Fail; }

    // The routines of the window, open for tests: each expects run()'s line set up.
    QString DetectBootloaderType();
    QString FindBootloader();

    // The name a banner shows: 21 characters from "NORDAX Bootloader", else 18 from the first "N".
    static QByteArray nameFromBanner(const QByteArray& banner);

private:
    void applicationStage();
    void openLine(const QString& settings, int inputLength);
    void stage(const QString& what);

    const Context& ctx_;
    ConnectionCheckView* view_;
    ConnectionCheckView silentView_;
    std::unique_ptr<Line> line_;
    Outcome outcome_ = Outcome::NotRun;
    bool portFailed_ = false;
    bool applicationAnswered_ = false;
    QByteArray banner_;
    QByteArray name_;
};

} // namespace kor
