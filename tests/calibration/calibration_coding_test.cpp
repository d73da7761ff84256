/*
 * Checks the text codings of calibration values: a float to eight hex digits and back, a read
 * number folded into a signed 16-bit word, and a value in hundredths written as the decimal of its
 * single-precision bit pattern. Bad input throws CalibrationError.
 */
#include "calibration/calibration_coding.h"
#include "tests/platform/qt_print.h"

#include <gtest/gtest.h>

using namespace kor;

TEST(Float2Hex, EightUpperCaseDigitsMostSignificantByteFirst) {
    const struct {
        float value;
        const char* text;
    } cases[] = {{1.0f, "3F800000"},  {-2.5f, "C0200000"},    {0.0f, "00000000"},
                 {-0.0f, "80000000"}, {1.0e-45f, "00000001"}, {100.0f, "42C80000"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Float2Hex(c.value), QLatin1String(c.text)) << c.value;
        // Each hex text must also read back to the same float.
        EXPECT_EQ(Hex2Float(QLatin1String(c.text)), c.value) << c.text;
    }
}

TEST(Hex2Float, ReadsTheTextAsAThirtyTwoBitPattern) {
    EXPECT_EQ(Hex2Float(QStringLiteral("3F800000")), 1.0f);
    EXPECT_EQ(Hex2Float(QStringLiteral("3f800000")), 1.0f);
    EXPECT_EQ(Hex2Float(QStringLiteral("1")), 1.0e-45f); // fewer digits: the low bits
    // Empty text, non-hex digits, more than eight digits and a sign are each rejected.
    for (const char* bad : {"", "XYZ", "100000000", "-1"})
        EXPECT_THROW(Hex2Float(QLatin1String(bad)), CalibrationError) << bad;
}

TEST(SignedWordCoding, ValuesOfTheUpperHalfBecomeNegative) {
    const struct {
        const char* read;
        const char* coded;
    } cases[] = {{"1234", "1234"},   {"40000", "-25536"}, {"65535", "-1"},    {"70000", "70000"},
                 {"32767", "32767"}, {"32768", "-32768"}, {"65536", "65536"}, {"-5", "-5"},
                 {"0", "0"},         {"2.5", "2"},        {"3.5", "4"},       {"40000.4", "-25536"},
                 {" 12 ", "12"},     {"-2.5", "-2"},      {"65534.5", "-2"}};
    // Half values round to even before folding: 2.5 gives 2, 3.5 gives 4, and 65534.5 gives 65534,
    // which folds to 65534 - 65536 = -2. Only 32768 to 65535 fold, so 65536 and 70000 pass through
    // unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(SignedWordCoding(QLatin1String(c.read)), QLatin1String(c.coded)) << c.read;
    for (const char* bad : {"", "abc", "12x", "3000000000"})
        EXPECT_THROW(SignedWordCoding(QLatin1String(bad)), CalibrationError) << bad;
}

TEST(FloatBitsCoding, TheHundredthAsASinglesPatternInDecimal) {
    const struct {
        const char* read;
        const char* coded;
    } cases[] = {{"100", "1065353216"},
                 {"-100", "-1082130432"},
                 {"0", "0"},
                 {"-250", "-1071644672"},
                 {"12345", "1123477094"}};
    // 100 becomes 1.0f with pattern 0x3F800000, which is 1065353216. -250 becomes -2.5f with
    // pattern 0xC0200000, which read as signed is -1071644672.
    for (const auto& c : cases)
        EXPECT_EQ(FloatBitsCoding(QLatin1String(c.read)), QLatin1String(c.coded)) << c.read;
    EXPECT_THROW(FloatBitsCoding(QStringLiteral("n/a")), CalibrationError);
}
