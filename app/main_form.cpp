/*
 * Builds the main window and routes its buttons. The port dialog and the Station window open once
 * at a time and are tracked by QPointer. Device Program runs the programming sequence to its end,
 * guarded against a second start. Production mode checks the engineer password and pins a recipe
 * before emitting operatorModeAsked. load resolves the stored customer code, writing the default
 * on first run, and fixes the window's size once. After that a one-second timer refreshes the port
 * line, but only while the window shows. A close is refused while a sequence runs; otherwise
 * programEnded tells main to quit.
 */
#include "main_form.h"
#include "core/engineer_password_store.h"
#include "ui/engineer_password.h"
#include "unit/recipe.h"

#include "station_form.h"

#include "app/configuration_form.h"
#include "core/context.h"
#include "core/customer_profile.h"
#include "platform/port_map.h"
#include "ui/pictures.h"
#include "ui/window_placement.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kor {

namespace {

constexpr int kButtonWidth = 170;
constexpr int kButtonHeight = 34;
// The port line looks at the ports present this often while the window shows.
constexpr int kPortRefreshMs = 1000;

// Builds one raised panel: a fixed-size button with a word-wrapped label to its right. The new
// widgets go back through the out-pointers, so the caller's members name them. The label takes
// stretch 1, so extra width goes to the text and never to the button.
QFrame* buttonFrame(QWidget* parent, const char* name, QPushButton** button, const QString& caption,
                    const char* buttonName, QLabel** label, const QString& text, const char* labelName) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    *button = new QPushButton(caption, frame);
    (*button)->setObjectName(QLatin1String(buttonName));
    (*button)->setFixedSize(kButtonWidth, kButtonHeight);
    *label = new QLabel(text, frame);
    (*label)->setObjectName(QLatin1String(labelName));
    (*label)->setWordWrap(true);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(12);
    row->addWidget(*button);
    row->addWidget(*label, 1);
    return frame;
}

} // namespace

MainForm::MainForm(const Context& ctx, ProgrammingSequence::Steps steps, QWidget* parent)
    : QWidget(parent), ctx_(ctx), steps_(std::move(steps)) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(kAppTitle);
    setWindowIcon(QIcon(LogoPicture()));
    // steps_ is this window's own copy, so its showMainWindow hook is pointed at this window here.
    // It brings the window back shown, raised and focused.
    steps_.showMainWindow = [this] {
        show();
        raise();
        activateWindow();
    };

    Frame1 = buttonFrame(this, "Frame1", &CmdConfig, QStringLiteral("Config Program"), "CmdConfig", &Label1,
                         QStringLiteral("Choose the serial port of the bench"), "Label1");
    Frame2 = buttonFrame(this, "Frame2", &CmdProg, QStringLiteral("Device Program"), "CmdProg", &Label2,
                         QStringLiteral("Read, program and start a controller"), "Label2");
    Frame4 = buttonFrame(this, "Frame4", &CmdStation, QStringLiteral("Station"), "CmdStation", &Label4,
                         QStringLiteral("Several pumps at once, one per port"), "Label4");
    Frame3 = buttonFrame(this, "Frame3", &CmdExit, QStringLiteral("Exit Program"), "CmdExit", &Label3,
                         QStringLiteral("Close the program"), "Label3");

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image1->setPixmap(StandardPicture());
    Image2->setPixmap(CustomerPicture());
    Image1->setAlignment(Qt::AlignCenter);
    Image2->setAlignment(Qt::AlignCenter);
    // The minimum follows the pixmap set just above, so the layout never squeezes a picture below
    // its natural size.
    Image1->setMinimumSize(Image1->pixmap().size());
    Image2->setMinimumSize(Image2->pixmap().size());

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(8);
    // Frames go in the order 1, 2, 4, 3, so Station sits above Exit and Exit stays last in the
    // column.
    buttons->addWidget(Frame1);
    buttons->addWidget(Frame2);
    buttons->addWidget(Frame4);
    buttons->addWidget(Frame3);
    auto* pictures = new QVBoxLayout;
    pictures->addStretch(1);
    pictures->addWidget(Image1);
    pictures->addWidget(Image2);
    pictures->addStretch(1);
    LabelPort = new QLabel(this);
    LabelPort->setObjectName(QStringLiteral("LabelPort"));
    LabelPort->setWordWrap(true);
    LabelPort->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QHBoxLayout;
    layout->setSpacing(16);
    layout->addLayout(pictures);
    // The button column takes stretch 1, so the picture column keeps its natural width and any
    // extra width goes to the buttons.
    layout->addLayout(buttons, 1);
    // The port line goes under everything: the buttons stay where an operator (and a scripted tour)
    // expects them.
    CmdReport = new QPushButton(QStringLiteral("Today's report"), this);
    CmdReport->setObjectName(QStringLiteral("CmdReport"));
    CmdReport->setToolTip(
        QStringLiteral("Yield, failures and durations of this station today, in the browser"));
    CmdProduction = new QPushButton(QStringLiteral("Production mode…"), this);
    CmdProduction->setObjectName(QStringLiteral("CmdProduction"));
    CmdProduction->setToolTip(
        QStringLiteral("One click per pump under an approved recipe (engineer password)"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(LabelPort, 1);
    bottom->addWidget(CmdProduction, 0, Qt::AlignBottom);
    bottom->addWidget(CmdReport, 0, Qt::AlignBottom);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(14, 14, 14, 14);
    outer->addLayout(layout);
    outer->addLayout(bottom);

    // These are the defaults; setPortLister and setUrlOpener replace them. CmdConfig_Click hands
    // the current lister to the port dialog, so both windows see the same list of ports.
    lister_ = [] { return listSerialPorts(); };
    urlOpener_ = desktopUrlOpener();
    // Only the interval is set here: showEvent starts the timer and hideEvent stops it, so a
    // hidden window never polls the ports.
    TimerPort.setInterval(kPortRefreshMs);
    connect(&TimerPort, &QTimer::timeout, this, &MainForm::refreshPortLine);

    connect(CmdConfig, &QPushButton::clicked, this, &MainForm::CmdConfig_Click);
    connect(CmdProg, &QPushButton::clicked, this, &MainForm::CmdProg_Click);
    connect(CmdExit, &QPushButton::clicked, this, &MainForm::CmdExit_Click);
    connect(CmdStation, &QPushButton::clicked, this, &MainForm::CmdStation_Click);
    connect(CmdReport, &QPushButton::clicked, this, &MainForm::CmdReport_Click);
    connect(CmdProduction, &QPushButton::clicked, this, &MainForm::CmdProduction_Click);
}

// The port dialog is created without a parent in CmdConfig_Click, so it is not deleted with this
// window. The QPointer is already null if the dialog closed and deleted itself through
// WA_DeleteOnClose.
MainForm::~MainForm() {
    if (configuration_) delete configuration_.data();
}

ConfigurationForm* MainForm::configurationForm() const {
    return configuration_.data();
}

StationForm* MainForm::stationForm() const {
    return station_.data();
}

// One Station window at a time. The QPointer clears itself when the window closes and deletes
// itself, so a later click makes a new one.
void MainForm::CmdStation_Click() {
    if (station_) {
        station_->raise();
        station_->activateWindow();
        return;
    }
    // Parented to this window, so it is also deleted with the main window.
    station_ = new StationForm(ctx_, this);
    station_->setAttribute(Qt::WA_DeleteOnClose);
    station_->show();
}

void MainForm::load() {
    Public& pub = ctx_.pub;
    // Both flags go back to zero on every load of the main window.
    pub.CalibrationDone = 0;
    pub.MarkedValueFailed = 0;
    pub.CustomerCode = StoredCustomerCode(ctx_.settings);
    if (pub.CustomerCode.isEmpty()) {
        // First run: the code stored now is permanent; no window writes it again.
        pub.PasswordPurpose = kPasswordForCustomer;
        StoreCustomerCode(ctx_.settings, kCustomerNordax);
        pub.CustomerCode = kCustomerNordax;
        pub.StartupCustomerCode = kCustomerNordax;
    } else {
        pub.PasswordPurpose = kPasswordForModLevel;
    }
    ShowProfilePicture(Image1, Image2, pub);
    refreshPortLine();
    // The size is fixed once, from the layout's hint, after the port line has its first text. This
    // is why refreshPortLine also puts the whole text in the tooltip.
    setFixedSize(sizeHint());
    CentreOnScreen(this);
}

// A click while the dialog is open only raises it. Otherwise the main window hides, and the
// dialog's unloaded signal shows it again.
void MainForm::CmdConfig_Click() {
    if (configuration_) {
        configuration_->raise();
        return;
    }
    hide();
    configuration_ = new ConfigurationForm(ctx_);
    configuration_->setPortLister(lister_);
    configuration_->setAttribute(Qt::WA_DeleteOnClose);
    connect(configuration_, &ConfigurationForm::unloaded, this, [this] { show(); });
    configuration_->load();
    configuration_->show();
}

// Example for port 3. An empty device gives "Port: COM3  (no such port)". A device neither listed
// nor on disk ends in "not present". A listed device with an adapter ends in "present, adapter …".
// A device found only on disk ends in "present" with no adapter.
QString MainForm::portLineText(int port, const QString& device, const QList<SerialPortEntry>& ports) {
    QString text = QStringLiteral("Port: COM%1").arg(port);
    if (device.isEmpty()) return text + QStringLiteral("  (no such port)");
    text += QStringLiteral("  ") + device;
    const auto entry = findSerialPort(device, ports);
    if (!entry && !QFileInfo::exists(device)) return text + QStringLiteral("  not present");
    text += QStringLiteral("  present");
    const QString adapter = entry ? entry->adapter() : QString();
    if (!adapter.isEmpty()) text += QStringLiteral(", adapter ") + adapter;
    return text;
}

// The code is read from settings and a fresh PortMap is built on every call. A choice just saved
// by the port dialog therefore shows without reopening; lister_ is called on every tick.
void MainForm::refreshPortLine() {
    const int port = ctx_.portNumber();
    const QString text = CustomerProfileText(StoredCustomerCode(ctx_.settings)) + QStringLiteral("   ") +
                         portLineText(port, PortMap(ctx_.settings).deviceFor(port), lister_());
    LabelPort->setText(text);
    // The window keeps the size it opened with: a longer name than then is cut, and read here whole.
    LabelPort->setToolTip(text);
}

// Refreshes the line at once rather than waiting for the first tick of the timer.
void MainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Back from the port dialog or a programming sequence: the choice may have changed.
    refreshPortLine();
    TimerPort.start();
}

void MainForm::hideEvent(QHideEvent* event) {
    TimerPort.stop();
    QWidget::hideEvent(event);
}

// run() blocks until the sequence ends. Meanwhile sequenceRunning_ also makes closeEvent refuse
// the close.
void MainForm::CmdProg_Click() {
    // The windows of the sequence are modal, but a second click queued meanwhile must not start another.
    if (sequenceRunning_) return;
    sequenceRunning_ = true;
    lastEnd_ = ProgrammingSequence(ctx_, steps_).run();
    sequenceRunning_ = false;
}

void MainForm::CmdReport_Click() {
    // A failure to open the report only shows the opener's error; nothing else changes.
    const ReportOpened opened = OpenStationReport(ctx_.settings, urlOpener_);
    if (!opened.ok) ctx_.op.message(opened.error, kAppTitle, Icon::Exclamation, Buttons::Ok);
}

// The password dialog runs modally through exec. With no stored password it is in Set mode, so the
// first engineer chooses the password. A refused password, a cancelled file choice or a recipe
// that PinStationRecipe rejects each leaves the window as it was. Only a pinned recipe emits
// operatorModeAsked, whose handler in main hides this window.
void MainForm::CmdProduction_Click() {
    EngineerPasswordStore store(ctx_.settings);
    EngineerPassword engineer(
        ctx_, store.isSet() ? EngineerPassword::Mode::Check : EngineerPassword::Mode::Set, this);
    engineer.exec();
    if (!engineer.passwordAccepted()) return;
    const std::optional<QString> path =
        ctx_.op.chooseOpenFile(QStringLiteral("Recipes|*.recipe;*.txt"), QString());
    if (!path) return;
    QString wrong;
    if (!PinStationRecipe(ctx_.settings, *path, &wrong)) {
        ctx_.op.message(wrong, kAppTitle, Icon::Critical, Buttons::Ok);
        return;
    }
    emit operatorModeAsked();
}

void MainForm::CmdExit_Click() {
    close();
}

// Refused while a sequence runs. main's stop-signal timer closes every visible window again every
// 200 ms, so the close goes through once the sequence has ended.
void MainForm::closeEvent(QCloseEvent* event) {
    if (sequenceRunning_) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
    emit programEnded();
}

} // namespace kor
