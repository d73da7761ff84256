#pragma once
// What the unit engine tells its user where the client's own words fit better: how an answer is given or
// the next step is taken. kor-cli names its options and commands; a window's row speaks of the windows.
// These are the windows' words; a client that speaks otherwise derives its own.

#include "unit_job.h"

#include <QString>

namespace kor {

class UnitWords {
public:
    virtual ~UnitWords() = default;
    // In front of every message the engine writes on standard error.
    virtual QString messagePrefix() const { return QString(); }
    // A job that breaks its own rules.
    virtual QString jobError(UnitJobError error) const {
        switch (error) {
        case UnitJobError::NothingToDo:
            return QStringLiteral("nothing to run: tick the operations and choose the listings in the "
                                  "programming window");
        case UnitJobError::VrefVeWithoutParameters:
            return QStringLiteral("VREF and VE go with a parameter listing");
        case UnitJobError::VerifyWithoutParameters:
            return QStringLiteral("the verification goes with a parameter listing");
        case UnitJobError::CalibrationWithoutParameters:
            return QStringLiteral("keeping the calibration goes with a parameter listing (tick EEPROM)");
        case UnitJobError::UpdatedListingWithoutKeptCalibration:
            return QStringLiteral("a place for the updated listing goes with a kept calibration");
        case UnitJobError::HvWithoutSplitterBox:
            return QStringLiteral("the HV operations need the device type \"Splitter Box\" (the HV module "
                                  "sits behind the splitter box)");
        }
        return QString();
    }
    // A restore from the backup of the line's failed update, on a line that remembers none.
    virtual QString noRememberedBackup(const QString& line) const {
        return QStringLiteral("no backup of a failed update is remembered for ") + line;
    }
    // A restore that nobody confirmed.
    virtual QString restoreNotConfirmed(const QString& backup, const QString& line) const {
        return QStringLiteral("the restore of %1 into the pump on %2 was not confirmed").arg(backup, line);
    }
    // A stop before anything was erased, the controller in its bootloader.
    virtual QString stoppedBeforeErase() const {
        return QStringLiteral(
            "the update was stopped before anything was erased: the controller waits in its "
            "bootloader with its program intact (EXIT in the programming window runs its "
            "application).");
    }
    // The listing `listingName` replaces the pump's calibration and identity.
    virtual QString calibrationReplaced(const QString& listingName) const {
        return QStringLiteral("the pump's calibration and identity are replaced by those of %1; Keep "
                              "calibration keeps them")
            .arg(listingName);
    }
    // The verification asked for on the bootloader path, which programs the EEPROM itself.
    virtual QString verifyIgnored() const {
        return QStringLiteral("the verification is not run: the bootloader programs the EEPROM itself");
    }
    // A device type or customer given for a restore that differs from the backup's.
    virtual QString deviceTypeConflict(const QString& given, const QString& backups) const {
        return QStringLiteral("the device type \"%1\" conflicts with the backup's \"%2\"")
            .arg(given, backups);
    }
    virtual QString customerConflict(const QString& given, const QString& backups) const {
        return QStringLiteral("the customer %1 conflicts with the backup's %2").arg(given, backups);
    }
    // A reading run without a device type.
    virtual QString readNeedsDeviceType() const { return QStringLiteral("the reading needs a device type"); }
    // What recovers a pump the reading run found waiting in its bootloader (`rememberedBackup`: the line's
    // failed update's backup, or empty); empty: the windows' recovery, which asks.
    virtual QString bootloaderRecovery(const QString& rememberedBackup) const {
        (void)rememberedBackup;
        return QString();
    }
};

} // namespace kor
