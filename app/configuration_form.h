#pragma once
// The port configuration dialog: the operator picks COM1..COM10; the choice is stored in "Port" only after
// the port has been opened once, which proves that it exists and is free.
//
// Below the choice, the serial ports present with the names that survive a re-plug (by-path, by-id), their
// USB ids, serial numbers and descriptions, refreshed about once a second while the dialog is open, so an
// adapter plugged in meanwhile shows up (marked "new") and one pulled out stays listed (marked "gone"). The
// chosen COM number is bound to an adapter's stable name by default; any other path may be typed.

#include "platform/serial_ports.h"

#include <QMap>
#include <QTimer>
#include <QWidget>
#include <memory>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTreeWidget;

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

    // Where the list of ports present comes from (the system's by default; tests give their own).
    void setPortLister(PortLister lister) { lister_ = std::move(lister); }
    // One look at the ports present: the list, its marks and the entries of Combo232. TimerPorts calls it.
    void refreshPorts();
    // Binds the COM number chosen in Combo232 to the path in ComboBinding (settings section "Ports").
    void cmdBind_Click();

    // The columns of ListPorts.
    enum PortColumn { ColDevice, ColByPath, ColById, ColUsb, ColSerial, ColDescription, ColState, ColCount };
    inline static const QString kMarkNew = QStringLiteral("new");
    inline static const QString kMarkGone = QStringLiteral("gone");

    QGroupBox* FrameSeriale;
    QComboBox* Combo232;
    QGroupBox* FramePorts;
    QTreeWidget* ListPorts;
    QComboBox* ComboBinding; // editable: the stable name of the adapter chosen in ListPorts first
    QPushButton* cmdBind;
    QPushButton* cmdOK;
    QPushButton* CmdClose;
    QLabel* Image1; // standard picture
    QLabel* Image2; // customer picture
    std::unique_ptr<Line> MSComm1;
    QTimer TimerPorts;

signals:
    // The dialog has gone (OK, Exit or its close box): the main window shows itself again.
    void unloaded();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void fillEntries();
    void portSelected();

    const Context& ctx_;
    PortLister lister_;
    QList<SerialPortEntry> present_;
    // Every port seen since the dialog opened, by device, with its mark ("", "new" or "gone").
    QMap<QString, std::pair<SerialPortEntry, QString>> seen_;
    bool firstLook_ = true;
};

} // namespace kor
