/*
 * Shows a dialog whose behaviour is picked by ctx_.pub.PasswordPurpose. For the customer purpose,
 * the typed text becomes the customer code. Otherwise the text is compared with the password kept
 * in the settings. The constructor leaves the echo mode normal and the title "Password"; load()
 * sets both by purpose, and cmdOK_Click reads the purpose again when OK is pressed.
 */
#include "password_dialog.h"

#include "core/context.h"
#include "core/customer_profile.h"
#include "core/keys.h"
#include "ui/pictures.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kor {

Password::Password(const Context& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("Password"));
    setWindowTitle(QStringLiteral("Password"));
    setWindowIcon(QIcon(LogoPicture()));

    Label1 = new QLabel(QStringLiteral("Insert the correct password"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setMinimumWidth(200);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    // Enter is taken by the entry field (below); the dialog's own default button would press OK twice.
    cmdOK->setAutoDefault(false);
    cmdOK->setDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(txtPassword);
    layout->addLayout(buttons);

    connect(cmdOK, &QPushButton::clicked, this, &Password::cmdOK_Click);
    connect(txtPassword, &QLineEdit::returnPressed, this, &Password::cmdOK_Click);
}

Password::~Password() = default;

void Password::load() {
    const bool customer = ctx_.pub.PasswordPurpose == kPasswordForCustomer;
    setWindowTitle(customer ? QStringLiteral("Customer Settings") : QStringLiteral("Password"));
    // A customer code is shown as typed; only the password purpose hides the entry behind dots.
    txtPassword->setEchoMode(customer ? QLineEdit::Normal : QLineEdit::Password);
}

void Password::cmdOK_Click() {
    if (ctx_.pub.PasswordPurpose == kPasswordForCustomer) {
        // The customer path accepts without setting accepted_, so passwordAccepted() stays false.
        // The code is kept in pub for this run.
        ctx_.pub.CustomerCode = txtPassword->text();
        accept();
        return;
    }
    // The password is read from the settings afresh on each click and compared exactly, letter
    // case included.
    if (txtPassword->text() == Keys::fromSettings(ctx_.settings).Password) {
        accepted_ = true;
        accept();
        return;
    }
    // Retry leaves the dialog open with the entry as it was typed. Any other answer rejects the
    // dialog.
    if (ctx_.op.message(QStringLiteral("Wrong password!"), kAppTitle, Icon::Critical, Buttons::RetryCancel) ==
        Answer::Retry)
        return;
    reject();
}

} // namespace kor
