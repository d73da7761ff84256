// The rules a unit's job keeps before anything is opened: each broken one named, in the order the run
// checks them, and every good combination taken.

#include "programming/programming_run.h"
#include "unit/unit_job.h"
#include "unit/unit_words.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

// Each case starts from a default UnitJob plus one lambda's changes. An expected nullopt means
// checkJob must accept the job.
TEST(UnitJobRules, EachBrokenRuleIsNamedAndGoodJobsPass) {
    // The generic lambda takes any callable, so each case writes its change inline and gets the
    // job back by value.
    auto job = [](auto change) {
        UnitJob j;
        change(j);
        return j;
    };
    const struct {
        const char* what;
        UnitJob job;
        std::optional<UnitJobError> error;
    } cases[] = {
        {"nothing asked", UnitJob{}, UnitJobError::NothingToDo},
        {"a run alone", job([](UnitJob& j) { j.run = true; }), UnitJobError::NothingToDo},
        {"flash", job([](UnitJob& j) { j.flash = "a.s19"; }), std::nullopt},
        {"HV start on a splitter box", job([](UnitJob& j) {
             // An HV start is accepted only with the splitter-box device type. Without a type, or
             // for an HV flash with another type, it fails.
             j.hvRun = true;
             j.deviceType = kDeviceSplitterBox;
         }),
         std::nullopt},
        {"HV start elsewhere", job([](UnitJob& j) { j.hvRun = true; }), UnitJobError::HvWithoutSplitterBox},
        {"HV flash on another device", job([](UnitJob& j) {
             j.hvFlash = "hv.s19";
             j.deviceType = QStringLiteral("7QRM");
         }),
         UnitJobError::HvWithoutSplitterBox},
        {"VREF without parameters", job([](UnitJob& j) {
             // VREF needs an EEPROM listing: a flash alone does not satisfy it, while VE with a
             // listing passes.
             j.flash = "a.s19";
             j.vref = QStringLiteral("4096");
         }),
         UnitJobError::VrefVeWithoutParameters},
        {"VE with parameters", job([](UnitJob& j) {
             j.eeprom = "p.txt";
             j.ve = QStringLiteral("250");
         }),
         std::nullopt},
        {"verify without parameters", job([](UnitJob& j) {
             j.flash = "a.s19";
             j.verify = true;
         }),
         UnitJobError::VerifyWithoutParameters},
        {"kept calibration without parameters", job([](UnitJob& j) {
             // Both calibration sources need parameters; the restore case names a backup and still
             // fails.
             j.flash = "a.s19";
             j.calibration = CalibrationSource::KeptFromReading;
         }),
         UnitJobError::CalibrationWithoutParameters},
        {"restore without parameters", job([](UnitJob& j) {
             j.flash = "a.s19";
             j.calibration = CalibrationSource::RestoredFromBackup;
             j.backup = kBackupOfLastFailedUpdate;
         }),
         UnitJobError::CalibrationWithoutParameters},
        {"updated listing without a kept calibration", job([](UnitJob& j) {
             // An updated listing needs a calibration kept from reading; with one, the same job
             // passes.
             j.eeprom = "p.txt";
             j.updatedListing = "u.txt";
         }),
         UnitJobError::UpdatedListingWithoutKeptCalibration},
        {"updated listing of a kept calibration", job([](UnitJob& j) {
             j.eeprom = "p.txt";
             j.calibration = CalibrationSource::KeptFromReading;
             j.updatedListing = "u.txt";
         }),
         std::nullopt},
        // The first broken rule is the one named.
        {"nothing asked and a VREF", job([](UnitJob& j) { j.vref = QStringLiteral("1"); }),
         UnitJobError::NothingToDo},
    };
    // The optional comparison checks both that an error is present and which one it is; `what`
    // names the failing case.
    for (const auto& c : cases)
        EXPECT_EQ(checkJob(c.job), c.error) << c.what;
}

// The windows' words for a broken job name no command-line option and no program.
TEST(UnitJobRules, TheWindowsWordsNameNoOption) {
    const UnitWords words;
    // The list is written out by hand, so a new error kind is checked here only once it is added.
    for (UnitJobError e :
         {UnitJobError::NothingToDo, UnitJobError::VrefVeWithoutParameters,
          UnitJobError::VerifyWithoutParameters, UnitJobError::CalibrationWithoutParameters,
          UnitJobError::UpdatedListingWithoutKeptCalibration, UnitJobError::HvWithoutSplitterBox}) {
        const QString text = words.jobError(e);
        EXPECT_FALSE(text.isEmpty()) << int(e);
        EXPECT_FALSE(text.contains(QLatin1String("--"))) << qPrintable(text);
        EXPECT_FALSE(text.contains(QLatin1String("kor-cli"))) << qPrintable(text);
    }
    // The window's words also carry no message prefix.
    EXPECT_TRUE(words.messagePrefix().isEmpty());
}

} // namespace
} // namespace kor
