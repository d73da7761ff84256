#pragma once
// The Password dialog. For the modification level ("ModLevel") it compares the entry with the password
// of the settings (Keys::Password; exact, letter case counts): the right one is remembered as accepted
// and closes the dialog, a wrong one asks Retry or Cancel. On the first run ("Customer") the entry
// becomes the customer code for this run. Enter in the entry field acts as OK. The entry is never
// written anywhere.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kor {

struct Context;

class Password : public QDialog {
    Q_OBJECT
public:
    explicit Password(const Context& ctx, QWidget* parent = nullptr);
    ~Password() override;

    // The load: the title by PasswordPurpose.
    void load();
    void cmdOK_Click();

    // The right password was given for the modification level.
    bool passwordAccepted() const { return accepted_; }

    QLabel* Label1;
    QLineEdit* txtPassword;
    QPushButton* cmdOK;

private:
    const Context& ctx_;
    bool accepted_ = false;
};

} // namespace kor
