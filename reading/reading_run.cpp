#include "reading_run.h"

#include "calibration_backup.h"
#include "core/context.h"
#include "core/customer_profile.h"
#include "core/keys.h"
#include "core/line_memory.h"
#include "core/recovery_text.h"
#include "link/bootloader_dialogue.h"
#include "link/connection_check.h"
#include "link/window_protocol.h"
#include "platform/app_folder.h"
#include "platform/clock.h"
#include "platform/serial_line.h"
#include "read_list.h"

#include <QDateTime>
#include <QFileInfo>

namespace kor {

namespace {

const QString kModel7QRM = QStringLiteral("7QRM");
// The family whose application may already run at 38400 baud.
const QString kModel415 = QStringLiteral("415 / 627");

constexpr int kWinModel = 0;
constexpr int kWinNordaxMode = 8;
constexpr int kWinNordaxSetup = 108;
// Window 108 of a NORDAX controller left in setup 6 is put back to setup 4.
const QByteArray kSetupLeftOpen = "000006";
const QByteArray kSetupNormal = "000004";

const QString kErrorTitle = QStringLiteral("Error");
const QString kBackupTitle = QStringLiteral("Backup Calibration");

struct RunningFlag {
    explicit RunningFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~RunningFlag() { flag_ = false; }
    bool& flag_;
};

} // namespace

QString EmptyReadListText(const QString& deviceType, const QString& readListPath) {
    return QStringLiteral("No calibration can be read from ") + deviceType +
           QStringLiteral(": its read list ") + readListPath + QStringLiteral(" holds no record.");
}

ReadingRun::ReadingRun(const Context& ctx, ReadingView* view)
    : ctx_(ctx), view_(view ? view : &silentView_) {}

ReadingRun::~ReadingRun() {
    closeLine();
}

void ReadingRun::stage(const QString& what) {
    view_->stage(what);
}

bool ReadingRun::load() {
    ConfigProblem problem;
    config_ =
        ReadingConfig::load(findAppFile(ctx_.appFolder, kConfigFileName), ctx_.pub.CustomerCode, &problem);
    if (!config_) {
        ctx_.op.message(problem.text(), kErrorTitle, Icon::Critical, Buttons::Ok);
        return false;
    }
    ctx_.pub.HeaderCount = config_->headerCount();
    ctx_.pub.HeaderSectionNames = config_->headerSectionNames();
    return true;
}

QStringList ReadingRun::deviceCaptions() const {
    return config_ ? config_->captions() : QStringList();
}

ReadingRun::End ReadingRun::run(int index) {
    // The run yields to the event loop while it tests the connection: a second OK served there must
    // not start another run on the same port.
    if (running_) {
        ctx_.op.beep();
        return End::Busy;
    }
    RunningFlag flag(running_);
    end_ = runChosen(index);
    return end_;
}

void ReadingRun::openLine(const QString& settings) {
    if (!MSComm1) MSComm1 = ctx_.newLine();
    MSComm1->setInputLength(1);
    MSComm1->discardInput();
    MSComm1->setPortNumber(ctx_.portNumber());
    MSComm1->setHandshaking(Handshaking::None);
    MSComm1->setSettings(settings);
    MSComm1->open();
    stage(QStringLiteral("port open at ") + settings);
}

void ReadingRun::closeLine() {
    if (!MSComm1) return;
    try {
        if (MSComm1->isOpen()) MSComm1->close();
    } catch (const PortError&) {
    }
}

ReadingRun::End ReadingRun::runChosen(int index) {
    Public& pub = ctx_.pub;
    Operator& op = ctx_.op;
    read_ = CalibrationRead();
    readAttempted_ = false;
    backupPath_.clear();
    // They name this sequence's read alone: the backup of a failed update is the line's, kept in the
    // settings store (RememberedBackup), so that no pump on another line is ever given it.
    pub.CalibrationBackupPath.clear();
    pub.CalibrationBackupSerial.clear();
    backupFailed_ = false;
    adjustmentsFailed_ = false;

    if (!config_) {
        op.message(QStringLiteral("No device types: ") + findAppFile(ctx_.appFolder, kConfigFileName) +
                       QStringLiteral(" could not be used."),
                   kErrorTitle, Icon::Critical, Buttons::Ok);
        return End::Refused;
    }
    ConfigProblem problem;
    const auto device = config_->device(index, &problem);
    if (!device) {
        op.message(problem.text(), kErrorTitle, Icon::Critical, Buttons::Ok);
        return End::Refused;
    }
    auto takeDevice = [&] {
        pub.DeviceType = device->deviceType;
        pub.ReadListFile = device->readListFile;
        pub.HeaderLinesPending = true;
        for (int k = 0; k < device->headerLines.size(); ++k)
            pub.HeaderLines[k] = device->headerLines[k];
    };

    const QString path = findAppFile(ctx_.appFolder, device->readListFile);
    if (!QFileInfo(path).isFile()) {
        takeDevice();
        op.message(QStringLiteral("File: ") + path + QStringLiteral(" not found"), kErrorTitle, Icon::None,
                   Buttons::Ok);
        return End::ReadListMissing;
    }
    // The list is loaded afresh at every OK: after an OK that ended at the port, a second one must not
    // read (and name) every record twice.
    cbWin.clear();
    cbParam.clear();
    // A list that the read could not go through to its end is refused here, before any byte.
    if (!LoadReadList(path, cbWin, cbParam, &problem)) {
        op.message(problem.text(), kErrorTitle, Icon::Critical, Buttons::Ok);
        return End::Refused;
    }
    // A code the controller cannot take is found before the first byte.
    if (const QString wrong = Keys::problem(ctx_.settings); !wrong.isEmpty()) {
        op.message(wrong, kErrorTitle, Icon::Critical, Buttons::Ok);
        return End::Refused;
    }
    takeDevice();
    stage(QStringLiteral("device ") + pub.DeviceType + QStringLiteral(", read list ") + path);
    // Whatever this run reads, it reads for this pump alone.
    ClearReadValues(pub);

    const quint8 optionBefore = pub.ProgrammingOption;
    try {
        if (!op.askYesNo(QStringLiteral("Read the calibration parameters before updating?"), kBackupTitle)) {
            pub.ProgrammingOption = 0;
        } else if (cbWin.isEmpty()) {
            // Nothing would be read and no backup written: taking that for a read would let the update
            // merge calibration and identity that no pump sent.
            op.message(EmptyReadListText(pub.DeviceType, path), kErrorTitle, Icon::Critical, Buttons::Ok);
            return End::Refused;
        } else {
            const Connection connection = connect();
            if (connection == Connection::Bootloader) return offerRecovery();
            if (connection == Connection::None) {
                // The bootloader is asked again before the window gives up (a pump switched on during the
                // countdown may have come up in it): it then says what it found, not "CHECK CONNECTION",
                // while it offers the recovery.
                if (answersAsBootloader()) return offerRecovery();
                giveUp();
                return End::NoConnection;
            }
            readAttempted_ = true;
            stage(QStringLiteral("reading the calibration"));
            ReadCalibration(*MSComm1, ctx_, cbWin, cbParam, &read_);
            if (pub.ProgrammingOption == 1) {
                const QString folder =
                    backupFolder_.isEmpty() ? DefaultBackupFolder(ctx_.settings) : backupFolder_;
                // Every window the read asked keeps its line, an empty answer too: a backup without
                // one the read always asks (404) would be refused as cut. Restored, an empty text is a
                // value only where the read takes it for one.
                const BackupResult backup =
                    WriteCalibrationBackup(folder, pub.CustomerCode, pub.DeviceType, pub.Window323Text,
                                           ctx_.lineName(), read_, QDateTime::currentDateTime());
                if (backup.ok) {
                    backupPath_ = backup.path;
                    pub.CalibrationBackupPath = backup.path;
                    pub.CalibrationBackupSerial =
                        pub.IdentificationRead.contains(kSerialNumberWindow) ? pub.Window323Text : QString();
                    NoteCompleteRead(ctx_.settings, ctx_.lineName(), pub.CalibrationBackupSerial);
                    op.showWithDetails(QStringLiteral("Backup Calibration OK"), backup.path,
                                       Icon::Information);
                } else {
                    // Without a backup on disk nothing may go on to erase the controller.
                    backupFailed_ = true;
                    pub.ProgrammingOption = optionBefore;
                    op.show(QStringLiteral("The calibration backup could not be written.\r\n") + backup.path +
                                QStringLiteral("\r\n") + backup.reason,
                            Icon::Critical);
                }
            }
            keepNames();
            closeLine();
        }
        if (pub.CustomerCode == kCustomerNordax && !nordaxAdjustments()) return End::NoConnection;
    } catch (const PortError& e) {
        stage(QStringLiteral("port failure"));
        closeLine();
        view_->connectionShown(false);
        view_->comPortCaption(kPortFailedCaption);
        op.show(e.message(), Icon::Critical);
        return End::PortFailed;
    }
    return End::Finished;
}

ReadingRun::Connection ReadingRun::connect() {
    Public& pub = ctx_.pub;
    QByteArray data;
    // The event loop gets its turn before the first byte, as when the countdown is shown.
    stage(QStringLiteral("connection test"));
    Clock::yieldOnce();

    bool connected = false;
    if (pub.DeviceType == kModel415) {
        openLine(kLine38400);
        connected = ReadWindow(*MSComm1, pub, ctx_.op, kWinModel, data, true) == kWinData;
        if (!connected) MSComm1->close();
    }
    if (!connected) openLine(kLine9600);

    if (pub.DeviceType != kModel7QRM) {
        int value = kConnectionAttempts;
        // The first attempt comes before the power-on countdown: an application that answers needs none,
        // and a controller that waits in its bootloader (an update that did not end) is named at once
        // instead of after a countdown that asks to switch on a pump that is on.
        if (ReadWindow(*MSComm1, pub, ctx_.op, kWinModel, data, true) != kWinData) {
            closeLine();
            if (answersAsBootloader()) return Connection::Bootloader;
            openLine(kLine9600);
            --value;
            view_->connectionShown(true);
            view_->connectionCountdown(value, kConnectionAttempts);
            Clock::yieldOnce();
            while (ReadWindow(*MSComm1, pub, ctx_.op, kWinModel, data, true) != kWinData) {
                view_->connectionCountdown(--value, kConnectionAttempts);
                if (value == 0) {
                    closeLine();
                    return Connection::None;
                }
            }
        }
    }
    view_->connectionShown(false);
    view_->comPortCaption(kReadingCalibration);
    return Connection::Connected;
}

void ReadingRun::giveUp() {
    stage(QStringLiteral("no answer: ") + kCheckConnection);
    view_->connectionShown(false);
    view_->comPortCaption(kCheckConnection);
    Clock::waitBlocking(checkConnectionPauseMs_);
    closeLine();
}

bool ReadingRun::answersAsBootloader() {
    for (const QString& settings : {kLine9600, kLine38400}) {
        stage(QStringLiteral("bootloader? ") + settings);
        MSComm1 = ctx_.newLine();
        MSComm1->setInputLength(0);
        MSComm1->setPortNumber(ctx_.portNumber());
        MSComm1->setHandshaking(Handshaking::None);
        MSComm1->setSettings(settings);
        MSComm1->open();
        MSComm1->discardInput();
        const QByteArray prompt = BootloaderDialogue(*MSComm1).askPrompt();
        closeLine();
        if (BootloaderDialogue::hasName(prompt)) return true;
    }
    return false;
}

ReadingRun::End ReadingRun::offerRecovery() {
    Public& pub = ctx_.pub;
    stage(QStringLiteral("the controller answers as its bootloader"));
    view_->connectionShown(false);
    view_->comPortCaption(kControllerInBootloader);
    // The backup of this line's failed update, as the station remembers it: never another line's.
    const QString backup = RememberedBackup(ctx_.settings, ctx_.lineName());
    QString text =
        QStringLiteral("The controller answers as its bootloader: its application is missing, as "
                       "after an update that did not end. Its calibration cannot be read from it.") +
        QStringLiteral("\r\n\r\n");
    if (const QString command = commandLineRecovery_ ? commandLineRecovery_(backup) : QString();
        !command.isEmpty()) {
        // A command line is told the command that restores the pump from its backup; nothing is asked.
        ctx_.op.show(text + command, Icon::Exclamation);
        return End::Bootloader;
    }
    text += kRecoveryFromBackup;
    if (!backup.isEmpty())
        text += QStringLiteral("\r\n") + QStringLiteral("Calibration backup of this update: ") + backup;
    text += QStringLiteral("\r\n\r\n") +
            QStringLiteral("Go on to the programming window now (as Device Program → No)?");
    if (!ctx_.op.askYesNo(text, kBackupTitle, Icon::Exclamation)) return End::Bootloader;
    // As "program without reading" in the Customers dialog: the connection and programming windows follow.
    pub.ProgrammingOption = 0;
    return End::Bootloader;
}

void ReadingRun::keepNames() {
    Public& pub = ctx_.pub;
    // The read list was checked when it was loaded: never more names than CalParamNames holds.
    int n = 0;
    for (int i = 0; i < cbWin.size() && n < kCalEntries; ++i)
        if (!IsWriteRecord(cbWin[i])) pub.CalParamNames[n++] = cbParam.value(i);
    // CalEntryLast counts the write records as well: the entries it reaches past the read records are
    // left without a name, so that no name of an earlier, longer read list is merged with them.
    for (int i = n; i < cbWin.size() && i < kCalEntries; ++i)
        pub.CalParamNames[i].clear();
}

bool ReadingRun::nordaxAdjustments() {
    Public& pub = ctx_.pub;
    Operator& op = ctx_.op;
    QByteArray data;
    stage(QStringLiteral("NORDAX adjustments"));
    openLine(kLine9600);

    // Once the controller had to be searched for at the other speed, a failing port no longer ends the
    // run: the adjustments are tried and the window closes.
    bool ignoring = false;
    auto guarded = [&](auto&& exchange) -> qint16 {
        if (!ignoring) return exchange();
        try {
            return exchange();
        } catch (const PortError&) {
            return kWinNoAnswer;
        }
    };

    if (ReadWindow(*MSComm1, pub, op, kWinModel, data, true) == kWinNoAnswer) {
        MSComm1->close();
        MSComm1->setSettings(kLine38400);
        MSComm1->open();
        view_->connectionShown(true);
        view_->connectionCountdown(kConnectionAttempts, kConnectionAttempts);
        Clock::yieldOnce();
        ignoring = true;
        int value = kConnectionAttempts;
        while (guarded([&] { return ReadWindow(*MSComm1, pub, op, kWinModel, data, true); }) != kWinData) {
            guarded([&] {
                MSComm1->close();
                const bool fast = MSComm1->settings().toUpper() == kLine38400;
                MSComm1->setSettings(fast ? kLine9600 : kLine38400);
                MSComm1->open();
                return kWinData;
            });
            view_->connectionCountdown(--value, kConnectionAttempts);
            if (value == 0) {
                adjustmentsFailed_ = true;
                giveUp();
                return false;
            }
        }
        view_->connectionShown(false);
    }

    auto write = [&](int window, const QByteArray& text) {
        const qint16 r = guarded([&] { return WriteWindow(*MSComm1, pub, op, window, text, false); });
        if (r == kWinNoAnswer) adjustmentsFailed_ = true;
    };
    if (pub.DeviceType != kModel7QRM) {
        write(kWinNordaxMode, "0");
        write(kWinModel, "0");
    }
    const qint16 r = guarded([&] { return ReadWindow(*MSComm1, pub, op, kWinNordaxSetup, data, true); });
    if (r == kWinNoAnswer) adjustmentsFailed_ = true;
    if (r == kWinData && data == kSetupLeftOpen) write(kWinNordaxSetup, kSetupNormal);
    closeLine();
    return true;
}

} // namespace kor
