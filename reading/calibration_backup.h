#pragma once
// The calibration backup: everything a complete read took from one controller, saved at once as one
// human-readable file, before anything can erase the controller. A file per read, named by the serial
// number read (window 323), the time to the millisecond and the line it came over, and never replaced:
//
//   customer: 7477
//   device-type: 415 / 627
//   tool: 1.1.9
//   read-at: 2026-12-13T07:01:02+01:00
//   param 120 CAL_GAIN_P: 1.2345          one line per read record, in list order
//   window 319: 80012345                  one line per identification window read, in read order
//   window 400:                           (an empty answer: every window the read asked has its line)
//
// Lines end with LF; a value is the text exactly as the controller sent it. The file is written whole or
// not at all. This module writes the format and reads it back; whoever uses a backup takes it from
// ReadCalibrationBackup, which refuses anything the writer could not have written.

#include "read_calibration.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace kor {

class SettingsStore;

// The backup folder: "BackupFolder" (application KORupgrader, section Settings) when set, else
// "calibration-backups" in the user's application data folder.
inline const QString kBackupFolderKey = QStringLiteral("BackupFolder");
QString DefaultBackupFolder(const SettingsStore& settings);

// "SERIAL_YYYYMMDD-HHMMSS.mmm_LINE.txt": the serial number with every character other than letters,
// digits, "-" and "." replaced by "_" ("xxx" when empty), the time to the millisecond, and the line the
// read came over ("COM3", or the file name of a --device path, likewise replaced and cut). Pumps of one
// serial number (a blank one, a line programming 00000000) are read at once on several lines: the line
// keeps their names apart, and what is still taken gets "-2", "-3", ... (WriteCalibrationBackup). A
// serial number longer than kBackupNameSerialChars is cut there and followed by "~" and eight
// hexadecimal digits of its SHA-256, so that every name stays well inside the file systems' 255 bytes and
// two serial numbers that share their beginning still get two names; the full serial number is in the
// file (window 323).
constexpr int kBackupNameSerialChars = 64;
constexpr int kBackupNameLineChars = 48;
QString BackupFileName(const QString& serialNumber, const QDateTime& at, const QString& line);
// The serial number as a backup's file name (and a unit folder's) carries it: cut and hashed when long.
QString BackupSerialName(const QString& serialNumber);

// The file's text.
QByteArray BackupText(const QString& customerCode, const QString& deviceType, const CalibrationRead& read,
                      const QDateTime& at);

struct BackupResult {
    bool ok = false;
    QString path;   // the file written, or the one that could not be
    QString reason; // when not ok
};

// Writes the backup into `folder` (created when missing) as a new file: written whole beside its name,
// then put in under a name nobody holds (a name already taken gets "-2", "-3", ...; no file is ever
// replaced), so that the path returned holds this read and no other, whatever runs at the same time.
BackupResult WriteCalibrationBackup(const QString& folder, const QString& customerCode,
                                    const QString& deviceType, const QString& serialNumber,
                                    const QString& line, const CalibrationRead& read, const QDateTime& at);

// A backup as read back.
struct CalibrationBackup {
    QString customer;
    QString deviceType;
    QString tool;
    QString readAt;
    struct Param {
        int window = 0;
        QString name;
        QString value;
        int line = 0; // of the file, for messages
    };
    QList<Param> params;
    QList<QPair<int, QString>> windows;
};

// The window whose text is the pump's serial number: it names a backup's file, and a backup belongs to
// the pump whose serial number it holds there, whatever the file's name.
constexpr int kSerialNumberWindow = 323;
// The serial number inside a backup; empty when it holds none.
QString BackupSerialNumber(const CalibrationBackup& backup);

// The longest value or window text a backup holds: no answer of the controller is longer.
constexpr int kBackupMaxValueChars = 256;

// The backup at `path`, or the reason it cannot be used ("FILE, line N: ..."). Read through the bounded
// reader (1 MiB, lines of 1024 characters). Refused as a whole when a line is not one of the format's, a
// header line is missing or repeated, a value or name holds characters outside 32..127 or is longer than a
// controller answers, the lines are out of the writer's order, window 404 (read by every complete read)
// is missing, or the last line has no line end (the file was cut).
std::optional<CalibrationBackup> ReadCalibrationBackup(const QString& path, QString* error);

} // namespace kor
