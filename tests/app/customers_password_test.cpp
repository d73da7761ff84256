// The Customers dialog (layouts per customer code, what OK does) and the Password dialog (exact,
// case-sensitive, Enter, Retry/Cancel), offscreen with the scripted operator.

#include "app/customers.h"
#include "app/programming_sequence.h"
#include "tests/app/layout_check.h"
#include "tests/app/shell_fixture.h"
#include "ui/password_dialog.h"
#include "ui/twips.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace kor;
using kor::test::ShellTest;

namespace {

// Empty fixtures that give the Customers and Password tests their own names while sharing
// ShellTest's context, settings and scripted operator.
class CustomersTest : public ShellTest {};
class PasswordTest : public ShellTest {};

// Converts the widget's pixel offset back to twips, so positions can be compared with the twip
// constants of the layout.
int topTwips(const QWidget* w) {
    return pixelsToTwips(w->y());
}

} // namespace

// 7477 and 9806 each show one option, checked and at kSingleOptionTopTwips. Any other code, empty
// included, shows three unchecked options and adds 240 twips to the frame, the dialog and the
// controls below, and 120 to the buttons.
TEST_F(CustomersTest, LayoutPerCustomerCode) {
    const struct {
        const char* code;
        bool o1, o2, o3;
        const char* title;
        int grow; // twips the three-option layout adds
    } cases[] = {{"7477", true, false, false, "Customer", 0},
                 {"9806", false, true, false, "Customer", 0},
                 {"3030", true, true, true, "Customer identification", 240},
                 {"", true, true, true, "Customer identification", 240}};
    for (const auto& c : cases) {
        pub.CustomerCode = QLatin1String(c.code);
        pub.StartupCustomerCode = QLatin1String(c.code);
        Customers dialog(ctx, nullptr);
        dialog.load();
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Customer"));
        EXPECT_EQ(dialog.Option1->isVisible(), c.o1) << c.code;
        EXPECT_EQ(dialog.Option2->isVisible(), c.o2) << c.code;
        EXPECT_EQ(dialog.Option3->isVisible(), c.o3) << c.code;
        EXPECT_EQ(dialog.Frame1->title(), QLatin1String(c.title)) << c.code;
        EXPECT_EQ(dialog.Frame1->height(), twipsToPixels(kCustomersFrameHeightTwips + c.grow)) << c.code;
        // Worked through: with three options SSComPort moves from 1320 to 1560 twips and cmdOK
        // from 240 to 360.
        EXPECT_EQ(topTwips(dialog.SSComPort), 1320 + c.grow) << c.code;
        EXPECT_EQ(topTwips(dialog.Image1), 1800 + c.grow) << c.code;
        EXPECT_EQ(topTwips(dialog.Image2), 1800 + c.grow) << c.code;
        EXPECT_EQ(topTwips(dialog.cmdOK), 240 + c.grow / 2) << c.code;
        EXPECT_EQ(topTwips(dialog.CmdClose), 720 + c.grow / 2) << c.code;
        EXPECT_EQ(dialog.height(), twipsToPixels(kCustomersHeightTwips + c.grow)) << c.code;
        EXPECT_EQ(dialog.Image2->isVisible(), QLatin1String(c.code) == QLatin1String("7477")) << c.code;
        EXPECT_FALSE(dialog.LabelComm->isVisible());
        EXPECT_EQ(kor::test::layoutProblems(&dialog), QStringList()) << c.code;
        if (c.grow == 0) {
            QRadioButton* only = c.o1 ? dialog.Option1 : dialog.Option2;
            // With a single option, it needs no choosing: it is placed at the fixed top and
            // already checked.
            EXPECT_EQ(topTwips(only), kSingleOptionTopTwips) << c.code;
            EXPECT_TRUE(only->isChecked()) << c.code;
        } else {
            EXPECT_LT(topTwips(dialog.Option1), topTwips(dialog.Option2));
            EXPECT_LT(topTwips(dialog.Option2), topTwips(dialog.Option3));
            EXPECT_FALSE(dialog.Option1->isChecked() || dialog.Option2->isChecked() ||
                         dialog.Option3->isChecked());
        }
    }
}

// NORDAX opens the reading window without a question; the others are asked; No programs without reading;
// no option counts as TOLVEN (empty code); the close button changes nothing.
TEST_F(CustomersTest, OkSetsTheCustomerAndAsksAboutTheReading) {
    const struct {
        const char* code;
        const char* choose; // option to tick, or none
        std::optional<Answer> answer;
        const char* codeAfter;
        bool reading;
        int option; // ProgrammingOption afterwards (preset 2)
    } cases[] = {
        {"7477", "Option1", std::nullopt, "7477", true, 2}, {"3030", "Option2", Answer::No, "9806", false, 0},
        {"3030", "Option2", Answer::Yes, "9806", true, 2},  {"3030", "Option3", Answer::No, "", false, 0},
        {"3030", nullptr, Answer::Yes, "", true, 2},        {"9806", "Option2", Answer::No, "9806", false, 0},
    };
    for (const auto& c : cases) {
        op.clear();
        pub.CustomerCode = QLatin1String(c.code);
        pub.ProgrammingOption = 2;
        int readings = 0;
        Customers dialog(ctx, [&] { ++readings; });
        dialog.load();
        dialog.show();
        // The option is found by its object name, so the names in the table must match the
        // dialog's widgets.
        if (c.choose) dialog.findChild<QRadioButton*>(QLatin1String(c.choose))->setChecked(true);
        if (c.answer) op.queueAnswer(*c.answer);
        dialog.cmdOK->click();
        EXPECT_FALSE(dialog.isVisible()) << c.code;
        EXPECT_EQ(pub.CustomerCode, QLatin1String(c.codeAfter)) << c.code;
        EXPECT_EQ(readings, c.reading ? 1 : 0) << c.code;
        EXPECT_EQ(pub.ProgrammingOption, c.option) << c.code;
        if (c.answer) {
            ASSERT_EQ(op.shown.size(), 1u) << c.code;
            EXPECT_EQ(op.shown[0].text, QStringLiteral("Read the calibration parameters before updating?"));
            EXPECT_EQ(op.shown[0].title, QStringLiteral("Backup Calibration"));
            EXPECT_EQ(op.shown[0].icon, Icon::Question);
            EXPECT_EQ(op.shown[0].buttons, Buttons::YesNo);
        } else {
            EXPECT_TRUE(op.shown.empty()) << c.code;
        }
    }

    pub.CustomerCode = QStringLiteral("3030");
    pub.ProgrammingOption = 2;
    // The reading callback fails the test if Exit ever calls it.
    Customers closed(ctx, [] { FAIL() << "no reading window after Exit"; });
    closed.load();
    closed.show();
    closed.CmdClose->click();
    EXPECT_FALSE(closed.isVisible());
    EXPECT_EQ(pub.ProgrammingOption, 2);
    EXPECT_EQ(pub.CustomerCode, QStringLiteral("3030"));
}

TEST_F(PasswordTest, TheModificationLevelPasswordIsExact) {
    const struct {
        const char* typed;
        bool accepted;
    } cases[] = {{"QXRTV", true}, {"qxrtv", false}, {"QXRTV ", false}, {"QXRT", false}, {"", false}};
    pub.PasswordPurpose = QStringLiteral("ModLevel");
    for (const auto& c : cases) {
        op.clear();
        Password dialog(ctx);
        dialog.load();
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Password"));
        EXPECT_EQ(dialog.Label1->text(), QStringLiteral("Insert the correct password"));
        dialog.txtPassword->setText(QLatin1String(c.typed));
        // Cancel is queued for every case; an accepted password leaves it unused, and op.clear()
        // at the next case drops it.
        op.queueAnswer(Answer::Cancel);
        dialog.cmdOK->click();
        EXPECT_EQ(dialog.passwordAccepted(), c.accepted) << c.typed;
        EXPECT_FALSE(dialog.isVisible()) << c.typed;
        if (c.accepted) {
            EXPECT_TRUE(op.shown.empty());
        } else {
            ASSERT_EQ(op.shown.size(), 1u);
            EXPECT_EQ(op.shown[0].text, QStringLiteral("Wrong password!"));
            EXPECT_EQ(op.shown[0].icon, Icon::Critical);
            EXPECT_EQ(op.shown[0].buttons, Buttons::RetryCancel);
        }
    }
}

// Retry keeps the dialog for another attempt; Enter in the field is OK, once.
TEST_F(PasswordTest, RetryEnterAndTheSetting) {
    pub.PasswordPurpose = QStringLiteral("ModLevel");
    Password dialog(ctx);
    dialog.load();
    dialog.show();
    dialog.txtPassword->setText(QStringLiteral("wrong"));
    op.queueAnswer(Answer::Retry);
    // Return in the field acts as OK; after Retry the dialog stays open for another attempt.
    QTest::keyClick(dialog.txtPassword, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(op.shown.size(), 1u);
    dialog.txtPassword->setText(QStringLiteral("QXRTV"));
    QTest::keyClick(dialog.txtPassword, Qt::Key_Return);
    EXPECT_TRUE(dialog.passwordAccepted());
    EXPECT_FALSE(dialog.isVisible());
    // Still 1: the accepted second attempt closes the dialog without a new message.
    EXPECT_EQ(op.shown.size(), 1u);

    // A site's own password replaces the default, which then no longer opens.
    settings.setValue(kAppKORupgrader, QStringLiteral("Keys"), QStringLiteral("Password"),
                      QStringLiteral("Zz9"));
    Password site(ctx);
    site.load();
    site.show();
    site.txtPassword->setText(QStringLiteral("QXRTV"));
    op.queueAnswer(Answer::Cancel);
    site.cmdOK->click();
    EXPECT_FALSE(site.passwordAccepted());
    Password again(ctx);
    again.load();
    again.show();
    again.txtPassword->setText(QStringLiteral("Zz9"));
    again.cmdOK->click();
    EXPECT_TRUE(again.passwordAccepted());
}

// On the first run the dialog takes a customer code for this run; the store is not written.
TEST_F(PasswordTest, OnTheFirstRunTheEntryIsTheCustomerCode) {
    pub.PasswordPurpose = QStringLiteral("Customer");
    Password dialog(ctx);
    dialog.load();
    dialog.show();
    // For the Customer purpose the same dialog shows another title and sets pub.CustomerCode from
    // the entry instead of checking a password.
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Customer Settings"));
    dialog.txtPassword->setText(QStringLiteral("9806"));
    dialog.cmdOK->click();
    EXPECT_EQ(pub.CustomerCode, QStringLiteral("9806"));
    EXPECT_FALSE(dialog.passwordAccepted());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(op.shown.empty());
    // The customer code is not written to the settings: the Customer key stays absent.
    EXPECT_EQ(settings.get(kAppKORRireveze, QStringLiteral("Customer"), QStringLiteral("absent")),
              QStringLiteral("absent"));
}
