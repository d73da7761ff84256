#pragma once
// The programming run: what the START button of the programming window does, without the window. On the
// window's own line it checks the chosen options and files, opens the port to the controller's bootloader,
// erases and programs the flash, starts the application, and shows every step's outcome through RunView.
// kor-cli runs the same object.
//
// One object lives as long as the window: its result labels remember what ran, so within one opening of
// the window each erase or program step runs at most once, a program step needs its erase to have
// passed, and a later START repeats only what has not run yet (typically the application start).
//
// A failure of the line anywhere in the run (the port cannot be opened, the adapter is pulled, the
// controller's side goes away) ends the run with one message, FAIL on the step that was running, the
// port closed, and the window usable again: options and START for another try, EXIT.

#include "flash_routines.h"
#include "run_view.h"

#include <QString>
#include <array>

namespace kor {

class Line;
class PortError;
struct Context;

// After the flash erase, before the first record: the bootloader finishes its erase housekeeping.
constexpr int kAfterFlashEraseMs = 3000;

inline const QString kDeviceSplitterBox = QStringLiteral("Splitter Box");
inline const QString kCaptionApplicationRunning = QStringLiteral("Application running...");

class ProgrammingRun {
public:
    ProgrammingRun(const Context& ctx, Line& line, RunView& view);

    // StartCommand click. Returns when the sequence is over; does nothing while a run is in progress.
    void StartCommand(const RunOptions& options);
    bool isRunning() const { return running_; }

    Outcome outcome(ResultLabel label) const { return outcomes_[size_t(label)]; }
    // The application start of the last run: NotRun, Pass ("z" sent) or Fail (refused).
    Outcome applicationOutcome() const { return application_; }
    // The last run was ended by a failure of the port (it could not be opened, or the line failed).
    bool portFailed() const { return portFailed_; }

    // Window unload: unless an erase, a program step or an application start was issued, start the
    // controller's application ("z") so that it is not left in its bootloader. Port: the key Port, in the
    // bootloader's line settings. A failure of the port is shown; it never stops the window from closing.
    void leaveControllerRunning();

    // The line settings of the bootloader: "9600,N,8,1" when PortSettings is exactly that, else
    // "38400,N,8,1".
    QString bootloaderSettings() const;

    FlashRoutines& flash() { return flash_; }

    // Result of the last erase or program routine, and whether an operation has been issued to the
    // controller since the window was loaded.
    bool OperationOk = false;
    bool OperationStarted = false;

private:
    void openBootloaderPort();
    void controllerFlash(const RunOptions& options);
    void applicationStart(const RunOptions& options);
    void setOutcome(ResultLabel label, Outcome outcome);
    bool anyFailed() const;
    void failRunningStep();
    void closePort();
    void showPortFailure(const PortError& e, bool opening);

    const Context& ctx_;
    Line& line_;
    RunView& view_;
    FlashRoutines flash_;
    std::array<Outcome, kResultLabelCount> outcomes_{};
    Outcome application_ = Outcome::NotRun;
    bool running_ = false;
    bool portFailed_ = false;
    bool eepromViaMonitor_ = false;
};

} // namespace kor
