#pragma once
// The main window: three framed buttons (port configuration, device programming, exit) and the profile
// picture. Its load resolves the customer profile; on the first run it stores the NORDAX code.

#include "app/programming_sequence.h"

#include <QPointer>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;

namespace kor {

struct Context;
class ConfigurationForm;

class MainForm : public QWidget {
    Q_OBJECT
public:
    // `steps` are the windows of the programming sequence; showing the main window again is this
    // window's own business.
    MainForm(const Context& ctx, ProgrammingSequence::Steps steps, QWidget* parent = nullptr);
    ~MainForm() override;

    // Main window load: resolves the customer profile.
    void load();

    void CmdConfig_Click();
    void CmdProg_Click();
    void CmdExit_Click();

    // The port configuration dialog while it is open.
    ConfigurationForm* configurationForm() const;
    // How the last programming sequence ended.
    ProgrammingSequence::End lastSequenceEnd() const { return lastEnd_; }

    QFrame* Frame1;
    QFrame* Frame2;
    QFrame* Frame3;
    QPushButton* CmdConfig;
    QPushButton* CmdProg;
    QPushButton* CmdExit;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Image1; // standard picture
    QLabel* Image2; // customer picture

signals:
    // The main window was closed: the program ends.
    void programEnded();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    const Context& ctx_;
    ProgrammingSequence::Steps steps_;
    QPointer<ConfigurationForm> configuration_;
    ProgrammingSequence::End lastEnd_ = ProgrammingSequence::End::NothingChosen;
    bool sequenceRunning_ = false;
};

} // namespace kor
