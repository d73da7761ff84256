#include "programming_run.h"

#include "operation_progress.h"

#include "app/context.h"
#include "link/bootloader_link.h"
#include "link/connection_check.h"
#include "platform/clock.h"
#include "platform/serial_line.h"

#include <QFile>

namespace kor {

ProgrammingRun::ProgrammingRun(const Context& ctx, Line& line, RunView& view)
    : ctx_(ctx), line_(line), view_(view),
      flash_(line, ctx.pub, ctx.op, view.progress(Unit::Controller), view.progress(Unit::Hv)) {
    outcomes_.fill(Outcome::NotRun);
}

QString ProgrammingRun::bootloaderSettings() const {
    return ctx_.pub.PortSettings == kLine9600 ? kLine9600 : kLine38400;
}

void ProgrammingRun::setOutcome(ResultLabel label, Outcome outcome) {
    outcomes_[size_t(label)] = outcome;
    view_.outcomeChanged(label, outcome);
}

bool ProgrammingRun::anyFailed() const {
    for (auto l : {ResultLabel::FlashErase, ResultLabel::FlashProgram, ResultLabel::EepromErase,
                   ResultLabel::EepromProgram})
        if (outcome(l) == Outcome::Fail) return true;
    return false;
}

void ProgrammingRun::failRunningStep() {
    for (int i = 0; i < kResultLabelCount; ++i)
        if (outcomes_[size_t(i)] == Outcome::Running) setOutcome(ResultLabel(i), Outcome::Fail);
}

void ProgrammingRun::closePort() {
    if (line_.isOpen()) line_.close();
}

void ProgrammingRun::showPortFailure(const PortError& e, bool opening) {
    const QString n = QString::number(e.portNumber());
    if (opening)
        ctx_.op.show(portFailureText(e.portNumber()) + QStringLiteral("\r\n") + e.hint(), Icon::Critical);
    else
        ctx_.op.show(QStringLiteral("The line to the controller on COM") + n + QStringLiteral(" failed: ") +
                         e.detail() + QStringLiteral("\r\n") +
                         QStringLiteral("Check the cable, the adapter and the controller's power supply."),
                     Icon::Critical);
}

void ProgrammingRun::openBootloaderPort() {
    closePort();
    line_.discardInput();
    line_.setPortNumber(ctx_.portNumber());
    line_.setHandshaking(Handshaking::XonXoff);
    line_.setSettings(bootloaderSettings());
    line_.setInputLength(0);
    line_.open();
}

void ProgrammingRun::StartCommand(const RunOptions& o) {
    if (running_) return;
    running_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{running_};

    // 1. Options. The HV options alone do not count: the HV module is handled inside the application start.
    if (!o.CheckFlash && !o.CheckEeprom && !o.CheckRunAppl) {
        ctx_.op.show(QStringLiteral("Please, select one or more options before press the START button."),
                     Icon::Critical);
        return;
    }
    // 2. The program listing must be readable before anything is erased.
    if (o.CheckFlash) {
        QFile listing(ctx_.pub.ProgramFilePath);
        if (ctx_.pub.ProgramFilePath.isEmpty() || !listing.open(QIODevice::ReadOnly)) {
            ctx_.op.show(QStringLiteral("Program Listing: File not found."), Icon::Critical);
            return;
        }
    }

    eepromViaMonitor_ = false;
    application_ = Outcome::NotRun;
    portFailed_ = false;

    // 4. The port, in the bootloader's settings.
    try {
        openBootloaderPort();
    } catch (const PortError& e) {
        closePort();
        portFailed_ = true;
        showPortFailure(e, true);
        return;
    }

    RunEnd end;
    end.locked = true;
    try {
        // 5. Nothing may start a second operation from here on.
        view_.lockControls();
        // 6. Controller flash.
        controllerFlash(o);
        // 9. Application start.
        if (o.CheckRunAppl && !eepromViaMonitor_) applicationStart(o);
    } catch (const PortError& e) {
        failRunningStep();
        try {
            closePort();
        } catch (const PortError&) {
        }
        showPortFailure(e, false);
        portFailed_ = true;
        end.portFailed = true;
    }
    // 10. Without an application start (or after a failure of the line) the options come back.
    end.restoreOptions = !(o.CheckRunAppl && !eepromViaMonitor_) || end.portFailed;
    end.enableStart = end.restoreOptions && (!eepromViaMonitor_ || end.portFailed);
    // 11.
    try {
        closePort();
    } catch (const PortError&) {
    }
    view_.runEnded(end);
}

void ProgrammingRun::controllerFlash(const RunOptions& o) {
    if (!o.CheckFlash || outcome(ResultLabel::FlashErase) != Outcome::NotRun) return;
    setOutcome(ResultLabel::FlashErase, Outcome::Running);
    OperationStarted = true;
    OperationOk = flash_.FlashErase();
    setOutcome(ResultLabel::FlashErase, OperationOk ? Outcome::Pass : Outcome::Fail);

    Clock::waitYielding(kAfterFlashEraseMs);

    if (outcome(ResultLabel::FlashProgram) == Outcome::NotRun &&
        outcome(ResultLabel::FlashErase) == Outcome::Pass) {
        setOutcome(ResultLabel::FlashProgram, Outcome::Running);
        OperationOk = flash_.FlashProgram();
        setOutcome(ResultLabel::FlashProgram, OperationOk ? Outcome::Pass : Outcome::Fail);
        // The bootloader's closing prompt; its text is not used.
        WaitForPrompt(line_);
    }
}

void ProgrammingRun::applicationStart(const RunOptions&) {
    if (anyFailed()) {
        application_ = Outcome::Fail;
        ctx_.op.message(QStringLiteral("Impossible Run Application"), QStringLiteral("Error"),
                        Icon::Exclamation, Buttons::Ok);
        return;
    }
    // Behind the splitter box the HV module's sequence follows on this line and keeps the window open
    // to it; only a controller on its own is finished here.
    const bool startDisabled = ctx_.pub.DeviceType != kDeviceSplitterBox;
    if (startDisabled) OperationStarted = true;
    view_.progress(Unit::Controller).setCaption(kCaptionApplicationRunning);
    line_.write("z");
    application_ = Outcome::Pass;
    view_.applicationRunning(Unit::Controller, startDisabled);
}

void ProgrammingRun::leaveControllerRunning() {
    if (OperationStarted || running_) return;
    try {
        closePort();
        line_.setPortNumber(ctx_.portNumber());
        line_.setSettings(bootloaderSettings());
        line_.open();
    } catch (const PortError& e) {
        closePort();
        showPortFailure(e, true);
        return;
    }
    try {
        line_.write("z");
        closePort();
    } catch (const PortError& e) {
        try {
            closePort();
        } catch (const PortError&) {
        }
        showPortFailure(e, false);
    }
}

} // namespace kor
