#pragma once
// What the station remembers per line (a COM number, or the device of a kor-cli --device line), in the
// settings store so that whichever program comes next finds it (the windows after a kor-cli gang, or the
// reverse): the calibration backup of the last update that failed there, with the serial number inside
// it, and the serial number read last there. A backup is restored only into its own pump: the recovery of
// a line offers that line's backup and no other.

#include <QString>
#include <optional>

namespace kor {

class SettingsStore;

// Sections of the settings store (application KORupgrader), one key per line: "COM3", or the device path
// percent-encoded ("/" would nest the key).
inline const QString kSectionFailedUpdateBackup = QStringLiteral("FailedUpdateBackup");
inline const QString kSectionFailedUpdateSerial = QStringLiteral("FailedUpdateSerial");
inline const QString kSectionLastSerialRead = QStringLiteral("LastSerialRead");

// The backup of the last failed update on `line` while that file still exists; empty otherwise.
QString RememberedBackup(const SettingsStore& settings, const QString& line);
// An update on `line` failed after its read had saved `backupPath` (holding `serialNumber`): the pump
// now waits in its bootloader, and that backup is its own.
void RememberFailedUpdate(SettingsStore& settings, const QString& line, const QString& backupPath,
                          const QString& serialNumber);
// A complete read on `line`: its serial number (empty when the pump gave none) becomes the line's last.
// A pump that is not the one of the remembered backup (another serial number, or none to tell it by) is
// another pump: the backup is forgotten for the line.
void NoteCompleteRead(SettingsStore& settings, const QString& line, const QString& serialNumber);
// The serial number read last on `line`; nothing when no read is known there.
std::optional<QString> LastSerialRead(const SettingsStore& settings, const QString& line);

} // namespace kor
