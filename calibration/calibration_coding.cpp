/*
 * Converts calibration values to and from their codings. numberOf parses a decimal text, then
 * SignedWordCoding rounds it into a signed 16-bit word and FloatBitsCoding stores a hundredth of
 * it as a single's bit pattern. Float2Hex and Hex2Float carry that pattern to and from hexadecimal
 * text, and every failure throws CalibrationError.
 */
#include "calibration_coding.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kor {

namespace {

// Rejects "inf" and "nan" as well as text that is not a number.
double numberOf(const QString& valueText) {
    bool ok = false;
    const double v = valueText.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        throw CalibrationError(QStringLiteral("\"%1\" is not a number").arg(valueText));
    return v;
}

} // namespace

QString Float2Hex(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    return QStringLiteral("%1").arg(bits, 8, 16, QLatin1Char('0')).toUpper();
}

float Hex2Float(const QString& text) {
    bool ok = false;
    const QString digits = text.trimmed();
    const qulonglong v = digits.toULongLong(&ok, 16);
    // A leading sign is refused outright, and so is anything above 0xFFFFFFFF; "3F800000" gives
    // 1.0f.
    if (!ok || digits.startsWith(QLatin1Char('-')) || digits.startsWith(QLatin1Char('+')) ||
        v > std::numeric_limits<std::uint32_t>::max())
        throw CalibrationError(QStringLiteral("\"%1\" is not a 32-bit hexadecimal pattern").arg(text));
    return std::bit_cast<float>(std::uint32_t(v));
}

QString SignedWordCoding(const QString& valueText) {
    // nearbyint rounds in the default mode: to nearest, a half to the even neighbour.
    const double rounded = std::nearbyint(numberOf(valueText));
    if (rounded < double(std::numeric_limits<std::int32_t>::min()) ||
        rounded > double(std::numeric_limits<std::int32_t>::max()))
        throw CalibrationError(QStringLiteral("%1 does not fit 32 bits").arg(valueText));
    auto v = std::int64_t(rounded);
    // Read back from four hexadecimal digits, the controller's 16-bit word is signed.
    if (v >= 32768 && v <= 65535) v -= 65536;
    return QString::number(v);
}

QString FloatBitsCoding(const QString& valueText) {
    // "250" becomes 2.5f, pattern 0x40200000, giving "1075838976".
    const auto single = float(numberOf(valueText) / 100.0);
    return QString::number(std::bit_cast<std::int32_t>(single));
}

} // namespace kor
