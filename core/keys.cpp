#include "keys.h"

#include "platform/settings_store.h"

namespace kor {

namespace {
const QString kSectionKeys = QStringLiteral("Keys");
}

Keys Keys::fromSettings(const SettingsStore& s) {
    Keys k;
    k.BootCode = s.value(kAppKORupgrader, kSectionKeys, QStringLiteral("BootCode"), QStringLiteral("415926"));
    k.ServiceCode506 =
        s.value(kAppKORupgrader, kSectionKeys, QStringLiteral("ServiceCode506"), QStringLiteral("161803"));
    k.ServiceCode949 =
        s.value(kAppKORupgrader, kSectionKeys, QStringLiteral("ServiceCode949"), QStringLiteral("271828"));
    k.HvBootCode =
        s.value(kAppKORupgrader, kSectionKeys, QStringLiteral("HvBootCode"), QStringLiteral("582614"));
    k.Password = s.value(kAppKORupgrader, kSectionKeys, QStringLiteral("Password"), QStringLiteral("QXRTV"));
    return k;
}

} // namespace kor
