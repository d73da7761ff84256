#include "connection_check.h"

#include "bootloader_link.h"
#include "core/context.h"
#include "core/keys.h"
#include "platform/clock.h"
#include "platform/serial_line.h"
#include "window_protocol.h"

namespace kor {

namespace {

const QByteArray kNewBootloader = "NEW Bootloader";
const QByteArray kNordaxBootloader = "NORDAX Bootloader";
// Characters of the name shown for each banner kind (name plus version).
constexpr int kNordaxNameLength = 21;
constexpr int kNewNameLength = 18;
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

// Sent while the controller is switched on: its bootloader listens for this at power-up.
const QByteArray kWakeUp("\x15\xB5\x78\x4F", 4);
const QByteArray kCr("\r");

bool hasBootloaderName(const QByteArray& text) {
    return text.contains(kNewBootloader) || text.contains(kNordaxBootloader);
}

// Window 503 holds the address as decimal text; anything else ends the check.
struct BadAddress {
    QByteArray data;
};

} // namespace

QString portFailureText(int port) {
    return QStringLiteral("Port COM") + QString::number(port) + QStringLiteral(" already open");
}

ConnectionCheck::ConnectionCheck(const Context& ctx, ConnectionCheckView* view)
    : ctx_(ctx), view_(view ? view : &silentView_) {}

ConnectionCheck::~ConnectionCheck() = default;

QString ConnectionCheck::comPortCaption() const {
    if (outcome_ == Outcome::Pass) return ctx_.pub.PortSettings;
    if (outcome_ == Outcome::Fail) return QStringLiteral("CHECK CONNECTION");
    return QString();
}

QByteArray ConnectionCheck::nameFromBanner(const QByteArray& banner) {
    const qsizetype nordax = banner.indexOf(kNordaxBootloader);
    if (nordax >= 0) return banner.mid(nordax, kNordaxNameLength);
    const qsizetype n = banner.indexOf('N');
    // A banner whose last prompt came without any name shows none.
    if (n < 0) return QByteArray();
    return banner.mid(n, kNewNameLength);
}

void ConnectionCheck::stage(const QString& what) {
    view_->stage(what);
}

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
    outcome_ = Outcome::Running;
    portFailed_ = false;
    banner_.clear();
    name_.clear();
    pub.BootOffersEeprom = false;
    line_ = ctx_.newLine();

    try {
        applicationStage();
        QString bootType = FindBootloader();
        pub.BootType = bootType;
        if (bootType == kNewBoot) {
            name_ = nameFromBanner(banner_);
            outcome_ = Outcome::Pass;
        } else {
            outcome_ = Outcome::Fail;
        }
    } catch (const PortError& e) {
        outcome_ = Outcome::Aborted;
        portFailed_ = true;
        stage(QStringLiteral("port failure: ") + e.hint());
        try {
            line_->close();
        } catch (const PortError&) {
        }
        ctx_.op.show(portFailureText(line_->portNumber()), Icon::Critical);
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
    if (pub.DeviceType == kFastDeviceType) {
        stage(QStringLiteral("application ") + kLine38400);
        openLine(kLine38400, 1);
        open = ReadWindow(*line_, pub, op, kWinModel, data, true) == kWinData;
        if (!open) line_->close();
    }
    if (!open) {
        stage(QStringLiteral("application ") + kLine9600);
        openLine(kLine9600, 1);
    }

    pub.SerialAddress = 0;
    if (ReadWindow(*line_, pub, op, kWinAddress, data, true) == kWinData) {
        bool whole = false;
        const int address = data.toInt(&whole);
        if (!whole || address < 0 || address > kLastSerialAddress) throw BadAddress{data};
        pub.SerialAddress = qint16(address);
    }
    stage(QStringLiteral("address %1").arg(pub.SerialAddress));

    const Keys keys = Keys::fromSettings(ctx_.settings);
    if (pub.CustomerCode == kCustomerOrvelanda)
        WriteWindow(*line_, pub, op, kWinService506, keys.ServiceCode506.toLatin1(), true);
    pub.HalvikMode = false;
    if (ReadWindow(*line_, pub, op, kWinBootCode, data, true) == kWinData && data == kBootCodeUnset)
        WriteWindow(*line_, pub, op, kWinBootCode, keys.BootCode.toLatin1(), true);

    line_->close();
    Clock::waitBlocking(kAfterApplicationStageMs);
}

QString ConnectionCheck::DetectBootloaderType() {
    Public& pub = ctx_.pub;
    QString result;
    stage(QStringLiteral("bootloader ") + kLine9600);
    openLine(kLine9600, 0);
    pub.PortSettings = kLine9600;

    while (line_->bytesWaiting() > 0)
        line_->read();
    banner_.clear();
    line_->write(kCr);
    banner_ = WaitForPrompt(*line_);

    if (!hasBootloaderName(banner_)) {
        stage(QStringLiteral("bootloader ") + kLine38400);
        line_->discardInput();
        line_->setSettings(kLine38400);
        line_->write(kCr);
        pub.PortSettings = kLine38400;
        banner_ = WaitForPrompt(*line_);
        if (!banner_.isEmpty() && hasBootloaderName(banner_)) result = kNewBoot;
    } else {
        result = kNewBoot;
    }

    if (banner_.contains("x.")) pub.BootOffersEeprom = true;

    if (result == kNewBoot && pub.PortSettings == kLine9600 &&
        (banner_.contains('y') || banner_.contains("c)"))) {
        line_->write(banner_.contains('y') ? QByteArray("y") : QByteArray("c"));
        banner_ = WaitForPrompt(*line_);
        if (banner_.contains('2')) {
            stage(QStringLiteral("speed change to ") + kLine38400);
            line_->write("2");
            line_->close();
            line_->discardInput();
            line_->setSettings(kLine38400);
            line_->open();
            pub.PortSettings = kLine38400;
            Clock::waitBlocking(kSpeedChangeMs);
        } else {
            line_->write("1");
        }
    }

    line_->write(kCr);
    banner_ = WaitForPrompt(*line_);
    line_->close();
    return result;
}

QString ConnectionCheck::FindBootloader() {
    Public& pub = ctx_.pub;
    if (DetectBootloaderType() == kNewBoot) return kNewBoot;

    stage(QStringLiteral("waiting for power-on"));
    view_->powerOnShown(true);
    Clock::yieldOnce();
    line_->setSettings(kLine9600);
    line_->open();
    pub.PortSettings = kLine9600;
    view_->powerOnCaption(QStringLiteral("POWER ON TARGET"));

    QByteArray collected;
    for (int count = kPowerOnAttempts; count >= 1; --count) {
        line_->write(kWakeUp);
        Clock::waitBlocking(kWakeUpIntervalMs);
        while (line_->bytesWaiting() > 0)
            collected += line_->read();
        view_->powerOnCountdown(count, kPowerOnAttempts);
        if (hasBootloaderName(collected)) break;
    }

    WaitForPrompt(*line_);
    WaitForPrompt(*line_);
    Clock::waitBlocking(kAfterPowerOnMs);
    line_->close();
    view_->powerOnShown(false);
    Clock::yieldOnce();

    // A controller that said anything during the countdown is looked at once more.
    if (collected.size() > 2) return DetectBootloaderType();
    return QString();
}

} // namespace kor
