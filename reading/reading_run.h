#pragma once
// The reading window without the window: its load (config.cfg, the customer's devices) and its OK run
// (the device's read list, the question, the connection test, ReadCalibration, the calibration backup,
// the NORDAX adjustments). The Applications window and kor-cli both drive it; they show its progress
// through ReadingView.

#include "read_calibration.h"
#include "reading_config.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace kor {

class Line;
struct Context;

// Attempts of the connection test (ProgressBarComm counts them down).
constexpr int kConnectionAttempts = 7;
// "CHECK CONNECTION" stays on screen this long before the window closes.
constexpr int kCheckConnectionPauseMs = 3000;

inline const QString kCheckConnection = QStringLiteral("CHECK CONNECTION");
inline const QString kReadingCalibration = QStringLiteral("READING CALIBRATION");
// SSComPort after a connection test that no application answered and the controller's bootloader did:
// the window does not go on showing "CHECK CONNECTION" while it offers the recovery.
inline const QString kControllerInBootloader = QStringLiteral("CONTROLLER IN BOOTLOADER");
// SSComPort after the port could not be opened or failed during the run (its message says why): the
// connection test's "POWER ON TARGET" and its bar do not stay behind.
inline const QString kPortFailedCaption = QStringLiteral("PORT FAILED");

// The refusal of a Yes to the backup question when the device's read list holds no record.
QString EmptyReadListText(const QString& deviceType, const QString& readListPath);

class ReadingView {
public:
    virtual ~ReadingView() = default;
    // LabelComm / ProgressBarComm.
    virtual void connectionShown(bool shown) { (void)shown; }
    virtual void connectionCountdown(int value, int maximum) {
        (void)value;
        (void)maximum;
    }
    // SSComPort: "CHECK CONNECTION", "READING CALIBRATION", "CONTROLLER IN BOOTLOADER" or "PORT FAILED",
    // bold.
    virtual void comPortCaption(const QString& caption) { (void)caption; }
    // Where the run is, for logs.
    virtual void stage(const QString& what) { (void)what; }
};

class ReadingRun {
public:
    enum class End {
        NotRun,
        Busy,            // a run was already in progress: refused
        Refused,         // no device chosen, config.cfg / the read list is malformed, or the read list
                         // is empty and a read was asked for (told)
        ReadListMissing, // "File: PATH not found"
        PortFailed,      // "Port COMn already open"
        NoConnection,    // "CHECK CONNECTION": the window closes
        Bootloader,      // the controller answers as its bootloader: recovery from a backup (told)
        Finished,        // the window closes
    };

    ReadingRun(const Context& ctx, ReadingView* view = nullptr);
    ~ReadingRun();

    // The load: config.cfg of the application folder for the active customer. False, with the problem
    // told to the operator, when it is missing or malformed; there are no devices then.
    bool load();
    const std::optional<ReadingConfig>& config() const { return config_; }
    QStringList deviceCaptions() const;

    // The OK run for device `index` (0-based; -1: no option chosen). A call while a run is in progress
    // (from an event served during one of its yields) is refused with End::Busy and nothing else.
    End run(int index);
    bool running() const { return running_; }

    // The window's lists: the fields of the read list records, loaded afresh at every OK.
    QStringList cbWin, cbParam;

    // What the last run found.
    End end() const { return end_; }
    const CalibrationRead& lastRead() const { return read_; }
    bool readAttempted() const { return readAttempted_; }
    // The backup written by the last complete read, empty otherwise.
    QString backupPath() const { return backupPath_; }
    bool backupFailed() const { return backupFailed_; }
    // The NORDAX adjustments did not reach the controller (no answer, or the port failed meanwhile).
    bool adjustmentsFailed() const { return adjustmentsFailed_; }

    // Where backups go: DefaultBackupFolder unless set (kor-cli --backup-dir).
    void setBackupFolder(const QString& folder) { backupFolder_ = folder; }
    // kCheckConnectionPauseMs unless set (kor-cli and tests do not wait for a person to read).
    void setCheckConnectionPauseMs(int ms) { checkConnectionPauseMs_ = ms; }

    // How the recovery of a controller found in its bootloader is told: by default a person at the
    // windows is (the windows' way, and the offer to go on to the programming window); with `recovery`
    // set, its text (given the line's remembered backup, or empty) follows the finding and nothing is
    // asked (a command line, told the command to run).
    void setCommandLineRecovery(std::function<QString(const QString& backup)> recovery) {
        commandLineRecovery_ = std::move(recovery);
    }

private:
    End runChosen(int index);
    void openLine(const QString& settings);
    void closeLine();
    enum class Connection { Connected, Bootloader, None };
    Connection connect();
    void readAndBackUp();
    void keepNames();
    bool nordaxAdjustments();
    void giveUp();
    // After a connection test that no application answered: a controller waiting in its bootloader (an
    // update that did not end) is told apart from a silent line, and the recovery from its backup is
    // offered.
    bool answersAsBootloader();
    End offerRecovery();
    void stage(const QString& what);

    const Context& ctx_;
    ReadingView* view_;
    ReadingView silentView_;
    std::optional<ReadingConfig> config_;
    std::unique_ptr<Line> MSComm1;
    bool running_ = false;
    End end_ = End::NotRun;
    CalibrationRead read_;
    bool readAttempted_ = false;
    QString backupPath_;
    bool backupFailed_ = false;
    bool adjustmentsFailed_ = false;
    QString backupFolder_;
    int checkConnectionPauseMs_ = kCheckConnectionPauseMs;
    std::function<QString(const QString&)> commandLineRecovery_;
};

} // namespace kor
