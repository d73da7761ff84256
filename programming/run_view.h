#pragma once
// What the programming run tells the one who shows it (the programming window, kor-cli, a test): the
// states of the result labels, progress and captions, and the moments the window locks and unlocks its
// controls. Plain values only; the window maps them to captions, colours and enabled states.

#include <QString>

namespace kor {

class OperationProgress;

// The result labels and their states: "Esito" (not run since the window was loaded, hidden), "RUN"
// (yellow), "PASS" (green), "FAIL" (red).
enum class Outcome { NotRun, Running, Pass, Fail };
enum class ResultLabel { FlashErase, FlashProgram, EepromErase, EepromProgram, FlashEraseHV, FlashProgramHV };
constexpr int kResultLabelCount = 6;

// The controller (PBarOperation / Operation / TextOperation) or the HV module (the HV twins).
enum class Unit { Controller, Hv };

// The option check boxes as the run reads them at its start.
struct RunOptions {
    bool CheckFlash = false;
    bool CheckEeprom = false;
    bool CheckRunAppl = false;
    bool CheckFlashHV = false;
    bool CheckRunHV = false;
};

// How a run ended, for the controls.
struct RunEnd {
    bool locked = false;         // the controls were locked (the port had been opened)
    bool restoreOptions = false; // enable CheckRunAppl, and CheckFlash / CheckEeprom when unticked
    bool enableStart = false;    // enable StartCommand
    bool portFailed = false;     // the run was ended by a failure of the line
};

class RunView {
public:
    virtual ~RunView() = default;
    virtual OperationProgress& progress(Unit unit) = 0;
    virtual void outcomeChanged(ResultLabel label, Outcome outcome) {
        (void)label;
        (void)outcome;
    }
    // The port is open to the bootloader: nothing may start a second operation now.
    virtual void lockControls() {}
    // "z" went out: the blinking result box takes the place of the progress bar.
    virtual void applicationRunning(Unit unit, bool startDisabled) {
        (void)unit;
        (void)startDisabled;
    }
    // Always called when the run got as far as opening the port (also after a failure of the line).
    virtual void runEnded(const RunEnd& end) { (void)end; }
};

} // namespace kor
