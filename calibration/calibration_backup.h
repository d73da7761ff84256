#pragma once
// Restore from a calibration backup: the file the reading run writes after a complete read, for a pump
// whose controller was erased before its update finished (its format: reading/calibration_backup.h).
// Loading it fills the program-wide values as the complete read did: customer and device type, the
// calibration parameters, the identification windows, and ProgrammingOption 1. The header keys of the
// device come from the configuration file (LoadHeaderLines).

#include "reading/calibration_backup.h"

#include <QString>
#include <functional>

namespace kor {

struct Public;

// Every value of the backup as the import will write it into the parameter listing: coded as the merge
// codes it for the backup's customer and device type, and then handed to `fitsListing` (name, coded
// text), which answers what is wrong (a name the listing does not hold, a value its size cannot take) or
// nothing. Empty when the whole backup can be imported, else "FILE, line N: ..." for the first value that
// cannot.
QString
CheckBackupValues(const CalibrationBackup& backup, const QString& path,
                  const std::function<QString(const QString& name, const QString& coded)>& fitsListing);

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
