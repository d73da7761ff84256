#pragma once
// Everything about one pump's update, as a plain value: what is programmed from which listing, where its
// calibration comes from, on which line, and where the updated listing goes. Both clients make one: kor-cli
// from its command line, the Station from the programming window's settings.

#include <QString>
#include <optional>

namespace kor {

// Where the pump's calibration and identity come from.
enum class CalibrationSource {
    AsListed,           // the parameter listing's own values replace the pump's
    KeptFromReading,    // read from the pump first, merged into the listing, backed up
    RestoredFromBackup, // taken from a backup the reading run wrote, without reading the pump
};

// The backup of a restore that means the backup of the line's last failed update, as the station
// remembers it per line.
inline const QString kBackupOfLastFailedUpdate = QStringLiteral("last");

struct UnitJob {
    // The listings of the operations asked for; empty: that operation is not asked for.
    QString flash;       // the controller's program (S-records): flash erase and program
    QString eeprom;      // the parameter listing: EEPROM erase and program, or the monitor's writes
    QString hvFlash;     // the HV module's program, behind the splitter box
    bool run = false;    // start the controller's application
    bool hvRun = false;  // start the HV module's application
    bool verify = false; // the monitor path's verification (always run there with the writes)
    // VREF and VE as given in place of the listing's.
    std::optional<QString> vref, ve;

    CalibrationSource calibration = CalibrationSource::AsListed;
    // RestoredFromBackup: the backup file, or kBackupOfLastFailedUpdate.
    QString backup;
    // The operator confirmed the restore before the run: it is not asked again.
    bool restoreConfirmed = false;
    // The unit's device type and customer code (empty: the session's, or a restored backup's).
    std::optional<QString> deviceType;
    std::optional<QString> customer;

    // The line: a COM number, or a device path; the slot of a gang run (0 for a single run).
    std::optional<int> port;
    QString device;
    int slot = 0;

    // Where the listing updated with the pump's calibration is saved (empty: update.txt in the application
    // folder).
    QString updatedListing;

    // Listings pinned by an approved recipe: the SHA-256 each must have (empty: not pinned), computed
    // afresh before the unit's first byte.
    QString flashSha256, eepromSha256, hvFlashSha256;
    // What the record traces: the recipe ("NAME rev REVISION") and its file's SHA-256, who ran the unit
    // and for which work order (each empty when not given).
    QString recipe, recipeSha256;
    QString operatorName, workOrder;

    bool keepsCalibration() const { return calibration != CalibrationSource::AsListed; }
    bool hv() const { return !hvFlash.isEmpty() || hvRun; }
};

// What makes a job wrong before anything is looked at, in the order it is checked.
enum class UnitJobError {
    NothingToDo,                          // no listing and no HV start
    VrefVeWithoutParameters,              // VREF or VE given without a parameter listing
    VerifyWithoutParameters,              // the verification without a parameter listing
    CalibrationWithoutParameters,         // a kept or restored calibration without a parameter listing
    UpdatedListingWithoutKeptCalibration, // a place for the updated listing, and no calibration to keep
    HvWithoutSplitterBox,                 // HV operations on a device type other than the splitter box
};

// The job's own rules; nothing is opened or read. Empty when it is good.
std::optional<UnitJobError> checkJob(const UnitJob& job);

} // namespace kor
