/*
 * Reads and writes the stored customer code, and maps a code to the text the station shows, the
 * code a record names and the choice of picture. Only the two named codes get their own name in
 * the text; every other code is shown as standard.
 */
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

QString CustomerProfileText(const QString& code) {
    QString name = QStringLiteral("standard");
    if (code == kCustomerNordax) name = QStringLiteral("NORDAX");
    if (code == kCustomerOrvelanda) name = QStringLiteral("ORVELANDA");
    // An empty code shows as "none" while the name stays "standard", so the parentheses are never
    // empty.
    return QStringLiteral("Customer: %1 (%2)").arg(name, code.isEmpty() ? QStringLiteral("none") : code);
}

QString RecordedCustomerCode(const QString& code) {
    return code.isEmpty() ? kCustomerStandard : code;
}

bool ShowsCustomerPicture(const Public& pub) {
    return pub.StartupCustomerCode == kCustomerNordax;
}

} // namespace kor
