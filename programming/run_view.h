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

// An outcome as kor-cli prints it and the run log keeps it: a step asked for and never reached is
// "SKIPPED", one cut short "RUN".
inline QString outcomeWord(Outcome o) {
    switch (o) {
    case Outcome::NotRun:
        return QStringLiteral("SKIPPED");
    case Outcome::Running:
        return QStringLiteral("RUN");
    case Outcome::Pass:
        return QStringLiteral("PASS");
    case Outcome::Fail:
        return QStringLiteral("FAIL");
    }
    return QString();
}

// The first operation of a run that failed: its name as the run log's column has it ("flash_program",
// "eeprom_erase", "run", "input", ...), why, and whether the station failed (the port, a line that
// stopped answering, a file that could not be read: ERROR) rather than the unit (FAIL).
struct StepFailure {
    QString operation;
    QString reason;
    bool station = false;
    QString text() const { return operation + QStringLiteral(": ") + reason; }
};

// The controller (PBarOperation / Operation / TextOperation) or the HV module (the HV twins).
enum class Unit { Controller, Hv };

// The option check boxes and the two parameter values as the run reads them at its start.
struct RunOptions {
    bool CheckFlash = false;
    bool CheckEeprom = false;
    bool CheckRunAppl = false;
    bool CheckFlashHV = false;
    bool CheckRunHV = false;
    // CheckEeprom can still be clicked: the calibration import is offered only then (a ticked EEPROM
    // box stays locked after a run, so a later START does not offer it again).
    bool CheckEepromEnabled = true;
    // VREFText and VEText: the values written into the parameter set before its image is made.
    QString VREFText;
    QString VEText;
};

// The HV module's link as the window shows it (TextOperationHV, Timer3, Timer2):
//  Connecting          "Connecting HV Module..." blinking yellow
//  Connected           "HV Module Connected....", the blinking stops, then the box is hidden
//  ApplicationStep     the HV application step is over: blinking again (green), the line animation stops
//  Failed              "HV Module Connection Error" blinking red, the line animation stops
enum class HvLink { Connecting, Connected, ApplicationStep, Failed };

// How a run ended, for the controls.
struct RunEnd {
    bool locked = false;                 // the controls were locked (the port had been opened)
    bool restoreOptions = false;         // enable CheckRunAppl, and CheckFlash / CheckEeprom when unticked
    bool enableStart = false;            // enable StartCommand
    bool enableParameterChooser = false; // enable CmdParFile (the parameter listing was not found)
    bool portFailed = false;             // the run was ended by a failure of the line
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

    // The calibration import gave a new parameter listing: its path, and the VREF and VE it holds.
    virtual void parameterListingChanged(const QString& path, const QString& vref, const QString& ve) {
        (void)path;
        (void)vref;
        (void)ve;
    }
    // The calibration update was abandoned: the programming window goes away.
    virtual void hideWindow() {}
    // Monitor path: the application is in monitor mode (or the operator chose to go on without it); the
    // CRC controls are shown with the listing's parameter CRC, for the CRC button.
    virtual void monitorReady(const QString& crcParText) { (void)crcParText; }

    // HV module behind the splitter box.
    virtual void hvLinkChanged(HvLink link) { (void)link; }
    // The port was (re)opened to the HV module in these settings (ComPortHV).
    virtual void hvPortOpened(const QString& settings) { (void)settings; }
    // The boot code is about to go out: the connection lines start moving (Timer2).
    virtual void hvAnimationStarted() {}
};

} // namespace kor
