#pragma once
// The way back for a pump whose update did not end (its controller waits in its bootloader, its
// application gone): the same words in every window that tells it, and in the README.

#include <QString>

namespace kor {

inline const QString kRecoveryFromBackup =
    QStringLiteral("To recover it: EXIT, then Device Program → No → Import from backup… → START.");

} // namespace kor
