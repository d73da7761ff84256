#pragma once
// The calibration backup: everything a complete read took from one controller, saved at once as one
// human-readable file, before anything can erase the controller. A file per read, named by the serial
// number read (window 323) and the time:
//
//   customer: 7477
//   device-type: 415 / 627
//   tool: 1.1.9
//   read-at: 2026-12-13T07:01:02+01:00
//   param 120 CAL_GAIN_P: 1.2345          one line per read record, in list order
//   window 319: 80012345                  one line per identification window read, in read order
//   window 400:                           (an empty answer)
//
// Lines end with LF; a value is the text exactly as the controller sent it. The file is written whole or
// not at all.

#include "read_calibration.h"

#include <QDateTime>
#include <QString>

namespace kor {

class SettingsStore;

// The backup folder: "BackupFolder" (application KORupgrader, section Settings) when set, else
// "calibration-backups" in the user's application data folder.
inline const QString kBackupFolderKey = QStringLiteral("BackupFolder");
QString DefaultBackupFolder(const SettingsStore& settings);

// "SERIAL_YYYYMMDD-HHMMSS.txt": the serial number with every character other than letters, digits, "-"
// and "." replaced by "_" ("xxx" when empty).
QString BackupFileName(const QString& serialNumber, const QDateTime& at);

// The file's text.
QByteArray BackupText(const QString& customerCode, const QString& deviceType, const CalibrationRead& read,
                      const QDateTime& at);

struct BackupResult {
    bool ok = false;
    QString path;   // the file written, or the one that could not be
    QString reason; // when not ok
};

// Writes the backup into `folder` (created when missing). A name already taken gets "-2", "-3", ...
BackupResult WriteCalibrationBackup(const QString& folder, const QString& customerCode,
                                    const QString& deviceType, const QString& serialNumber,
                                    const CalibrationRead& read, const QDateTime& at);

} // namespace kor
