/*
 * Tests that the program action's calibration options (--keep-calibration, --calibration-from and
 * --save-listing) reach their CliOptions fields and stay out of args, whether they come before or
 * after the action. parse returns an empty text on success and a problem text otherwise.
 */
#include "cli/cli_options.h"

#include <gtest/gtest.h>

namespace kor::cli {
namespace {

TEST(CalibrationOptions, StandBeforeOrAfterTheAction) {
    CliOptions after;
    EXPECT_TRUE(after
                    .parse({"kor-cli", "program", "--eeprom", "par.txt", "--keep-calibration",
                            "--calibration-from", "b.txt", "--save-listing", "out.txt"})
                    .isEmpty());
    EXPECT_EQ(after.command, QStringLiteral("program"));
    EXPECT_EQ(after.args, QStringList({"--eeprom", "par.txt"}));
    EXPECT_TRUE(after.keepCalibration);
    EXPECT_EQ(after.calibrationFrom, QStringLiteral("b.txt"));
    EXPECT_EQ(after.saveListing, QStringLiteral("out.txt"));

    CliOptions before;
    EXPECT_TRUE(
        before.parse({"kor-cli", "--calibration-from", "b.txt", "program", "--eeprom", "p"}).isEmpty());
    // keepCalibration is false unless it is given.
    EXPECT_FALSE(before.keepCalibration);
    EXPECT_EQ(before.calibrationFrom, QStringLiteral("b.txt"));
}

TEST(CalibrationOptions, AFileOptionNeedsItsFile) {
    for (const char* option : {"--calibration-from", "--save-listing"}) {
        CliOptions o;
        // An option given as the last word has no file after it, so parse reports a problem.
        EXPECT_FALSE(o.parse({"kor-cli", "program", option}).isEmpty()) << option;
    }
}

} // namespace
} // namespace kor::cli
