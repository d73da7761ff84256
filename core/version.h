#pragma once
// The version of this build (the project's version in CMake): "1.1.9".

#include <QString>

namespace kor {

inline QString toolVersion() {
    return QStringLiteral("%1.%2.%3").arg(KOR_VERSION_MAJOR).arg(KOR_VERSION_MINOR).arg(KOR_VERSION_REVISION);
}

} // namespace kor
