/*
 * Shows a dialog that either checks an entered engineer password against EngineerPasswordStore or
 * saves a new one typed twice. The constructor builds the widgets and connects OK and Enter in
 * either field to cmdOK_Click, which hands over to checkEntry or setEntry according to the mode.
 * Both paths send their messages through tell, which goes to the context's operator under the
 * dialog's title. Both set accepted_ just before accept(), so passwordAccepted() is true only
 * after a right password or a saved one; Cancel and every other way of closing leave it false.
 */
#include "engineer_password.h"

#include "core/context.h"
#include "ui/pictures.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kor {

EngineerPassword::EngineerPassword(const Context& ctx, Mode mode, QWidget* parent)
    : QDialog(parent), ctx_(ctx), mode_(mode), store_(ctx.settings) {
    // The mode decides the title, the label text and whether the repeat row is shown. The Enter
    // handling below reads mode_ again rather than this flag.
    const bool set = mode == Mode::Set;
    setObjectName(QStringLiteral("EngineerPassword"));
    setWindowTitle(set ? QStringLiteral("New engineer password") : QStringLiteral("Engineer password"));
    setWindowIcon(QIcon(LogoPicture()));

    // The minimum length shown to the engineer is the store's own kMinLength constant, so the
    // label and the store cannot disagree on the number.
    Label1 = new QLabel(set ? QStringLiteral("Choose the engineer password (at least %1 characters)")
                                  .arg(EngineerPasswordStore::kMinLength)
                            : QStringLiteral("Insert the engineer password"),
                        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setMinimumWidth(200);
    txtPassword->setEchoMode(QLineEdit::Password);
    Label2 = new QLabel(QStringLiteral("Type it again"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    txtRepeat = new QLineEdit(this);
    txtRepeat->setObjectName(QStringLiteral("txtRepeat"));
    txtRepeat->setEchoMode(QLineEdit::Password);
    // In Check the repeat label and field remain in the layout but are hidden, so the dialog shows
    // only one entry.
    Label2->setVisible(set);
    txtRepeat->setVisible(set);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // Enter is taken by the entry fields (below); a default button would press OK twice.
    for (QPushButton* b : {cmdOK, cmdCancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(txtPassword);
    layout->addWidget(Label2);
    layout->addWidget(txtRepeat);
    layout->addLayout(buttons);

    connect(cmdOK, &QPushButton::clicked, this, &EngineerPassword::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    // In Set, Enter in the first field moves focus to the repeat field while that field is empty,
    // instead of submitting. Once the repeat field holds text, Enter here submits just like OK. In
    // Check, Enter here always submits.
    connect(txtPassword, &QLineEdit::returnPressed, this, [this] {
        if (mode_ == Mode::Set && txtRepeat->text().isEmpty())
            txtRepeat->setFocus();
        else
            cmdOK_Click();
    });
    connect(txtRepeat, &QLineEdit::returnPressed, this, &EngineerPassword::cmdOK_Click);
}

EngineerPassword::~EngineerPassword() = default;

// This is the single entry point for the OK button and for Enter in either field. The mode fixed
// at construction picks the path.
void EngineerPassword::cmdOK_Click() {
    if (mode_ == Mode::Set)
        setEntry();
    else
        checkEntry();
}

// Every message offers only an Ok button. The icon defaults to Exclamation, and the title is the
// one chosen by mode in the constructor.
void EngineerPassword::tell(const QString& text, Icon icon) {
    ctx_.op.message(text, windowTitle(), icon, Buttons::Ok);
}

void EngineerPassword::checkEntry() {
    // The entry is cleared right after the check, whatever the outcome, so neither a right nor a
    // wrong password stays in the field.
    const EngineerPasswordStore::CheckResult result = store_.check(txtPassword->text());
    txtPassword->clear();
    switch (result.outcome) {
    case EngineerPasswordStore::Outcome::Right:
        // accepted_ is set before accept(), so passwordAccepted() already holds when exec()
        // returns.
        accepted_ = true;
        accept();
        return;
    case EngineerPasswordStore::Outcome::NotSet:
    case EngineerPasswordStore::Outcome::Unreadable:
        // Another try cannot help: the engineer has to set a password first.
        tell(store_.checkMessage(result));
        reject();
        return;
    // A wrong entry gets the Critical icon and the store's own text. Focus returns to the now
    // empty field for another try.
    case EngineerPasswordStore::Outcome::Wrong:
    case EngineerPasswordStore::Outcome::WrongWait:
        tell(store_.checkMessage(result), Icon::Critical);
        txtPassword->setFocus();
        return;
    // Waiting and Empty are told with the default Exclamation icon rather than Critical, and the
    // dialog stays open.
    case EngineerPasswordStore::Outcome::Waiting:
    case EngineerPasswordStore::Outcome::Empty:
        tell(store_.checkMessage(result));
        txtPassword->setFocus();
        return;
    }
}

void EngineerPassword::setEntry() {
    // The two fields must match exactly before the store is asked anything. A mismatch clears both
    // fields, so the engineer types the pair again.
    const QString entry = txtPassword->text();
    if (entry != txtRepeat->text()) {
        txtPassword->clear();
        txtRepeat->clear();
        tell(QStringLiteral("The two entries differ. Type the same password in both fields."));
        txtPassword->setFocus();
        return;
    }
    // Any further rule on the new password is left to store_.set. Any result other than Saved
    // clears both fields, tells the store's message and keeps the dialog open.
    const EngineerPasswordStore::SetResult result = store_.set(entry);
    if (result == EngineerPasswordStore::SetResult::Saved) {
        accepted_ = true;
        accept();
        return;
    }
    txtPassword->clear();
    txtRepeat->clear();
    tell(store_.setMessage(result));
    txtPassword->setFocus();
}

} // namespace kor
