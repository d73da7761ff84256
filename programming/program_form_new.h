#pragma once
// ProgramFormNEW ("Program Device"): the window in which the operator chooses the listings and the
// operations and starts the programming run. The left half serves the controller; the right half (Frame2,
// "Splitter Box - HV Module") serves the HV module behind an RS-485 splitter box and is part of the window
// only when DeviceType is "Splitter Box".
//
// The window owns its serial port object MSComm1, the conversion control FileParCtrl1 and three timers; the
// programming run (ProgrammingRun) does the work on MSComm1 and reports through this window's RunView.
// Check boxes behave as the operators know them: setting a box's value from the program runs its click
// handler exactly as a click would, and setting the value it already has runs nothing.

#include "core/context.h"
#include "crc_verification.h"
#include "file_par_ctrl.h"
#include "holding_operator.h"
#include "programming_run.h"
#include "run_recorder.h"
#include "run_view.h"

#include <QDialog>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace kor {

class DrawnLine;
class DrawnShape;
class MonitorForm;
class Line;
struct Context;

// Window widths: the controller half alone, and both halves.
constexpr int kWidthControllerTwips = 6180;
constexpr int kWidthSplitterBoxTwips = 12165;
// Timer intervals: result-box blinking, connection-line animation, HV status blinking.
constexpr int kTimer1Ms = 500;
constexpr int kTimer2Ms = 250;
constexpr int kTimer3Ms = 500;
// A path longer than this is shown as "..." and its last characters.
constexpr int kShownPathLength = 50;

inline const QString kFilterProgram =
    QStringLiteral("Program Listing [*.s19]|*.s19|Program Listing DSP [*.s]|*.s");
inline const QString kFilterParameter = QStringLiteral("Parameter Listing [*.txt]|*.txt");
inline const QString kFilterCalibrationBackup = QStringLiteral("Calibration Backup [*.*]|*.*");
inline const QString kFilterProgramHV = QStringLiteral("Program Listing [*.s19]|*.s19");
// Operation after a run that the port ended where no step was running.
inline const QString kCaptionPortFailed = QStringLiteral("Port failed");

class ProgramFormNEW : public QDialog, private RunView {
    Q_OBJECT
public:
    // Builds the window and runs its load (which may already ask the operator for a listing).
    explicit ProgramFormNEW(Context& ctx, QWidget* parent = nullptr);
    ~ProgramFormNEW() override;

    // Monitor mode of the running application, on MSComm1 (used by the parameter verification).
    // Nothing / false when the controller did not answer within the monitor's time limit.
    bool inviacom(const QByteArray& command);
    std::optional<QString> leggi(int length, int address);

    // Operation (or OperationHV) after a step failed: "FLASH Program failed", ...
    static QString failedStepCaption(ResultLabel label);
    // "..." + the last 50 characters of a longer path.
    static QString shortenedPath(const QString& path);
    // The ComPort caption: "Com1  (38400,N,8,1) - 485 Address (05)".
    static QString comPortCaption(const QString& portNumberText, const QString& portSettings, qint16 address);

    ProgrammingRun& run() { return *run_; }
    // The parameter verification of the CRC button (monitor path).
    CrcVerification& verification() { return *verification_; }
    // The log window, once the verification has written to it (or the button opened it); else null.
    MonitorForm* monitorFormIfLoaded() const { return monitorForm_; }

    // The calibration import that START offers after a calibration read (see
    // ProgrammingRun::CalibrationImport): the Calibration window is given to the programming window here.
    void setCalibrationImport(ProgrammingRun::CalibrationImport hook);
    // What "Save as recipe…" does with the window's current settings (the recipe is the application's,
    // above this window): the button is enabled once it is given.
    void setSaveAsRecipe(std::function<void()> hook);
    Line& line() { return *MSComm1; }

    // Controls, with the names the operators' manuals use.
    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;
    QGroupBox* SSFrame1 = nullptr; // "Program File"
    QGroupBox* SSFrame2 = nullptr; // "Parameters File"
    QGroupBox* SSFrame3 = nullptr; // "Operations"
    QLineEdit* ProgTxt = nullptr;
    QPushButton* CmdProgFile = nullptr;
    QLineEdit* ParTxt = nullptr;
    QPushButton* CmdParFile = nullptr;
    // "Import from backup…": the calibration and identity of a backup the reading run saved, as a
    // complete read would have left them, for a pump whose controller was erased before its update ended.
    QPushButton* CmdImportBackup = nullptr;
    // "Save as recipe…": the window's current settings (listings, operations, VREF and VE) as an approved
    // recipe file.
    QPushButton* CmdSaveRecipe = nullptr;
    QCheckBox* CheckFlash = nullptr;
    QLabel* FELabel = nullptr;
    QLabel* FPLabel = nullptr;
    QLabel* EsitoFlashErase = nullptr;
    QLabel* EsitoFlashProgram = nullptr;
    QCheckBox* CheckEeprom = nullptr;
    QLabel* EELabel = nullptr;
    QLabel* EPLabel = nullptr;
    QLabel* EPMMLabel = nullptr;
    QLabel* EsitoEEpromErase = nullptr;
    QLabel* EsitoEEpromProgram = nullptr;
    QLabel* EsitoEEpromProgramMonitor = nullptr;
    QLabel* VREF = nullptr;
    QLineEdit* VREFText = nullptr;
    QLabel* VE = nullptr;
    QLineEdit* VEText = nullptr;
    QLabel* CRCParLabel = nullptr;
    QLineEdit* CRCParText = nullptr;
    QPushButton* CRCCommand = nullptr;
    QCheckBox* CheckRunAppl = nullptr;
    QLineEdit* TextOperation = nullptr;
    QProgressBar* PBarOperation = nullptr;
    QLabel* Operation = nullptr;
    QLabel* ComPort = nullptr;
    // "Today at this station: 12 PASS, 1 FAIL", from the run log.
    QLabel* LabelCounts = nullptr;
    QPushButton* StartCommand = nullptr;
    QPushButton* ExitCommand = nullptr;

    QGroupBox* Frame2 = nullptr; // "Splitter Box - HV Module"
    QGroupBox* FrameProgHV = nullptr;
    QLineEdit* ProgTxtHV = nullptr;
    QPushButton* CmdProgHV = nullptr;
    QCheckBox* CheckFlashHV = nullptr;
    QLabel* Label2 = nullptr; // "FLASH Erase"
    QLabel* Label1 = nullptr; // "FLASH Program"
    QLabel* EsitoFlashEraseHV = nullptr;
    QLabel* EsitoFlashProgramHV = nullptr;
    QCheckBox* CheckRunHV = nullptr;
    QLineEdit* TextOperationHV = nullptr;
    QProgressBar* PBarOperationHV = nullptr;
    QLabel* OperationHV = nullptr;
    QGroupBox* Frame4 = nullptr; // "Port"
    QLabel* ComPortHV = nullptr;
    QGroupBox* Frame3 = nullptr; // "Splitter Box"
    DrawnLine* Line0 = nullptr;
    DrawnLine* Line1 = nullptr;
    DrawnLine* Line2 = nullptr;
    DrawnLine* Line3 = nullptr;
    DrawnLine* Line4 = nullptr;
    DrawnLine* Line5 = nullptr;
    DrawnLine* Line6 = nullptr;
    DrawnLine* Line7 = nullptr;
    DrawnShape* Shape1 = nullptr;
    DrawnShape* Shape2 = nullptr;
    QLabel* Label3 = nullptr; // "Module"
    QLabel* Label4 = nullptr; // "Module"

    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    QTimer* Timer3 = nullptr;

    FileParCtrl FileParCtrl1;

    // Window fields. The temporary image and the listing's path while it is sent are the EEPROM
    // routines' (run().eeprom()).
    bool HvLinkPending = false;
    qint16 LinkAnimationStep = 0;

    // Event handlers.
    void formLoad();
    void onCheckFlashClick();
    void onCheckEepromClick();
    void onCheckRunApplClick();
    void onCheckFlashHVClick();
    void onCheckRunHVClick();
    void onCmdProgFileClick();
    void onCmdParFileClick();
    void onCmdProgHVClick();
    void onCmdImportBackupClick();
    void onCmdSaveRecipeClick();
    void onExitCommandClick();
    void onStartCommandClick();
    void onCRCCommandClick();
    void onTimer1Tick();
    void onTimer2Tick();
    void onTimer3Tick();

    // Connection lines Line0..Line7 in their four animation groups (two lines each).
    std::array<DrawnLine*, 8> connectionLines() const;

    // The Esito label of a result, and its state shown.
    QLabel* esitoLabel(ResultLabel label) const;

    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class BarProgress;
    class VerificationView;

    void buildControls();
    QWidget* buildControllerHalf();
    QWidget* buildHvHalf();
    void formUnload();
    void showPath(QLineEdit* box, const QString& path);
    void setCheck(QCheckBox* box, bool ticked);
    void saveCheck(const QString& key, QCheckBox* box);
    QString setting(const QString& key, const QString& fallback = QString()) const;
    void setSetting(const QString& key, const QString& value);
    // File chooser of one listing; true when a file was chosen.
    bool chooseListing(QLineEdit* box, const QString& filter, const QString& key, QString& programWidePath);
    void loadParameterSet();

    // RunView
    OperationProgress& progress(Unit unit) override;
    void outcomeChanged(ResultLabel label, Outcome outcome) override;
    void lockControls() override;
    void applicationRunning(Unit unit, bool startDisabled) override;
    void runEnded(const RunEnd& end) override;
    void parameterListingChanged(const QString& path, const QString& vref, const QString& ve) override;
    void hideWindow() override;
    void monitorReady(const QString& crcParText) override;
    void hvLinkChanged(HvLink link) override;
    void hvPortOpened(const QString& settings) override;
    void hvAnimationStarted() override;
    void hideConnectionLines();
    bool anyStepFailed() const;
    MonitorForm* monitorForm();
    // The programming run or the parameter verification owns the line.
    bool lineBusy() const;
    // The run log: the record of the START that has just returned, of a CRC pass, and today's counts.
    void recordRun(const RunOptions& options);
    void recordCrcPass();
    void recordUnfinishedRun();
    void appendRecord();
    void showCounts();

    Context& ctx_;
    // The run's operator and context: the window's, with the failure messages held until the unit is
    // recorded (the run keeps a reference to its context).
    HoldingOperator runOp_;
    Context runCtx_;
    std::unique_ptr<Line> MSComm1;
    std::unique_ptr<BarProgress> progress_;
    std::unique_ptr<BarProgress> progressHV_;
    std::unique_ptr<ProgrammingRun> run_;
    std::unique_ptr<VerificationView> verificationView_;
    std::unique_ptr<CrcVerification> verification_;
    RunRecorder recorder_;
    RunOptions pendingOptions_; // the START whose record the CRC pass completes
    std::function<void()> saveAsRecipe_;
    MonitorForm* monitorForm_ = nullptr;
    bool unloaded_ = false;
    bool timer1Lit_ = false;
    bool timer3Lit_ = false;
};

} // namespace kor
