// The keys of the settings store are checked for their form before a code goes into a frame.

#include "core/keys.h"
#include "platform/settings_store.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kor {
namespace {

// Each case writes one key into a fresh store and checks the text Keys::problem returns: an empty
// text means accepted, otherwise `named` need only be a part of the message, not all of it.
TEST(Keys, EachKeyIsCheckedForItsFormAndLengthAndNamedWhenWrong) {
    const struct {
        const char* key;
        QString value;
        // An empty C string marks a value that must be accepted; any other text is a fragment that
        // the problem message must contain.
        const char* named; // empty: accepted
    } cases[] = {
        {"BootCode", QStringLiteral("415926"), ""},
        {"BootCode", QString(16, QLatin1Char('9')), ""},
        {"BootCode", QString(17, QLatin1Char('9')), "The key BootCode (section Keys of "},
        {"BootCode", QString(5000, QLatin1Char('4')), "not \"44444444444444444444... (5000 characters)\""},
        {"BootCode", QString(), "must be 1 to 16 digits"},
        {"ServiceCode506", QStringLiteral("16180A"), "The key ServiceCode506"},
        {"ServiceCode949", QStringLiteral("27\r1828"), "not \"27\\x0D1828\""},
        {"HvBootCode", QStringLiteral(" 582614"), "The key HvBootCode"},
        {"Password", QStringLiteral("QXRTV"), ""},
        {"Password", QStringLiteral("two words"), "The key Password"},
        {"Password", QString(33, QLatin1Char('P')), "1 to 32 printable characters"},
    };
    for (const auto& c : cases) {
        // A new temporary folder per case, so that a key set by one case never stays in the store
        // for the next.
        QTemporaryDir dir;
        SettingsStore s(dir.filePath(QStringLiteral("s.ini")));
        // Before any key is set, the store must already pass, so any message after the next line
        // comes from that one key alone.
        EXPECT_EQ(Keys::problem(s), QString()) << "defaults";
        ASSERT_TRUE(s.setValue(kAppKORupgrader, QStringLiteral("Keys"), QLatin1String(c.key), c.value));
        const QString problem = Keys::problem(s);
        // Tests the first character, which is how an empty `named` is recognised.
        if (*c.named == 0) {
            EXPECT_EQ(problem, QString()) << c.key;
        } else {
            EXPECT_TRUE(problem.contains(QLatin1String(c.named))) << c.key << ": " << problem.toStdString();
            // Even the 5000-character value must not blow up the message: it is shown cut short,
            // with its length, under 300 characters.
            EXPECT_LT(problem.size(), 300) << c.key;
        }
    }
}

} // namespace
} // namespace kor
