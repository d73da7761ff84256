/*
 * Checks a controller's connection in two phases over one Line that run() creates. First it talks
 * to the running application through numbered windows: an optional 38400 probe, then the address
 * (503), the service window 506 for one customer, and the boot code (999). It then closes the
 * line, waits, and looks for the bootloader through BootloaderDialogue at 9600 and then 38400,
 * raising the speed when offered. If nothing is found, it falls back to a power-on countdown and a
 * second detection. Findings go to Public and to banner_, name_ and applicationAnswered_, which
 * lineSilent() and the captions read afterwards.
 */
#include "connection_check.h"

#include "bootloader_dialogue.h"
#include "core/context.h"
#include "core/keys.h"
#include "platform/clock.h"
#include "platform/port_map.h"
#include "platform/serial_line.h"
#include "window_protocol.h"

namespace kor {

namespace {

// The family whose application may already run at 38400 baud.
const QString kFastDeviceType = QStringLiteral("415 / 627");
// The ORVELANDA profile opens window 506 before the bootloader is addressed.
const QString kCustomerOrvelanda = QStringLiteral("9806");
// Window 999 reads this while no boot code has been written since power-up.
const QByteArray kBootCodeUnset = "000000";

// Windows of the running application used by the check.
constexpr int kWinModel = 0;
constexpr int kWinAddress = 503;
constexpr int kWinService506 = 506;
constexpr int kWinBootCode = 999;

// Window 503 holds the address as decimal text; anything else ends the check.
struct BadAddress {
    // The raw window-503 answer, quoted unchanged in run()'s critical message.
    QByteArray data;
};

} // namespace

QString silentLineText(int port, const QString& device) {
    return QStringLiteral("No controller answers on COM%1 (%2). Check the cable, the adapter and the "
                          "controller's power supply.")
        .arg(port)
        .arg(device);
}

ConnectionCheck::ConnectionCheck(const Context& ctx, ConnectionCheckView* view)
    : ctx_(ctx), view_(view ? view : &silentView_) {}

ConnectionCheck::~ConnectionCheck() = default;

QString ConnectionCheck::comPortCaption() const {
    // On Pass this shows the speed the detection ended at, 9600 or 38400.
    if (outcome_ == Outcome::Pass) return ctx_.pub.PortSettings;
    if (outcome_ == Outcome::Fail) return QStringLiteral("CHECK CONNECTION");
    return QString();
}

QByteArray ConnectionCheck::nameFromBanner(const QByteArray& banner) {
    return BootloaderDialogue::nameFromBanner(banner);
}

void ConnectionCheck::stage(const QString& what) {
    view_->stage(what);
}

// Stale input is dropped and every setting is applied before open(); the application stage passes
// 1 as the input length and the bootloader detection passes 0.
void ConnectionCheck::openLine(const QString& settings, int inputLength) {
    line_->setInputLength(inputLength);
    line_->discardInput();
    line_->setPortNumber(ctx_.portNumber());
    line_->setHandshaking(Handshaking::None);
    line_->setSettings(settings);
    line_->open();
}

ConnectionCheck::Outcome ConnectionCheck::run() {
    Public& pub = ctx_.pub;
    // Everything lineSilent() and the getters read is reset here, so a second run() on the same
    // object starts clean.
    outcome_ = Outcome::Running;
    portFailed_ = false;
    banner_.clear();
    name_.clear();
    pub.BootloaderName.clear();
    pub.BootOffersEeprom = false;
    applicationAnswered_ = false;
    // A code the controller cannot take is found before the first byte.
    if (const QString wrong = Keys::problem(ctx_.settings); !wrong.isEmpty()) {
        outcome_ = Outcome::Fail;
        stage(QStringLiteral("keys: ") + wrong);
        ctx_.op.show(wrong, Icon::Critical);
        return outcome_;
    }
    // A fresh line for each run; DetectBootloaderType and FindBootloader rely on it.
    line_ = ctx_.newLine();

    try {
        applicationStage();
        QString bootType = FindBootloader();
        pub.BootType = bootType;
        if (bootType == kNewBoot) {
            name_ = nameFromBanner(banner_);
            pub.BootloaderName = QString::fromLatin1(name_).trimmed();
            outcome_ = Outcome::Pass;
        } else {
            outcome_ = Outcome::Fail;
            // Neither the application nor a bootloader said anything, even after the power-on countdown:
            // the person is told where to look rather than left with a caption.
            if (lineSilent()) {
                const int port = line_->portNumber();
                QString device = line_->deviceName();
                if (device.isEmpty()) device = PortMap(ctx_.settings).deviceFor(port);
                ctx_.op.show(silentLineText(port, device), Icon::Critical);
            }
        }
    } catch (const PortError& e) {
        // The exception leaves before the assignment to BootType, so BootType keeps its earlier
        // value.
        outcome_ = Outcome::Aborted;
        portFailed_ = true;
        stage(QStringLiteral("port failure"));
        // Closing may throw again; that second failure is swallowed so that the first message is
        // the one shown.
        try {
            line_->close();
        } catch (const PortError&) {
        }
        ctx_.op.show(e.message(), Icon::Critical);
    } catch (const BadAddress& bad) {
        outcome_ = Outcome::Aborted;
        try {
            line_->close();
        } catch (const PortError&) {
        }
        ctx_.op.show(QStringLiteral("Window 503 answered \"") + QString::fromLatin1(bad.data) +
                         QStringLiteral("\", which is not an RS-485 address (0 to 127)."),
                     Icon::Critical);
    }
    return outcome_;
}

void ConnectionCheck::applicationStage() {
    Public& pub = ctx_.pub;
    Operator& op = ctx_.op;
    QByteArray data;
    bool open = false;
    // For the fast family, window 0 is read at 38400 first. A data answer keeps the line open at
    // that speed for the later reads; any other result closes it, and the check reopens at 9600.
    if (pub.DeviceType == kFastDeviceType) {
        stage(QStringLiteral("application ") + kLine38400);
        openLine(kLine38400, 1);
        const qint16 model = ReadWindow(*line_, pub, op, kWinModel, data, true);
        // A NACK also counts as an answer: only kWinNoAnswer leaves the application counted as
        // silent.
        applicationAnswered_ = model != kWinNoAnswer;
        open = model == kWinData;
        if (!open) line_->close();
    }
    if (!open) {
        stage(QStringLiteral("application ") + kLine9600);
        openLine(kLine9600, 1);
    }

    // Address 0 makes the answer headers match whatever address the controller sends back.
    pub.SerialAddress = 0;
    const qint16 address = ReadWindow(*line_, pub, op, kWinAddress, data, true);
    applicationAnswered_ = applicationAnswered_ || address != kWinNoAnswer;
    if (address == kWinData) {
        bool whole = false;
        const int address = data.toInt(&whole);
        // "12" becomes 12. "abc", "-1" and "200" throw, and run() turns the throw into Aborted
        // with the window-503 message.
        if (!whole || address < 0 || address > kLastSerialAddress) throw BadAddress{data};
        pub.SerialAddress = qint16(address);
    }
    stage(QStringLiteral("address %1").arg(pub.SerialAddress));

    const Keys keys = Keys::fromSettings(ctx_.settings);
    if (pub.CustomerCode == kCustomerOrvelanda)
        WriteWindow(*line_, pub, op, kWinService506, keys.ServiceCode506.toLatin1(), true);
    // The framing is reset to standard, whatever the earlier reads switched it to, before window
    // 999 is read.
    pub.HalvikMode = false;
    const qint16 bootCode = ReadWindow(*line_, pub, op, kWinBootCode, data, true);
    applicationAnswered_ = applicationAnswered_ || bootCode != kWinNoAnswer;
    // The boot code is written only while window 999 still reads the unset value.
    if (bootCode == kWinData && data == kBootCodeUnset)
        WriteWindow(*line_, pub, op, kWinBootCode, keys.BootCode.toLatin1(), true);

    line_->close();
    // The line must be closed before this pause, so the bootloader is addressed on a freshly
    // opened port.
    Clock::waitNamed(kWaitBootloaderStart, kAfterApplicationStageMs, false);
}

QString ConnectionCheck::DetectBootloaderType() {
    Public& pub = ctx_.pub;
    QString result;
    stage(QStringLiteral("bootloader ") + kLine9600);
    openLine(kLine9600, 0);
    pub.PortSettings = kLine9600;

    BootloaderDialogue boot(*line_);
    // Drains leftovers from the application stage so that they cannot be taken for a banner.
    while (line_->bytesWaiting() > 0)
        line_->read();
    banner_.clear();
    banner_ = boot.askPrompt();

    // With no name at 9600, the same open line is switched to 38400 and asked again.
    if (!BootloaderDialogue::hasName(banner_)) {
        stage(QStringLiteral("bootloader ") + kLine38400);
        line_->discardInput();
        line_->setSettings(kLine38400);
        boot.requestPrompt();
        pub.PortSettings = kLine38400;
        banner_ = boot.waitForPrompt();
        if (!banner_.isEmpty() && BootloaderDialogue::hasName(banner_)) result = kNewBoot;
    } else {
        result = kNewBoot;
    }

    if (BootloaderDialogue::offersEeprom(banner_)) pub.BootOffersEeprom = true;

    bool speedChanged = false;
    // The speed is raised only for a bootloader found at 9600 whose banner offers the change.
    if (result == kNewBoot && pub.PortSettings == kLine9600 &&
        BootloaderDialogue::offersSpeedChange(banner_)) {
        banner_ = boot.askSpeeds(BootloaderDialogue::speedChangeByC(banner_));
        if (BootloaderDialogue::offers38400(banner_)) {
            stage(QStringLiteral("speed change to ") + kLine38400);
            boot.choose38400();
            // The port is reopened at 38400 and then left quiet for kSpeedChangeMs while the
            // bootloader switches.
            line_->close();
            line_->discardInput();
            line_->setSettings(kLine38400);
            line_->open();
            pub.PortSettings = kLine38400;
            speedChanged = true;
            Clock::waitNamed(kWaitSpeedChange, kSpeedChangeMs, false);
        } else {
            boot.choose9600();
        }
    }

    // This prompt decides whether a raised speed took effect.
    banner_ = boot.askPrompt();
    line_->close();
    // Only a prompt at the new speed shows that the bootloader took the change (its "2" may have been
    // lost, or it stayed where it was): without one nothing could be programmed, so no bootloader was
    // found.
    if (speedChanged && banner_.isEmpty()) result.clear();
    return result;
}

QString ConnectionCheck::FindBootloader() {
    Public& pub = ctx_.pub;
    // A bootloader found on the first attempt skips the power-on countdown.
    if (DetectBootloaderType() == kNewBoot) return kNewBoot;

    stage(QStringLiteral("waiting for power-on"));
    view_->powerOnShown(true);
    Clock::yieldOnce();
    line_->setSettings(kLine9600);
    line_->open();
    pub.PortSettings = kLine9600;
    view_->powerOnCaption(QStringLiteral("POWER ON TARGET"));

    QByteArray collected;
    // Counts down from 500 to 1, sending a wake-up every 20 ms and collecting every reply, and
    // stops early once a bootloader name appears.
    for (int count = kPowerOnAttempts; count >= 1; --count) {
        BootloaderDialogue(*line_).sendWakeUp();
        Clock::waitBlocking(kWakeUpIntervalMs);
        while (line_->bytesWaiting() > 0)
            collected += line_->read();
        view_->powerOnCountdown(count, kPowerOnAttempts);
        if (BootloaderDialogue::hasName(collected)) break;
    }

    BootloaderDialogue(*line_).waitForPrompt();
    BootloaderDialogue(*line_).waitForPrompt();
    Clock::waitNamed(kWaitAfterPowerOn, kAfterPowerOnMs, false);
    line_->close();
    view_->powerOnShown(false);
    Clock::yieldOnce();

    // A controller that said anything during the countdown is looked at once more.
    if (collected.size() > 2) return DetectBootloaderType();
    return QString();
}

} // namespace kor
