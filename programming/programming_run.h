#pragma once
// The programming run: what the START button of the programming window does, without the window. On the
// window's own line it checks the chosen options and files, opens the port to the controller's bootloader,
// erases and programs the flash, erases and programs the EEPROM (through the bootloader, or by putting the
// running application into monitor mode for the CRC button), starts the application, and behind the
// splitter box brings the HV module into its bootloader, programs and starts it. It sequences: the
// bootloader's commands are BootloaderDialogue's, the flash and EEPROM steps the routines', the monitor
// entry MonitorModeEntry's and the HV module's line HvModuleLink's. Every step's outcome goes to RunView.
// kor-cli runs the same object.
//
// A failed erase or program step of the controller leaves it half-programmed in its bootloader: its
// application is not started, so neither the monitor path nor the HV module's sequence follows, and
// nothing more is erased or programmed on it while the window is open (an EEPROM erase would only take
// the pump's calibration from a unit that must be reprogrammed anyway): the later steps stay SKIPPED, and
// a later START is refused with the failure's message. That one message says what failed, that the
// controller waits in its bootloader with an incomplete program, and how to recover it. After a
// bootloader that stopped answering nothing at all is sent to it any more in that run: its state is
// unknown.
//
// One object lives as long as the window: its result labels remember what ran, so within one opening of
// the window each erase or program step runs at most once, a program step needs its erase to have
// passed, and a later START repeats only what has not run yet (typically the application start).
//
// A failure of the line anywhere in the run (the port cannot be opened or reopened, the adapter is
// pulled, the controller's side goes away: flash, EEPROM, monitor entry, HV module) ends the run in one
// place with one message, FAIL on the step that was running, the port closed, and the window usable
// again: options and START for another try, EXIT.

#include "eeprom_routines.h"
#include "flash_routines.h"
#include "hv_module_link.h"
#include "monitor_mode_entry.h"
#include "run_view.h"

#include <QString>
#include <array>
#include <functional>
#include <optional>

namespace kor {

class FileParCtrl;
class Line;
class PortError;
enum class Handshaking;
struct Context;

// The names the pauses after an erase are shown by while they last.
inline const QString kWaitAfterFlashErase =
    QStringLiteral("Waiting for the controller after the flash erase");
inline const QString kWaitAfterEepromErase =
    QStringLiteral("Waiting for the controller after the EEPROM erase");
inline const QString kWaitAfterFlashEraseHV =
    QStringLiteral("Waiting for the HV module after the flash erase");
// After the flash erase, before the first record: the bootloader finishes its erase housekeeping.
constexpr int kAfterFlashEraseMs = 3000;
// After the EEPROM erase, before the first record of the image.
constexpr int kAfterEepromEraseMs = 1000;

inline const QString kDeviceSplitterBox = QStringLiteral("Splitter Box");
inline const QString kCaptionApplicationRunning = QStringLiteral("Application running...");

// How the monitor-mode entry of the last run ended.
enum class MonitorEntry {
    NotRun,
    Ready,       // the application answered in monitor mode; the CRC controls wait for the CRC button
    Unconfirmed, // no monitor answer, and the operator chose to go on to the CRC button anyway
    Declined,    // no monitor answer, and the operator chose not to go on: the run ended
    NoListing,   // the parameter listing is missing or cannot be read: the run ended
};

class ProgrammingRun {
public:
    // `fileParCtrl` is the window's conversion control: the parameter set loaded when the EEPROM box was
    // ticked, whose image the EEPROM program step sends.
    ProgrammingRun(const Context& ctx, Line& line, RunView& view, FileParCtrl& fileParCtrl);

    // StartCommand click. Returns when the sequence is over; does nothing while a run is in progress.
    void StartCommand(const RunOptions& options);
    bool isRunning() const { return running_; }

    // The calibration import offered before an update that follows a calibration read: shows the
    // Calibration window modally and returns the path of the updated parameter listing it saved (empty:
    // the listing stays). When the update was abandoned or failed, the window sets CalibrationDone to 1.
    // Without a hook no import is offered.
    using CalibrationImport = std::function<QString()>;
    void setCalibrationImport(CalibrationImport hook) { calibrationImport_ = std::move(hook); }
    // Asked at START before the import is offered: what of the calibration to import has no place in the
    // parameter listing (the whole text of the refusal), empty when it fits. A refusal ends START before
    // anything is sent.
    using ImportCheck = std::function<QString()>;
    void setImportCheck(ImportCheck hook) { importCheck_ = std::move(hook); }

    Outcome outcome(ResultLabel label) const { return outcomes_[size_t(label)]; }
    // The application start of the last run: NotRun, Pass ("z" sent) or Fail (refused).
    Outcome applicationOutcome() const { return application_; }
    // The HV module of the last run: its connection (Pass: its bootloader answered) and its
    // application start.
    Outcome hvLinkOutcome() const { return hvLink_; }
    Outcome hvApplicationOutcome() const { return hvApplication_; }
    // The monitor-mode entry of the last run, and the parameter CRC it showed (CRCParText).
    MonitorEntry monitorEntry() const { return monitor_; }
    QString crcParText() const { return crcParText_; }
    // The last run was ended by a failure of the port (it could not be opened, or the line failed).
    bool portFailed() const { return portFailed_; }
    // The last run was stopped on request (a signal) before its end: nothing was sent after the stop,
    // a step it cut is left FAIL, no failure is noted (an operator's stop).
    bool stopped() const { return stopped_; }
    // After a stop: what state the controller was left in and what to do, for the person at the bench
    // (empty when the stop came before anything reached it).
    QString stopAdvice() const;
    // The first operation of the last START that failed; nothing when none did (an operator's cancel is
    // not a failure).
    const std::optional<StepFailure>& firstFailure() const { return firstFailure_; }
    // Seconds the last START spent in the calibration import's windows (a person's time, not the line's).
    double importSeconds() const { return importSeconds_; }

    // An erase or program step of the controller failed since the window was loaded: its message, which a
    // later START repeats instead of running. Empty while none failed.
    QString controllerFailure() const { return controllerFailure_; }
    // What the operator is told after a failed erase or program step of the controller: it waits in its
    // bootloader with an incomplete program, and the way to recover it (naming the calibration backup of
    // this update, when it took one).
    QString recoveryAdvice() const;

    // Window unload: unless an erase, a program step or an application start was issued, start the
    // controller's application ("z") so that it is not left in its bootloader. Port: the key Port, in the
    // bootloader's line settings. A failure of the port is shown; it never stops the window from closing.
    void leaveControllerRunning();

    // The line settings of the bootloader: "9600,N,8,1" when PortSettings is exactly that, else
    // "38400,N,8,1".
    QString bootloaderSettings() const;

    FlashRoutines& flash() { return flash_; }
    EepromRoutines& eeprom() { return eeprom_; }

    // Result of the last erase or program routine, and whether an operation has been issued to the
    // controller since the window was loaded.
    bool OperationOk = false;
    bool OperationStarted = false;
    // From the start of the HV connection until the module's bootloader answered; again after a failed
    // connection.
    bool HvLinkPending = false;

private:
    // How a step left the run: on to the next step, or the run ends here with these controls enabled.
    enum class Step { Continue, Ended };

    // The controller's and the HV module's program listings, before the port is opened.
    bool programListingsCheck(const RunOptions& options);
    bool parameterListingChecks(const RunOptions& options);
    bool eepromImageCheck(const RunOptions& options);
    void openLine(Handshaking handshaking, const QString& settings);
    void openBootloaderPort();
    void controllerFlash(const RunOptions& options);
    void controllerEeprom(const RunOptions& options);
    Step monitorEntry(const RunOptions& options, RunEnd& end);
    Step applicationStart(const RunOptions& options, RunEnd& end);
    Step hvModuleSequence(const RunOptions& options, RunEnd& end);
    void hvFlash(const RunOptions& options);
    void hvApplication();
    void setOutcome(ResultLabel label, Outcome outcome);
    bool anyFailed() const;
    // After a controller step: remembers its failure (and whether the bootloader fell silent).
    void noteControllerStep(bool ok);
    // The run's first failure, unless an earlier one is known.
    void noteFailure(const QString& operation, const QString& reason, bool station);
    void failRunningStep();
    // The line lets every command written before leave the port before it closes.
    void closePort();
    // `controllerStepCut`: an erase or program step of the controller was running when the line failed.
    void showPortFailure(const PortError& e, bool opening, bool controllerStepCut = false);

    const Context& ctx_;
    Line& line_;
    RunView& view_;
    FileParCtrl& fileParCtrl_;
    FlashRoutines flash_;
    EepromRoutines eeprom_;
    CalibrationImport calibrationImport_;
    ImportCheck importCheck_;
    std::array<Outcome, kResultLabelCount> outcomes_{};
    Outcome application_ = Outcome::NotRun;
    Outcome hvLink_ = Outcome::NotRun;
    Outcome hvApplication_ = Outcome::NotRun;
    MonitorEntry monitor_ = MonitorEntry::NotRun;
    QString crcParText_;
    QString vref_, ve_;
    bool running_ = false;
    bool portFailed_ = false;
    bool stopped_ = false;
    bool opening_ = false;  // a PortError now comes from opening the port
    bool hvActive_ = false; // the HV sequence has begun in this run
    bool eepromViaMonitor_ = false;
    QString controllerFailure_;
    bool bootloaderSilent_ = false; // in this run: nothing more may be sent to the controller
    std::optional<StepFailure> firstFailure_;
    double importSeconds_ = 0;
};

} // namespace kor
