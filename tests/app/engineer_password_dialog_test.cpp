// The engineer password's dialog offscreen: typed keys and Enter, the messages the scripted operator
// records, the wait after three wrong tries on the test clock, and setting a new password twice.

#include "core/engineer_password_store.h"
#include "tests/app/layout_check.h"
#include "tests/app/shell_fixture.h"
#include "tests/support/test_clock.h"
#include "ui/engineer_password.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace kor;
using kor::test::ShellTest;

namespace {

// A password stored with a small count checks at once (a check takes the record's own count); the
// dialog's own Set writes the real one.
constexpr int kFastIterations = 1000;

class EngineerPasswordTest : public ShellTest {
protected:
    // Types `text` into `field` key by key and presses Enter there.
    static void typeAndEnter(QLineEdit* field, const QString& text) {
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    QString lastText() const { return op.shown.empty() ? QString() : op.shown.back().text; }

    kor::test::TestClock clock;
};

} // namespace

TEST_F(EngineerPasswordTest, LooksLikeThePasswordDialog) {
    const struct {
        EngineerPassword::Mode mode;
        const char* title;
        const char* label;
        bool repeat;
    } cases[] = {
        {EngineerPassword::Mode::Check, "Engineer password", "Insert the engineer password", false},
        {EngineerPassword::Mode::Set, "New engineer password",
         "Choose the engineer password (at least 6 characters)", true},
    };
    for (const auto& c : cases) {
        EngineerPassword dialog(ctx, c.mode);
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), QLatin1String(c.title));
        EXPECT_EQ(dialog.Label1->text(), QLatin1String(c.label));
        EXPECT_EQ(dialog.txtPassword->echoMode(), QLineEdit::Password);
        EXPECT_EQ(dialog.txtRepeat->echoMode(), QLineEdit::Password);
        EXPECT_EQ(dialog.txtRepeat->isVisible(), c.repeat);
        EXPECT_EQ(dialog.Label2->isVisible(), c.repeat);
        EXPECT_EQ(dialog.cmdOK->text(), QStringLiteral("OK"));
        EXPECT_EQ(dialog.cmdCancel->text(), QStringLiteral("Cancel"));
        EXPECT_LT(dialog.txtPassword->y(), dialog.cmdOK->y());
        EXPECT_EQ(kor::test::layoutProblems(&dialog), QStringList()) << c.title;
    }
}

// Three wrong tries typed with Enter, the wait refusing even the right one, the right one after 30 s on
// the test clock; the settings file never sees what was typed.
TEST_F(EngineerPasswordTest, WrongTriesTheWaitAndTheRightOne) {
    ASSERT_EQ(EngineerPasswordStore(settings, kFastIterations).set(QStringLiteral("Line-42")),
              EngineerPasswordStore::SetResult::Saved);
    EngineerPassword dialog(ctx, EngineerPassword::Mode::Check);
    dialog.show();

    const struct {
        double after;
        const char* typed;
        const char* message; // nullptr: accepted
        Icon icon;
    } tries[] = {
        {0, "", "Type the engineer password, then press OK.", Icon::Exclamation},
        {0, "line-42", "Wrong password. 2 tries left.", Icon::Critical},
        {0, "Line-4", "Wrong password. 1 try left.", Icon::Critical},
        {0, "Line-43", "Three wrong passwords: wait 30 s, then try again.", Icon::Critical},
        {0, "Line-42", "Three wrong passwords: wait 30 s, then try again.", Icon::Exclamation},
        {25.2, "Line-42", "Three wrong passwords: wait 5 s, then try again.", Icon::Exclamation},
        {4.8, "Line-42", nullptr, Icon::None},
    };
    size_t shown = 0;
    for (const auto& t : tries) {
        clock.advance(t.after);
        typeAndEnter(dialog.txtPassword, QString::fromUtf8(t.typed));
        if (!t.message) {
            EXPECT_TRUE(dialog.passwordAccepted());
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(op.shown.size(), shown) << "no message for the right password";
            continue;
        }
        ASSERT_EQ(op.shown.size(), ++shown) << t.typed;
        EXPECT_EQ(op.shown.back().text, QLatin1String(t.message)) << t.typed;
        EXPECT_EQ(op.shown.back().title, QStringLiteral("Engineer password"));
        EXPECT_EQ(op.shown.back().icon, t.icon) << t.typed;
        EXPECT_EQ(op.shown.back().buttons, Buttons::Ok);
        EXPECT_TRUE(dialog.isVisible()) << t.typed;
        EXPECT_FALSE(dialog.passwordAccepted());
        EXPECT_TRUE(dialog.txtPassword->text().isEmpty()) << "the entry is cleared for the next try";
    }
    const QByteArray ini = iniBytes();
    for (const char* typed : {"Line-42", "line-42", "Line-43"})
        EXPECT_FALSE(ini.contains(typed)) << typed;
}

// Cancel closes without a message and without counting; a station without a password says so.
TEST_F(EngineerPasswordTest, CancelAndNoPasswordSet) {
    {
        EngineerPassword dialog(ctx, EngineerPassword::Mode::Check);
        dialog.show();
        QTest::keyClicks(dialog.txtPassword, QStringLiteral("Line-42"));
        dialog.cmdOK->click();
        EXPECT_EQ(lastText(), QStringLiteral("No engineer password is set yet."));
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_FALSE(dialog.passwordAccepted());
    }
    ASSERT_EQ(EngineerPasswordStore(settings, kFastIterations).set(QStringLiteral("Line-42")),
              EngineerPasswordStore::SetResult::Saved);
    op.clear();
    EngineerPassword dialog(ctx, EngineerPassword::Mode::Check);
    dialog.show();
    QTest::keyClicks(dialog.txtPassword, QStringLiteral("wrong!"));
    dialog.cmdCancel->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.passwordAccepted());
    EXPECT_TRUE(op.shown.empty());
    EXPECT_EQ(EngineerPasswordStore(settings).check(QStringLiteral("x")).triesLeft, 2) << "Cancel is no try";
}

// Set: Enter in the first field moves on to the second; the two must agree and be long enough; the saved
// password then opens the check dialog.
TEST_F(EngineerPasswordTest, SettingANewPassword) {
    EngineerPassword dialog(ctx, EngineerPassword::Mode::Set);
    dialog.show();
    const struct {
        const char* first;
        const char* repeat;
        const char* message; // nullptr: saved
    } entries[] = {
        {"Line-42", "Line-24", "The two entries differ. Type the same password in both fields."},
        {"abc", "abc", "The engineer password needs at least 6 characters."},
        {"", "", "The engineer password needs at least 6 characters."},
        {"Line-42", "Line-42", nullptr},
    };
    size_t shown = 0;
    for (const auto& e : entries) {
        typeAndEnter(dialog.txtPassword, QString::fromUtf8(e.first));
        if (*e.first) {
            EXPECT_EQ(dialog.focusWidget(), dialog.txtRepeat) << e.first;
            EXPECT_EQ(op.shown.size(), shown) << "Enter in the first field only moves on";
        }
        typeAndEnter(dialog.txtRepeat, QString::fromUtf8(e.repeat));
        if (!e.message) {
            EXPECT_TRUE(dialog.passwordAccepted());
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(op.shown.size(), shown);
            continue;
        }
        ASSERT_EQ(op.shown.size(), ++shown) << e.first;
        EXPECT_EQ(op.shown.back().text, QLatin1String(e.message)) << e.first;
        EXPECT_EQ(op.shown.back().title, QStringLiteral("New engineer password"));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.txtPassword->text().isEmpty());
        EXPECT_TRUE(dialog.txtRepeat->text().isEmpty());
        EXPECT_FALSE(EngineerPasswordStore(settings).isSet()) << e.first;
    }
    EXPECT_FALSE(iniBytes().contains("Line-42"));

    EngineerPassword check(ctx, EngineerPassword::Mode::Check);
    check.show();
    typeAndEnter(check.txtPassword, QStringLiteral("Line-42"));
    EXPECT_TRUE(check.passwordAccepted());
    EXPECT_EQ(op.shown.size(), shown);
}
