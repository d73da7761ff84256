#pragma once
// Device types (DeviceType, the caption of the reading window's device option) that change what the
// tool does.

#include <QString>

namespace kor {

// Its parameter set keeps the listing's VE; its calibration is kept as single-precision bit patterns; its
// identity ends after the HW modification level.
inline const QString kDevice7QRM = QStringLiteral("7QRM");
// Its identity words have one key per word.
inline const QString kDevice415627 = QStringLiteral("415 / 627");

} // namespace kor
