#pragma once
// Restore from a calibration backup: the file the reading run writes after a complete read, for a pump
// whose controller was erased before its update finished. Its lines (LF):
//   customer: CODE
//   device-type: TYPE
//   tool: VERSION
//   read-at: ISO-8601 time
//   param WINDOW NAME: VALUE      one per read record, in list order
//   window N: TEXT                one per identification window read (an empty text: "window N:")
// Loading it fills the program-wide values as the complete read did: customer and device type, the
// calibration parameters, the identification windows, and ProgrammingOption 1. The header keys of the
// device come from the configuration file (LoadHeaderLines).

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace kor {

struct Public;

struct CalibrationBackup {
    QString customer;
    QString deviceType;
    QString tool;
    QString readAt;
    struct Param {
        int window = 0;
        QString name;
        QString value;
    };
    QList<Param> params;
    QList<QPair<int, QString>> windows;
};

// The backup at `path`, or the reason it cannot be used ("FILE, line N: ...").
std::optional<CalibrationBackup> ReadCalibrationBackup(const QString& path, QString* error);

// Fills `pub` from the backup as a complete read does: CustomerCode, DeviceType, CalParamNames,
// CalParamValues, CalEntryLast, the identification window texts (404 into FirmwareCrcText), and
// ProgrammingOption 1.
void ApplyCalibrationBackup(const CalibrationBackup& backup, Public& pub);

// The header lines of `deviceType` as the reading window takes them: config.cfg at `configPath` read by
// the reading window's parser, the device line of that type in the section of `customerCode`, and the
// lines of the header section it names. HeaderLines filled (the rest of the 51 entries empty),
// HeaderLinesPending set. Empty on success, else what is wrong.
QString LoadHeaderLines(const QString& configPath, const QString& customerCode, const QString& deviceType,
                        Public& pub);

} // namespace kor
