#include "customer_profile.h"

#include "core/public.h"
#include "platform/settings_store.h"

namespace kor {

QString StoredCustomerCode(const SettingsStore& settings) {
    return settings.get(kAppKORRireveze, kCustomerKey);
}

void StoreCustomerCode(SettingsStore& settings, const QString& code) {
    settings.set(kAppKORRireveze, kCustomerKey, code);
}

bool ShowsCustomerPicture(const Public& pub) {
    return pub.StartupCustomerCode == kCustomerNordax;
}

} // namespace kor
