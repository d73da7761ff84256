/*
 * Runs the simulated controller on one UART. It serves as its own Wire by queueing sends, pauses
 * and calls, which process() drains before it takes the next received byte; transmission time and
 * pauses stop the draining until a single-shot timer resumes it. handle dispatches each byte by
 * mode: switched off it waits for a wake-up sequence to start the power-on timer, and in power-up
 * a sequence keeps the bootloader. The application feeds the window server unless CR then 'U'
 * opens the monitor, and both bootloaders get their bytes through a wake-up filter. Bootloader
 * hooks change the speed, start an application or cut the line, and state() reports counters and
 * written windows for the dump.
 */
#include "controller.h"

#include "exchange_log.h"
#include "pty_line.h"

namespace kor::sim {

namespace {
// Sent by the tool, over and over, while it waits for the operator to switch a controller on.
constexpr quint8 kWakeUp[4] = {0x15, 0xB5, 0x78, 0x4F};
} // namespace

// The three memories are copied from the scenario into members, and the window server, monitor and
// both bootloaders hold references to these copies; this is why flash_, eeprom_ and hvflash_ must
// stay declared before them. The window hooks enter the bootloader, hand the line to the HV
// bootloader, and enable the monitor once when the scenario's mode is AfterWindow500. Both
// bootloaders set speed on the same UART, and only the main one has EEPROM.
Controller::Controller(const Scenario& scenario, PtyLine& line, Uart& uart, ExchangeLog& log, QObject* parent)
    : QObject(parent), scenario_(scenario), line_(line), uart_(uart), log_(log), flash_(scenario.flash),
      eeprom_(scenario.eeprom), hvflash_(scenario.hvflash),
      windows_(scenario, *this,
               {[this] { enterBootloader(); }, [this] { enterHvBootloader(); },
                [this] {
                    if (scenario_.monitor.enabled == MonitorEnable::AfterWindow500 && !monitorEnabled_) {
                        monitorEnabled_ = true;
                        note(QStringLiteral("monitor enabled"));
                    }
                }}),
      monitor_(scenario.monitor, scenario.faults, scenario.bootloader.eepromRanges, eeprom_, *this),
      bootloader_(QStringLiteral("bootloader"), scenario.bootloader, scenario.faults, RecordTarget::Flash,
                  flash_, &eeprom_, *this,
                  {[this](int baud) { uart_.setSpeed(baud); }, [this] { startApplication(); },
                   [this] { cutLine(); }}),
      hv_(QStringLiteral("HV bootloader"), scenario.hv, scenario.faults, RecordTarget::HvFlash, hvflash_,
          nullptr, *this,
          {[this](int baud) { uart_.setSpeed(baud); }, [this] { startHvApplication(); },
           [this] { cutLine(); }}) {
    // The action timer ends a wait for a pause or for transmission time, then resumes draining the
    // queue; the precise timer type keeps those waits close to the requested milliseconds.
    actionTimer_.setSingleShot(true);
    actionTimer_.setTimerType(Qt::PreciseTimer);
    connect(&actionTimer_, &QTimer::timeout, this, [this] {
        waiting_ = false;
        process();
    });
    powerOnTimer_.setSingleShot(true);
    // Power-on lands in PowerUp at the bootloader's speed, where only a complete wake-up sequence
    // keeps the bootloader running.
    connect(&powerOnTimer_, &QTimer::timeout, this, [this] {
        note(QStringLiteral("switched on: the bootloader waits for the wake-up sequence"));
        uart_.setSpeed(scenario_.bootloader.speed);
        setMode(Mode::PowerUp);
    });
    appStartTimer_.setSingleShot(true);
    // Ends the Starting mode, in which received bytes were dropped.
    connect(&appStartTimer_, &QTimer::timeout, this, [this] {
        note(QStringLiteral("application running"));
        setMode(Mode::Application);
    });
    // Each arrival of input resumes processing; during an action wait, bytes stay in the UART.
    connect(&uart_, &Uart::inputReady, this, &Controller::process);
}

QString Controller::modeName(Mode mode) {
    switch (mode) {
    case Mode::Off:
        return QStringLiteral("off");
    case Mode::PowerUp:
        return QStringLiteral("power-up");
    case Mode::Starting:
        return QStringLiteral("starting");
    case Mode::Application:
        return QStringLiteral("application");
    case Mode::Monitor:
        return QStringLiteral("monitor");
    case Mode::Bootloader:
        return QStringLiteral("bootloader");
    case Mode::HvBootloader:
        return QStringLiteral("hv-bootloader");
    case Mode::Cut:
        return QStringLiteral("cut");
    }
    return {};
}

// Every mode change drops a half-received wake-up sequence, forgets a pending CR and resets the
// window server.
void Controller::setMode(Mode mode) {
    mode_ = mode;
    held_.clear();
    lastWasCr_ = false;
    windows_.reset();
}

void Controller::start() {
    // Only Always enables the monitor from the start; AfterWindow500 waits for the window hook.
    monitorEnabled_ = scenario_.monitor.enabled == MonitorEnable::Always;
    if (scenario_.powerOff) {
        note(QStringLiteral("switched off"));
        // Switched off, the UART runs at the bootloader's speed, the same speed the power-on timer
        // sets.
        uart_.setSpeed(scenario_.bootloader.speed);
        setMode(Mode::Off);
    } else if (scenario_.startInBootloader) {
        note(QStringLiteral("power-on: bootloader"));
        enterBootloader();
    } else {
        note(QStringLiteral("power-on: application at %1 baud").arg(scenario_.appSpeed));
        uart_.setSpeed(scenario_.appSpeed);
        setMode(Mode::Application);
    }
}

// --- Wire ---------------------------------------------------------------------------------------------

void Controller::send(const QByteArray& bytes) {
    // Empty sends and non-positive pauses are not queued; then() always queues its call.
    if (!bytes.isEmpty()) actions_.push_back({Action::Kind::Send, bytes, 0, {}});
}

void Controller::pause(int ms) {
    if (ms > 0) actions_.push_back({Action::Kind::Pause, {}, ms, {}});
}

void Controller::then(std::function<void()> action) {
    actions_.push_back({Action::Kind::Call, {}, 0, std::move(action)});
}

void Controller::note(const QString& text) {
    log_.note(text);
}

void Controller::wait(int ms) {
    // waiting_ stops process() until the action timer fires.
    waiting_ = true;
    actionTimer_.start(ms);
}

void Controller::process() {
    // A nested call returns at once, so actions queued while one runs keep their order instead of
    // being drained from inside it.
    if (processing_) return;
    processing_ = true;
    // Queued actions always go first: a byte is taken only when the queue is empty and no wait
    // runs, so everything one byte set going finishes before the next byte is read. uart_.send
    // returns the transmission time, and waiting it out keeps later actions behind the bytes on
    // the wire.
    while (!waiting_) {
        if (!actions_.empty()) {
            Action a = std::move(actions_.front());
            actions_.pop_front();
            switch (a.kind) {
            case Action::Kind::Send: {
                const int ms = uart_.send(a.bytes);
                if (ms > 0) wait(ms);
                break;
            }
            case Action::Kind::Pause:
                wait(a.ms);
                break;
            case Action::Kind::Call:
                a.call();
                break;
            }
            continue;
        }
        const auto byte = uart_.take();
        if (!byte) break;
        handle(*byte);
    }
    processing_ = false;
}

// --- Input --------------------------------------------------------------------------------------------

bool Controller::wakeUp(const RxByte& byte, std::vector<RxByte>& pass) {
    // held_ holds the matched prefix, so its size indexes the next expected byte; on the fourth
    // match held_ is cleared and true returned.
    if (byte.value == kWakeUp[held_.size()]) {
        held_.push_back(byte);
        if (held_.size() < std::size(kWakeUp)) return false;
        held_.clear();
        return true;
    }
    // On a mismatch the held bytes go to pass for the caller; the new byte is held instead when it
    // can begin a new sequence, and otherwise it follows them. After two matching bytes, for
    // example, a byte equal to the first one passes the two and is held itself.
    pass = std::move(held_);
    held_.clear();
    if (byte.value == kWakeUp[0])
        held_.push_back(byte);
    else
        pass.push_back(byte);
    return false;
}

void Controller::handle(const RxByte& byte) {
    std::vector<RxByte> pass;
    switch (mode_) {
    case Mode::Off: {
        // Switched off, the controller hears nothing; the operator switches it on when the tool starts
        // sending wake-up sequences, whatever their speed.
        RxByte raw = byte;
        // Matched on raw rather than value; bytes that do not complete a sequence are dropped.
        raw.value = byte.raw;
        // switchedOn_ is never cleared, so only the first sequence starts the power-on timer.
        if (wakeUp(raw, pass) && !switchedOn_) {
            switchedOn_ = true;
            note(QStringLiteral("wake-up sequence while off: switched on in %1 ms")
                     .arg(scenario_.powerOnDelayMs));
            powerOnTimer_.start(scenario_.powerOnDelayMs);
        }
        return;
    }
    case Mode::PowerUp:
        // In power-up, bytes other than a complete sequence are dropped; the sequence keeps the
        // bootloader and is answered with the banner.
        if (wakeUp(byte, pass)) {
            note(QStringLiteral("wake-up sequence at power-up: bootloader stays, banner"));
            enterBootloader();
            bootloader_.sendBanner();
        }
        return;
    // Starting and Cut drop every byte.
    case Mode::Starting:
        return;
    case Mode::Application:
        feedApplication(byte);
        return;
    case Mode::Monitor:
        monitor_.feed(byte);
        return;
    case Mode::Bootloader:
    case Mode::HvBootloader: {
        Bootloader& b = mode_ == Mode::Bootloader ? bootloader_ : hv_;
        // A complete sequence is swallowed; other bytes reach the bootloader only once they are
        // known not to begin one, which can hold a byte back until the next arrives.
        if (wakeUp(byte, pass)) {
            note(QStringLiteral("wake-up sequence ignored: the bootloader is running"));
            return;
        }
        for (const RxByte& p : pass)
            b.feed(p);
        return;
    }
    case Mode::Cut:
        return;
    }
}

void Controller::feedApplication(const RxByte& byte) {
    // CR then 'U' asks for the monitor, and the 'U' is not given to the window server; the mode is
    // set directly, not through setMode, so only the window server is reset here.
    if (lastWasCr_ && byte.value == 'U') {
        lastWasCr_ = false;
        windows_.reset();
        if (monitorEnabled_) {
            mode_ = Mode::Monitor;
            monitor_.enter();
        } else {
            note(QStringLiteral("CR U: the monitor is not enabled"));
            // With the monitor locked, the scenario's locked answer is sent and the application
            // keeps running.
            send(scenario_.monitor.lockedAnswer);
        }
        return;
    }
    lastWasCr_ = byte.value == '\r';
    windows_.feed(byte);
}

// --- Mode changes -------------------------------------------------------------------------------------

void Controller::enterBootloader() {
    note(QStringLiteral("bootloader running at %1 baud").arg(scenario_.bootloader.speed));
    setMode(Mode::Bootloader);
    // setMode runs first, then enter() applies the bootloader's speed through the hook.
    bootloader_.enter();
}

void Controller::enterHvBootloader() {
    note(QStringLiteral("line handed to the HV module's bootloader, at %1 baud").arg(scenario_.hv.speed));
    setMode(Mode::HvBootloader);
    hv_.enter();
}

void Controller::startApplication() {
    // Nothing changes: the mode stays Bootloader and appStarts_ is not counted.
    if (scenario_.faults.invalidApplication) {
        // The bootloader finds no valid application behind it and goes on serving its own commands.
        note(QStringLiteral("start application: no valid application, the bootloader stays"));
        return;
    }
    ++appStarts_;
    uart_.setSpeed(scenario_.appSpeed);
    // With a start time, bytes are dropped in Starting until appStartTimer_ ends it.
    if (scenario_.appStartMs > 0) {
        note(QStringLiteral("application starting (%1 ms)").arg(scenario_.appStartMs));
        setMode(Mode::Starting);
        appStartTimer_.start(scenario_.appStartMs);
    } else {
        note(QStringLiteral("application running at %1 baud").arg(scenario_.appSpeed));
        setMode(Mode::Application);
    }
}

// The HV application starts with no start time and no validity check.
void Controller::startHvApplication() {
    ++hvAppStarts_;
    note(QStringLiteral("HV application running; the line is the controller's again, at %1 baud")
             .arg(scenario_.appSpeed));
    uart_.setSpeed(scenario_.appSpeed);
    setMode(Mode::Application);
}

void Controller::cutLine() {
    // Pending replies are discarded so nothing queued before the cut is sent; in Cut all input is
    // dropped.
    actions_.clear();
    setMode(Mode::Cut);
    uart_.mute();
    // Only CutMode::Close closes the pseudo-terminal; otherwise it stays open and silent.
    if (scenario_.faults.cut == CutMode::Close) {
        note(QStringLiteral("line cut: pseudo-terminal closed"));
        line_.cut();
    } else {
        note(QStringLiteral("line cut: the controller falls silent"));
    }
}

// --- Dump ---------------------------------------------------------------------------------------------

QList<QPair<QString, QString>> Controller::state() const {
    QList<QPair<QString, QString>> s;
    auto add = [&s](const QString& key, const QString& value) { s.append({key, value}); };
    add(QStringLiteral("mode"), modeName(mode_));
    add(QStringLiteral("speed"), QString::number(uart_.speed()));
    add(QStringLiteral("address"), QString::number(windows_.address()));
    add(QStringLiteral("app_starts"), QString::number(appStarts_));
    add(QStringLiteral("hv_app_starts"), QString::number(hvAppStarts_));
    add(QStringLiteral("flash_erases"), QString::number(bootloader_.flashErases));
    add(QStringLiteral("eeprom_erases"), QString::number(bootloader_.eepromErases));
    add(QStringLiteral("hv_flash_erases"), QString::number(hv_.flashErases));
    // records_acked adds up both bootloaders, while erases are reported per bootloader.
    add(QStringLiteral("records_acked"), QString::number(bootloader_.recordsAcked + hv_.recordsAcked));
    add(QStringLiteral("monitor_enabled"), monitorEnabled_ ? QStringLiteral("1") : QStringLiteral("0"));
    add(QStringLiteral("frames_answered"), QString::number(windows_.framesAnswered()));
    add(QStringLiteral("bytes_received"), QString::number(uart_.bytesReceived()));
    add(QStringLiteral("first_byte_at"), QString::number(uart_.firstByteAt()));
    add(QStringLiteral("last_byte_at"), QString::number(uart_.lastByteAt()));
    const auto& w = windows_.written();
    for (auto it = w.begin(); it != w.end(); ++it) {
        QString v;
        for (const char c : it.value()) {
            const auto b = quint8(c);
            // Visible characters other than backslash are kept; space, backslash and all other
            // bytes become \x and two hex digits, so a space becomes \x20 and values contain no
            // spaces.
            v += (b > 32 && b < 127 && b != '\\') ? QString(QChar(b))
                                                  : QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
        }
        add(QStringLiteral("window.%1").arg(it.key()), v);
    }
    return s;
}

} // namespace kor::sim
