/*
 * Keeps three entries per line in the settings store, each keyed by the percent-encoded line name:
 * the backup path of the failed update, that backup's serial number, and the serial number read
 * last. RememberFailedUpdate sets the first two. NoteCompleteRead keeps them only when the new
 * read has the remembered serial number, and it always records the last one.
 */
#include "line_memory.h"

#include "platform/settings_store.h"

#include <QFileInfo>
#include <QUrl>

namespace kor {

namespace {

QString keyOf(const QString& line) {
    // Percent-encoding turns "/" into "%2F", so a device path becomes one flat key, while "COM3"
    // stays as it is.
    return QString::fromLatin1(QUrl::toPercentEncoding(line));
}

} // namespace

QString RememberedBackup(const SettingsStore& settings, const QString& line) {
    const QString path = settings.value(kAppKORupgrader, kSectionFailedUpdateBackup, keyOf(line));
    // A remembered path whose file is gone reads as empty, but its entries stay in the store.
    return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

void RememberFailedUpdate(SettingsStore& settings, const QString& line, const QString& backupPath,
                          const QString& serialNumber) {
    // The path is stored absolute, so the next program finds the file whatever its working folder.
    settings.setValue(kAppKORupgrader, kSectionFailedUpdateBackup, keyOf(line),
                      QFileInfo(backupPath).absoluteFilePath());
    settings.setValue(kAppKORupgrader, kSectionFailedUpdateSerial, keyOf(line), serialNumber);
}

void NoteCompleteRead(SettingsStore& settings, const QString& line, const QString& serialNumber) {
    const QString remembered = settings.value(kAppKORupgrader, kSectionFailedUpdateSerial, keyOf(line));
    // Pumps of a blank serial number cannot be told apart: only a serial number names the same pump.
    if (serialNumber.isEmpty() || remembered != serialNumber) {
        settings.remove(kAppKORupgrader, kSectionFailedUpdateBackup, keyOf(line));
        settings.remove(kAppKORupgrader, kSectionFailedUpdateSerial, keyOf(line));
    }
    // An empty serial number is stored too, so LastSerialRead can tell a read that gave no serial
    // number (empty) from no read at all (nullopt).
    settings.setValue(kAppKORupgrader, kSectionLastSerialRead, keyOf(line), serialNumber);
}

std::optional<QString> LastSerialRead(const SettingsStore& settings, const QString& line) {
    if (!settings.contains(kAppKORupgrader, kSectionLastSerialRead, keyOf(line))) return std::nullopt;
    return settings.value(kAppKORupgrader, kSectionLastSerialRead, keyOf(line));
}

} // namespace kor
