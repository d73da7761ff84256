/*
 * Reads the controller codes and the modification-level password from section "Keys", each with
 * its default. problem checks that each value can go into a frame as it stands. It reads through
 * fromSettings, so it tests exactly the values a caller gets, defaults included.
 */
#include "keys.h"

#include "platform/settings_store.h"
#include "text_helpers.h"

#include <utility>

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

QString Keys::problem(const SettingsStore& s) {
    const Keys k = fromSettings(s);
    // Each key name is paired with a pointer into k, so one loop checks every code and names the
    // bad one.
    const std::pair<const char*, const QString*> codes[] = {
        {"BootCode", &k.BootCode},
        {"ServiceCode506", &k.ServiceCode506},
        {"ServiceCode949", &k.ServiceCode949},
        {"HvBootCode", &k.HvBootCode},
    };
    // A value longer than 20 characters is cut and its length added. A 25-character value shows
    // its first 20 characters, then "... (25 characters)", so a long garbled entry cannot flood
    // the message.
    auto shown = [](const QString& v) {
        return PrintableText(v.size() > 20 ? v.left(20) + QStringLiteral("... (%1 characters)").arg(v.size())
                                           : v);
    };
    for (const auto& [name, value] : codes) {
        // An empty value, or one longer than kMaxCodeDigits, fails before its characters are
        // looked at. Only the first failing code is reported.
        bool digits = !value->isEmpty() && value->size() <= kMaxCodeDigits;
        for (const QChar c : *value)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!digits)
            return QStringLiteral("The key %1 (section Keys of %2) must be 1 to %3 digits, not \"%4\".")
                .arg(QLatin1String(name), s.path())
                .arg(kMaxCodeDigits)
                .arg(shown(*value));
    }
    bool printable = !k.Password.isEmpty() && k.Password.size() <= kMaxPasswordChars;
    for (const QChar c : k.Password)
        printable = printable && c.unicode() > 32 && c.unicode() < 127;
    if (!printable)
        return QStringLiteral("The key Password (section Keys of %1) must be 1 to %2 printable characters.")
            .arg(s.path())
            .arg(kMaxPasswordChars);
    return QString();
}

} // namespace kor
