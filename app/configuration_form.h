#pragma once
// The port configuration dialog: the operator picks COM1..COM10; the choice is stored in "Port" only after
// the port has been opened once, which proves that it exists and is free.

#include <QWidget>
#include <memory>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace kor {

struct Context;
class Line;

class ConfigurationForm : public QWidget {
    Q_OBJECT
public:
    explicit ConfigurationForm(const Context& ctx, QWidget* parent = nullptr);
    ~ConfigurationForm() override;

    // Load: profile picture, the list of ports with their devices, the stored choice selected.
    void load();
    // Tests the chosen port and stores it; the dialog stays open when the port cannot be opened.
    void cmdOK_Click();
    void CmdClose_Click();

    // "COM3   /dev/ttyUSB0 (USB-Serial Controller)": entry index i is port i + 1.
    static QString entryText(int port, const QString& device, const QString& description);

    QGroupBox* FrameSeriale;
    QComboBox* Combo232;
    QPushButton* cmdOK;
    QPushButton* CmdClose;
    QLabel* Image1; // standard picture
    QLabel* Image2; // customer picture
    std::unique_ptr<Line> MSComm1;

signals:
    // The dialog has gone (OK, Exit or its close box): the main window shows itself again.
    void unloaded();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    const Context& ctx_;
};

} // namespace kor
