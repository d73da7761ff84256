#include "eeprom_routines.h"

#include "file_par_ctrl.h"
#include "flash_routines.h"
#include "operation_progress.h"

#include "listing_reader.h"

#include "core/context.h"
#include "link/bootloader_dialogue.h"
#include "platform/app_folder.h"
#include "platform/clock.h"
#include "platform/serial_line.h"

#include <QFile>
#include <QHash>
#include <QLockFile>
#include <QMutex>

namespace kor {

namespace {

const QString kEepromProgramError = QStringLiteral("EEprom program error");

// ParameterFilePath names the image while it is sent; on every way out the listing's path comes back and
// the image is removed.
class TemporaryImage {
public:
    TemporaryImage(QString& parameterFilePath, QString& savedParameterPath, const QString& imagePath)
        : parameterFilePath_(parameterFilePath), imagePath_(imagePath) {
        savedParameterPath = parameterFilePath;
        saved_ = parameterFilePath;
        parameterFilePath = imagePath;
    }
    ~TemporaryImage() {
        parameterFilePath_ = saved_;
        QFile::remove(imagePath_);
    }
    TemporaryImage(const TemporaryImage&) = delete;
    TemporaryImage& operator=(const TemporaryImage&) = delete;

private:
    QString& parameterFilePath_;
    QString saved_;
    QString imagePath_;
};

} // namespace

EepromRoutines::EepromRoutines(const Context& ctx, Line& line, FlashRoutines& flash, FileParCtrl& fileParCtrl,
                               OperationProgress& progress)
    : ctx_(ctx), line_(line), flash_(flash), set_(fileParCtrl), progress_(progress) {}

EepromRoutines::~EepromRoutines() = default;

QString EepromRoutines::imagePath() const {
    return ctx_.runFile(kTempImageName);
}

bool EepromRoutines::EepromErase() {
    ctx_.pub.ProgressCount = 0;
    progress_.setValue(0);
    progress_.setCaption(kCaptionEepromErase);
    Clock::yieldOnce();
    BootloaderDialogue(line_).eraseEeprom();

    // The echo comes at once; the "*" after the erase, after a pause that ends the first reply. Without
    // an echo the bootloader is not listening: no second reply is awaited.
    QByteArray reply = flash_.ReadReply();
    if (!reply.isEmpty()) reply += flash_.ReadReply();

    const bool ok = reply.startsWith('x') && BootloaderDialogue::eraseDone(reply);
    flash_.setBootloaderSilent(reply.isEmpty());
    flash_.setFailureReason(
        ok                ? QString()
        : reply.isEmpty() ? QStringLiteral("no answer to the erase within %1 s").arg(kFirstReplyCharMs / 1000)
                          : QStringLiteral("the bootloader answered %1").arg(quoteField(reply)));
    if (!ok) {
        const QString reason = reply.isEmpty()
                                   ? QStringLiteral("The bootloader did not answer the erase within %1 s.")
                                         .arg(kFirstReplyCharMs / 1000)
                                   : QString();
        flash_.showFailure(QStringLiteral("EEprom erase error"), reason, true, false);
    }
    progress_.setValue(0);
    progress_.setCaption(kCaptionIdle);
    return ok;
}

void EepromRoutines::writeValues(FileParCtrl& set, const QString& deviceType, const QString& vrefText,
                                 const QString& veText) {
    set.setValue(QStringLiteral("VREF"), vrefText.trimmed());
    if (deviceType != kDevice7QRM) set.setValue(QStringLiteral("VE"), veText.trimmed());
}

void EepromRoutines::checkImage(const QString& vrefText, const QString& veText) const {
    const QString listing = ctx_.pub.ParameterFilePath;
    if (!set_.isLoaded() || set_.path() != listing) {
        // The set was not loaded from this listing (its load failed when EEPROM was ticked): the listing's
        // own fault is the message; a listing that loads now was changed since, and VREF and VE in the
        // boxes are not its values.
        FileParCtrl probe;
        probe.load(listing);
        throw FileParError(listing, 0,
                           QStringLiteral("the listing has changed since it was loaded: select it again"));
    }
    FileParCtrl trial = set_;
    writeValues(trial, ctx_.pub.DeviceType, vrefText, veText);
    const QString path = imagePath();
    trial.writeImage(path);
    QFile::remove(path);
}

bool EepromRoutines::EepromProgram(const QString& vrefText, const QString& veText) {
    ctx_.pub.ProgressCount = 0;
    progress_.setValue(0);
    progress_.setCaption(kCaptionEepromProgram);

    TempS19Path = imagePath();
    try {
        writeValues(set_, ctx_.pub.DeviceType, vrefText, veText);
        set_.writeImage(TempS19Path);
    } catch (const FileParError& e) {
        QFile::remove(TempS19Path);
        flash_.setBootloaderSilent(false);
        flash_.setFailureReason(e.message());
        flash_.showFailure(kEepromProgramError, e.message(), true, true);
        return false;
    }

    bool sent = false;
    {
        TemporaryImage image(ctx_.pub.ParameterFilePath, SavedParameterPath, TempS19Path);
        sent = flash_.SendListingRecords(ctx_.pub.ParameterFilePath, progress_);
    }
    if (sent) {
        progress_.setValue(0);
        progress_.setCaption(kCaptionIdle);
        return true;
    }
    flash_.showFailure(kEepromProgramError, flash_.failureReason(), true, true);
    return false;
}

QString EepromRoutines::lockImage() {
    if (imageLock_) return QString();
    QString message;
    imageLock_ = LockApplicationFolder(ctx_.appFolder, &message, ctx_.slot);
    return message;
}

std::shared_ptr<QLockFile> LockApplicationFolder(const QString& appFolder, QString* message, int slot) {
    const QString image = runFileIn(appFolder, slot, kTempImageName);
    const QString path = image + QStringLiteral(".lock");
    // QLockFile refuses a second lock of the same file in the same process: the holders of this process
    // share one (the slots of a gang run, each with its own files, run in threads of one process).
    static QMutex heldLock;
    const QMutexLocker locker(&heldLock);
    static QHash<QString, std::weak_ptr<QLockFile>> held;
    if (auto shared = held.value(path).lock()) return shared;
    auto lock = std::make_shared<QLockFile>(path);
    // Never stale by age: only a holder that no longer runs gives the lock up.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        held.insert(path, lock);
        return lock;
    }
    qint64 pid = 0;
    QString host, application;
    QString holder;
    if (lock->getLockInfo(&pid, &host, &application))
        holder = QStringLiteral("%1 (process %2 on %3)")
                     .arg(application.isEmpty() ? QStringLiteral("another program") : application)
                     .arg(pid)
                     .arg(host.isEmpty() ? QStringLiteral("this PC") : host);
    else
        holder = QStringLiteral("another program");
    if (message)
        *message = lock->error() == QLockFile::LockFailedError
                       ? QStringLiteral("%1 is in use by %2: another programming run shares this "
                                        "application folder. Wait for it to end.")
                             .arg(image, holder)
                       : QStringLiteral("%1 cannot be locked (%2): the application folder is not "
                                        "writable.")
                             .arg(image, path);
    return nullptr;
}

void EepromRoutines::unlockImage() {
    imageLock_.reset();
}

} // namespace kor
