#pragma once
// The main window: three framed buttons (port configuration, device programming, exit) and the profile
// picture. Its load resolves the customer profile; on the first run it stores the NORDAX code.

#include "app/programming_sequence.h"
#include "app/report_opener.h"
#include "platform/serial_ports.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;

namespace kor {

struct Context;
class ConfigurationForm;
class StationForm;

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
    // The Station window: several pumps at once, one per port.
    void CmdStation_Click();
    void CmdExit_Click();
    // Today's report of this station in the desktop's browser.
    void CmdReport_Click();
    // Production mode…: the engineer password (set now when the station has none), then the recipe the
    // station pins; the Production window takes over (operatorModeAsked).
    void CmdProduction_Click();
    // How the report page is handed to the browser (the desktop's by default; tests record it).
    void setUrlOpener(UrlOpener opener) { urlOpener_ = std::move(opener); }

    // The port configuration dialog while it is open.
    ConfigurationForm* configurationForm() const;
    // The Station window while it is open.
    StationForm* stationForm() const;
    // The port line: the station's customer profile (the stored code), the chosen port, its device, whether
    // it is present and its adapter. Looked at about once a second while the window shows (TimerPort), as the
    // port dialog looks at its list.
    void refreshPortLine();
    // "Port: COM3  /dev/serial/by-id/usb-FTDI_...  present, adapter 0403:6001 A10K3XYZ"
    static QString portLineText(int port, const QString& device, const QList<SerialPortEntry>& ports);
    // Where the list of ports present comes from (the system's by default; tests give their own). The
    // port dialog opened from here uses the same.
    void setPortLister(PortLister lister) { lister_ = std::move(lister); }

    // How the last programming sequence ended.
    ProgrammingSequence::End lastSequenceEnd() const { return lastEnd_; }

    QFrame* Frame1;
    QFrame* Frame2;
    QFrame* Frame3;
    QFrame* Frame4;
    QPushButton* CmdConfig;
    QPushButton* CmdProg;
    QPushButton* CmdExit;
    QPushButton* CmdStation;
    QPushButton* CmdReport;
    QPushButton* CmdProduction;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Image1; // standard picture
    QLabel* Image2; // customer picture
    QLabel* LabelPort;
    QTimer TimerPort;

signals:
    // The main window was closed: the program ends.
    void programEnded();
    // A recipe was chosen for the station in Production mode…: operator mode begins.
    void operatorModeAsked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    const Context& ctx_;
    PortLister lister_;
    UrlOpener urlOpener_;
    ProgrammingSequence::Steps steps_;
    QPointer<ConfigurationForm> configuration_;
    QPointer<StationForm> station_;
    ProgrammingSequence::End lastEnd_ = ProgrammingSequence::End::NothingChosen;
    bool sequenceRunning_ = false;
};

} // namespace kor
