/*
 * Checks a job's own fields in the order of UnitJobError and returns the first rule broken.
 */
#include "unit_job.h"

#include "programming/programming_run.h"

namespace kor {

std::optional<UnitJobError> checkJob(const UnitJob& job) {
    if (job.flash.isEmpty() && job.eeprom.isEmpty() && job.hvFlash.isEmpty() && !job.hvRun)
        return UnitJobError::NothingToDo;
    if ((job.vref || job.ve) && job.eeprom.isEmpty()) return UnitJobError::VrefVeWithoutParameters;
    if (job.verify && job.eeprom.isEmpty()) return UnitJobError::VerifyWithoutParameters;
    if (job.keepsCalibration() && job.eeprom.isEmpty()) return UnitJobError::CalibrationWithoutParameters;
    if (!job.updatedListing.isEmpty() && !job.keepsCalibration())
        return UnitJobError::UpdatedListingWithoutKeptCalibration;
    // An unset device type counts as empty, so HV work without a device type is refused.
    if (job.hv() && job.deviceType.value_or(QString()) != kDeviceSplitterBox)
        return UnitJobError::HvWithoutSplitterBox;
    return std::nullopt;
}

} // namespace kor
