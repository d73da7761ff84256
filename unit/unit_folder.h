#pragma once
// Every unit keeps a folder of its own beside the calibration backups: units/SERIAL/TIME-LINE/ ("unknown"
// for a unit whose serial number was not read), created under a name no other unit holds (a taken name
// gets "-2", "-3", ...), holding the parameter listing the unit's EEPROM received (after the import of its
// calibration), the name of its backup, its run-log record and, in production runs, its line trace.
// Nothing in it is ever replaced.

#include "core/run_log.h"

#include <QString>

namespace kor {

class SettingsStore;

// The units folder beside `backupFolder`.
QString UnitsFolder(const QString& backupFolder);

struct UnitFolderContent {
    QString serial;     // the serial number read, or empty
    QString line;       // "COM3", or the device path
    QDateTime at;       // when the unit's run started
    QString listing;    // the parameter listing the EEPROM received (empty: none)
    QString backupName; // the file name of its backup (empty: none)
    QString trace;      // its line trace, compressed into the folder as trace.txt.gz (empty: none)
    RunRecord record;
};

// Writes the unit's folder under `unitsFolder`; its path, or empty with `error` set.
QString WriteUnitFolder(const QString& unitsFolder, const UnitFolderContent& content, QString* error);

// Free bytes on the disk that holds `folder` (or the nearest folder above it that exists); -1 unknown.
qint64 FreeBytesFor(const QString& folder);

} // namespace kor
