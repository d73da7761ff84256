#pragma once
// The engineer password's dialog, built like the Password dialog (a label, an entry that shows dots, OK)
// with a Cancel beside OK. Two modes:
// - Check: the entry is checked against the stored hash (EngineerPasswordStore). The right password
//   closes the dialog as accepted; a wrong one is told (with the tries left, or the wait after three) and
//   the entry is cleared for another try.
// - Set: a new password, typed twice; the two must agree and be long enough. Saved, it closes the dialog
//   as accepted.
// Enter in the (last) entry field acts as OK; Enter in the first field of Set moves to the second while
// that is empty. Every message goes through the operator. The entries are never written anywhere.

#include "core/engineer_password_store.h"
#include "platform/operator.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kor {

struct Context;

class EngineerPassword : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Check, Set };

    EngineerPassword(const Context& ctx, Mode mode, QWidget* parent = nullptr);
    ~EngineerPassword() override;

    void cmdOK_Click();

    // The right password was given (Check), or a new one was saved (Set).
    bool passwordAccepted() const { return accepted_; }
    Mode mode() const { return mode_; }

    QLabel* Label1;
    QLineEdit* txtPassword;
    // Set only (hidden in Check): the new password again.
    QLabel* Label2;
    QLineEdit* txtRepeat;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

private:
    void checkEntry();
    void setEntry();
    void tell(const QString& text, Icon icon = Icon::Exclamation);

    const Context& ctx_;
    Mode mode_;
    EngineerPasswordStore store_;
    bool accepted_ = false;
};

} // namespace kor
