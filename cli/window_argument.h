#pragma once
// The window number on the command line: 0..999, as the frames carry it in three digits.

#include <QString>

namespace kor::cli {

constexpr int kLastWindow = 999;

inline bool parseWindow(const QString& text, int* window) {
    bool ok = false;
    const int w = text.toInt(&ok);
    if (!ok || w < 0 || w > kLastWindow) return false;
    *window = w;
    return true;
}

inline QString windowArgumentError(const QString& text) {
    return QStringLiteral("\"%1\" is not a window number (0 to %2)").arg(text).arg(kLastWindow);
}

} // namespace kor::cli
