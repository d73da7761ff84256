#pragma once
// Revision ("Revision"): the identification and revision data read from the controller, and the one
// value an authorised person may take over into the Calibration window: the hardware modification
// level. Modify asks for the password before element 2 can be edited; OK copies element 2 into the
// Calibration window's txtModifLevUpd; Exit takes over nothing.

#include <QDialog>
#include <array>
#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kor {

struct Context;
struct Public;

class Revision : public QDialog {
    Q_OBJECT
public:
    // `passwordGate` shows the password dialog and tells whether the modification level may be edited
    // (never without one). `modifLevUpd` is the Calibration window's txtModifLevUpd.
    Revision(const Context& ctx, QLineEdit* modifLevUpd, std::function<bool()> passwordGate,
             QWidget* parent = nullptr);

    QGroupBox* Frame3 = nullptr; // "Revision Panel"
    std::array<QLineEdit*, 9> txtRevision{};
    std::array<QLabel*, 9> labels{}; // Label1..Label9
    QPushButton* cmdModify = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* CmdClose = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;

    void onCmdModifyClick();
    void onCmdOKClick();
    void onCmdCloseClick();

private:
    const Public& pub_;
    QLineEdit* modifLevUpd_;
    std::function<bool()> passwordGate_;
};

} // namespace kor
