#pragma once
// EEPROM erase and program through the bootloader, on the line the programming run has opened in the
// bootloader's settings. The image is made by the conversion control FileParCtrl from the loaded parameter
// set (with VREF and VE as the operator left them), written to "tmp.s19" in the application folder, and
// sent by the flash routines' record loop, exactly as a program listing.
//
// While the image is sent, ParameterFilePath names the temporary file and SavedParameterPath keeps the
// listing's own path (the run's other readers of ParameterFilePath see what is being sent). Whatever
// happens (success, a refused record, a controller falling silent, a failure of the line), the listing's
// path is put back and the temporary file is removed before EepromProgram returns or throws. The image
// file is guarded by a lock file against a second tool using the same application folder (lockImage).

#include "core/device_types.h"

#include <QString>
#include <memory>

class QLockFile;

namespace kor {

class FileParCtrl;
class FlashRoutines;
class Line;
class OperationProgress;
struct Context;

inline const QString kCaptionEepromErase = QStringLiteral("EEPROM Erase in progress...");
inline const QString kCaptionEepromProgram = QStringLiteral("EEPROM Program in progress...");
inline const QString kTempImageName = QStringLiteral("tmp.s19");

class EepromRoutines {
public:
    EepromRoutines(const Context& ctx, Line& line, FlashRoutines& flash, FileParCtrl& fileParCtrl,
                   OperationProgress& progress);
    ~EepromRoutines();

    // "x": the bootloader echoes "x", then answers "*" when the EEPROM is erased. Two replies are
    // collected and joined. Returns OperationOk; "EEprom erase error" is shown on failure.
    bool EepromErase();

    // Writes VREF (and VE, unless DeviceType is "7QRM") into the loaded set, writes the image and sends
    // it. Returns OperationOk; "EEprom program error" is shown on failure. Throws PortError when the line
    // fails (after the path is restored and the image removed).
    bool EepromProgram(const QString& vrefText, const QString& veText);

    // Before anything is erased: what EepromProgram would make of the set with these values, written once
    // to the temporary file and removed again, so that a listing that cannot be imaged or an application
    // folder that cannot be written stops the run before the EEPROM is erased; so does a set that was not
    // loaded from ParameterFilePath. Throws FileParError.
    void checkImage(const QString& vrefText, const QString& veText) const;

    QString imagePath() const;

    // Two tools on one PC (two benches, two ports) share the application folder and so "tmp.s19": the
    // image is guarded by a lock file beside it ("tmp.s19.lock", naming its holder), taken before anything
    // is erased and kept until unlockImage. Empty on success, else the message naming the holder. A lock
    // this process already holds (LockApplicationFolder) is shared, not refused.
    QString lockImage();
    void unlockImage();

    // The temporary image of the last EepromProgram, and the listing's path while it was sent.
    QString TempS19Path;
    QString SavedParameterPath;

private:
    static void writeValues(FileParCtrl& set, const QString& deviceType, const QString& vrefText,
                            const QString& veText);

    const Context& ctx_;
    Line& line_;
    FlashRoutines& flash_;
    FileParCtrl& set_;
    OperationProgress& progress_;
    std::shared_ptr<QLockFile> imageLock_;
};

// The lock of "tmp.s19" in `appFolder` (of "tmp.slotK.s19" for slot K of a gang run), which guards every
// file a run writes there (tmp.s19, update.txt):
// a run takes it before its first byte and holds it to its end. Shared by everything of this process that
// takes it meanwhile; given up when the last holder lets go. Null, with the message naming the holder (or
// why the folder cannot be locked), when another process holds it.
std::shared_ptr<QLockFile> LockApplicationFolder(const QString& appFolder, QString* message, int slot = 0);

} // namespace kor
