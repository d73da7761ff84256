#pragma once
// Codings of the values a calibration carries between the controller and a parameter listing: the
// IEEE 754 pattern of a single as hexadecimal text, the signed 16-bit coding of a read value, and the
// float-bits coding that the 7QRM keeps its calibration in.

#include "core/customer_profile.h"
#include "core/device_types.h"

#include <QString>
#include <stdexcept>

namespace kor {

// A value or a listing word that cannot be coded. The Calibration window shows
// "Impossible to complete the calibration import" for it.
class CalibrationError : public std::runtime_error {
public:
    explicit CalibrationError(const QString& reason)
        : std::runtime_error(reason.toStdString()), reason_(reason) {}
    QString reason() const { return reason_; }

private:
    QString reason_;
};

// The 32-bit pattern of `value`, most significant byte first, as exactly 8 upper-case hexadecimal
// digits: 1.0 -> "3F800000". Taken by value, so the host's byte order does not matter.
QString Float2Hex(float value);
// The inverse: the text read as a hexadecimal number of at most 32 bits whose pattern is a single.
// Throws CalibrationError for text that is not such a number.
float Hex2Float(const QString& text);

// Signed 16-bit coding of a read value: the number rounded to an integer (a half to the even
// neighbour); 32768..65535 become the value minus 65536, every other value stays. Returns the decimal
// text. Throws CalibrationError when the text is not a number or the number does not fit 32 bits.
QString SignedWordCoding(const QString& valueText);
// Float-bits coding: value / 100 as a single, its pattern read as a signed 32-bit integer, in decimal:
// 100 -> "1065353216", -100 -> "-1082130432". Throws CalibrationError when the text is not a number.
QString FloatBitsCoding(const QString& valueText);

} // namespace kor
