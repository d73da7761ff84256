/*
 * Implements the port configuration dialog. load fills Combo232 with one entry per COM number and
 * starts TimerPorts, whose every tick calls refreshPorts. refreshPorts lists the ports present
 * through lister_, merges them into seen_ with their new or gone marks, rebuilds ListPorts only
 * when something changed, and rewrites the entry texts from the bindings stored in the settings.
 * Choosing a row offers its names in ComboBinding. Bind stores the device for the chosen COM
 * number, and OK stores the number itself only after MSComm1 has opened that port. closeEvent
 * stops the timer, closes the line and emits unloaded.
 */
#include "configuration_form.h"

#include "core/context.h"
#include "platform/port_map.h"
#include "ui/pictures.h"
#include "ui/window_placement.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kor {

namespace {
// The port test speaks at the speed every exchange starts with.
const QString kTestSettings = QStringLiteral("9600,N,8,1");
// The dialog's reader of "Port": nothing selected when nothing is stored.
const QString kNoPortStored = QStringLiteral("0");
constexpr int kButtonWidth = 90;
// The list of ports present is looked at this often while the dialog is open: an adapter plugged in shows
// within about a second, and listing the ports costs a few milliseconds.
constexpr int kPortRefreshMs = 1000;
constexpr int kPortListMinWidth = 640;
constexpr int kPortListMinHeight = 130;

const QStringList& portColumnTitles() {
    static const QStringList titles{QStringLiteral("Device"),
                                    QStringLiteral("By path"),
                                    QStringLiteral("By id"),
                                    QStringLiteral("USB"),
                                    QStringLiteral("Serial number"),
                                    QStringLiteral("Description"),
                                    QString()};
    return titles;
}
} // namespace

// Qt::Dialog makes this plain QWidget a top-level dialog window. The constructor only builds
// widgets and connections; nothing is read from the settings until load.
ConfigurationForm::ConfigurationForm(const Context& ctx, QWidget* parent)
    : QWidget(parent, Qt::Dialog), ctx_(ctx) {
    setObjectName(QStringLiteral("ConfigurationForm"));
    setWindowTitle(QStringLiteral("Configuration"));
    setWindowIcon(QIcon(LogoPicture()));

    FrameSeriale = new QGroupBox(QStringLiteral("Serial Port"), this);
    FrameSeriale->setObjectName(QStringLiteral("FrameSeriale"));
    Combo232 = new QComboBox(FrameSeriale);
    Combo232->setObjectName(QStringLiteral("Combo232"));
    Combo232->setPlaceholderText(QStringLiteral("Select COM port"));
    Combo232->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    Combo232->setMinimumWidth(260);
    auto* frameLayout = new QVBoxLayout(FrameSeriale);
    frameLayout->addWidget(Combo232);

    FramePorts = new QGroupBox(QStringLiteral("Serial ports present"), this);
    FramePorts->setObjectName(QStringLiteral("FramePorts"));
    ListPorts = new QTreeWidget(FramePorts);
    ListPorts->setObjectName(QStringLiteral("ListPorts"));
    ListPorts->setColumnCount(ColCount);
    ListPorts->setHeaderLabels(portColumnTitles());
    ListPorts->setRootIsDecorated(false);
    ListPorts->setSelectionMode(QAbstractItemView::SingleSelection);
    ListPorts->setMinimumSize(kPortListMinWidth, kPortListMinHeight);
    ListPorts->header()->setStretchLastSection(false);
    ComboBinding = new QComboBox(FramePorts);
    ComboBinding->setObjectName(QStringLiteral("ComboBinding"));
    ComboBinding->setEditable(true);
    ComboBinding->setInsertPolicy(QComboBox::NoInsert);
    ComboBinding->setToolTip(QStringLiteral("The device of the chosen COM number: the stable name of the "
                                            "adapter chosen above, or any path"));
    cmdBind = new QPushButton(QStringLiteral("Bind"), FramePorts);
    cmdBind->setObjectName(QStringLiteral("cmdBind"));
    cmdBind->setMinimumWidth(kButtonWidth);
    auto* bindCaption = new QLabel(QStringLiteral("Device of the COM port:"), FramePorts);
    auto* bindRow = new QHBoxLayout;
    bindRow->addWidget(bindCaption);
    bindRow->addWidget(ComboBinding, 1);
    bindRow->addWidget(cmdBind);
    auto* portsLayout = new QVBoxLayout(FramePorts);
    portsLayout->addWidget(ListPorts);
    portsLayout->addLayout(bindRow);

    // The system's lister is the default; setPortLister replaces it, and must do so before load
    // for the replacement to take effect on the first look.
    lister_ = [] { return listSerialPorts(); };
    TimerPorts.setInterval(kPortRefreshMs);
    // The timer is only configured here: load starts it and closeEvent stops it.
    connect(&TimerPorts, &QTimer::timeout, this, &ConfigurationForm::refreshPorts);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdOK->setMinimumWidth(kButtonWidth);
    CmdClose = new QPushButton(QStringLiteral("Exit"), this);
    CmdClose->setObjectName(QStringLiteral("CmdClose"));
    CmdClose->setMinimumWidth(kButtonWidth);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(StandardPicture());
    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setPixmap(CustomerPicture());

    // One line is created for the dialog's whole life and reused by every OK click. Both
    // closeEvent and the destructor close it if it is open.
    MSComm1 = ctx_.newLine();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(CmdClose);
    auto* right = new QVBoxLayout;
    right->addWidget(FrameSeriale);
    right->addWidget(FramePorts);
    right->addStretch(1);
    right->addLayout(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(16);
    layout->addWidget(Image1, 0, Qt::AlignVCenter);
    layout->addWidget(Image2, 0, Qt::AlignVCenter);
    layout->addLayout(right, 1);

    connect(cmdOK, &QPushButton::clicked, this, &ConfigurationForm::cmdOK_Click);
    connect(CmdClose, &QPushButton::clicked, this, &ConfigurationForm::CmdClose_Click);
    connect(cmdBind, &QPushButton::clicked, this, &ConfigurationForm::cmdBind_Click);
    connect(ListPorts, &QTreeWidget::itemSelectionChanged, this, &ConfigurationForm::portSelected);
    // Choosing a COM number shows its stored binding in the editable field, since index i is COM
    // i+1. Index -1, meaning nothing is chosen, leaves the field empty.
    connect(Combo232, &QComboBox::currentIndexChanged, this, [this](int index) {
        ComboBinding->clear();
        if (index >= 0) ComboBinding->setEditText(PortMap(ctx_.settings).deviceFor(index + 1));
    });
}

ConfigurationForm::~ConfigurationForm() {
    if (MSComm1 && MSComm1->isOpen()) MSComm1->close();
}

// Example: port 3 with /dev/ttyUSB0 and no description gives "COM3" padded to five characters plus
// three spaces, that is "COM3    /dev/ttyUSB0", so COM3 and COM10 line their devices up. Without a
// device, only "COM3" is returned.
QString ConfigurationForm::entryText(int port, const QString& device, const QString& description) {
    QString text = QStringLiteral("COM%1").arg(port);
    if (device.isEmpty()) return text;
    text = text.leftJustified(5) + QStringLiteral("   ") + device;
    if (!description.isEmpty()) text += QStringLiteral(" (") + description + QLatin1Char(')');
    return text;
}

void ConfigurationForm::load() {
    ShowProfilePicture(Image1, Image2, ctx_.pub);

    Combo232->clear();
    // Clearing seen_ makes a reopened dialog forget the ports it marked gone during its last
    // showing.
    seen_.clear();
    // Set before the first refresh, so the ports already present when the dialog opens carry no
    // "new" mark.
    firstLook_ = true;
    // refreshPorts ends in fillEntries, so the combo entries exist before the stored index is
    // selected below.
    refreshPorts();
    // A stored number outside the list, or not a number, leaves nothing selected.
    bool number = false;
    const int stored = ctx_.settings.get(kAppKORupgrader, kPortKey, kNoPortStored).trimmed().toInt(&number);
    // Example: a stored "3" selects index 2. The default "0" falls outside the range and leaves
    // index -1, with the placeholder shown.
    Combo232->setCurrentIndex(number && stored >= kFirstPort && stored <= kLastPort ? stored - 1 : -1);
    TimerPorts.start();
    adjustSize();
    setFixedSize(sizeHint());
    CentreOnScreen(this);
}

void ConfigurationForm::fillEntries() {
    const PortMap map(ctx_.settings);
    // The entries are rebuilt only when their count is wrong, so the current index survives each
    // tick of the timer. Otherwise only their texts are rewritten.
    if (Combo232->count() != kLastPort - kFirstPort + 1) {
        Combo232->clear();
        for (int port = kFirstPort; port <= kLastPort; ++port)
            Combo232->addItem(QString(), port);
    }
    for (int port = kFirstPort; port <= kLastPort; ++port) {
        const QString device = map.deviceFor(port);
        // The description is taken against the latest listing, present_, so an entry's text can
        // change as adapters come and go.
        Combo232->setItemText(port - kFirstPort,
                              entryText(port, device, PortMap::describe(device, present_)));
    }
}

void ConfigurationForm::refreshPorts() {
    present_ = lister_();
    // Work happens on a copy, so the comparison below can tell whether anything changed since the
    // last look.
    auto seen = seen_;
    QStringList now;
    for (const SerialPortEntry& e : present_) {
        now << e.device;
        auto it = seen.find(e.device);
        if (it == seen.end())
            seen.insert(e.device, {e, firstLook_ ? QString() : kMarkNew});
        else if (it->second == kMarkGone)
            *it = {e, kMarkNew}; // back again
        else
            it->first = e;
    }
    // Absent devices are marked gone but never removed, so a pulled adapter stays listed, greyed
    // out below.
    for (auto it = seen.begin(); it != seen.end(); ++it)
        if (!now.contains(it.key())) it->second = kMarkGone;
    firstLook_ = false;

    // The tree is rebuilt only on a change, or when its row count disagrees with seen. A steady
    // set of ports costs no rebuild.
    if (seen != seen_ || ListPorts->topLevelItemCount() != seen.size()) {
        seen_ = seen;
        const QTreeWidgetItem* current = ListPorts->currentItem();
        const QString selected = current ? current->text(ColDevice) : QString();
        // The operator's choice and any path typed meanwhile stay as they are.
        const QSignalBlocker block(ListPorts);
        ListPorts->clear();
        for (auto it = seen_.cbegin(); it != seen_.cend(); ++it) {
            const SerialPortEntry& e = it->first;
            auto* item =
                new QTreeWidgetItem(ListPorts, QStringList{e.device, e.byPath, e.byId, e.usbId(),
                                                           e.serialNumber, e.description, it->second});
            for (int c = 0; c < ColCount; ++c)
                item->setToolTip(c, item->text(c));
            if (it->second == kMarkGone) {
                for (int c = 0; c < ColCount; ++c)
                    item->setForeground(c, palette().brush(QPalette::Disabled, QPalette::Text));
            }
            if (e.device == selected) ListPorts->setCurrentItem(item);
        }
        for (int c = 0; c < ColCount; ++c)
            ListPorts->resizeColumnToContents(c);
    }
    // Runs on every tick whether or not the tree changed.
    fillEntries();
}

void ConfigurationForm::portSelected() {
    const QTreeWidgetItem* item = ListPorts->currentItem();
    if (!item) return;
    // The row's device text is the key into seen_. A row whose device is no longer known does
    // nothing.
    const auto it = seen_.constFind(item->text(ColDevice));
    if (it == seen_.cend()) return;
    const SerialPortEntry& e = it->first;
    // The stable name first: it is what the binding should be, and what Bind takes unless changed.
    QStringList names;
    for (const QString& n : {e.stableName(), e.byPath, e.byId, e.device})
        if (!n.isEmpty() && !names.contains(n)) names << n;
    ComboBinding->clear();
    ComboBinding->addItems(names);
    ComboBinding->setCurrentIndex(0);
}

void ConfigurationForm::cmdBind_Click() {
    // Index -1 gives 0, which is below kFirstPort and refused with a message.
    const int port = Combo232->currentIndex() + 1;
    const QString device = ComboBinding->currentText().trimmed();
    if (port < kFirstPort) {
        ctx_.op.show(QStringLiteral("Select the COM port to bind first"), Icon::Exclamation);
        return;
    }
    if (device.isEmpty()) {
        ctx_.op.show(QStringLiteral("Choose a serial port above, or type the path of a device"),
                     Icon::Exclamation);
        return;
    }
    // Stored under the key "COMn" of the ports section, for example "COM3". The entries are
    // redrawn at once to show the new device.
    ctx_.settings.setValue(kAppKORupgrader, kSectionPorts, QStringLiteral("COM%1").arg(port), device);
    fillEntries();
}

void ConfigurationForm::cmdOK_Click() {
    const int port = Combo232->currentIndex() + 1;
    try {
        // A PortError from any of these steps keeps the dialog open and leaves the stored port
        // unchanged.
        MSComm1->discardInput();
        MSComm1->setPortNumber(port);
        MSComm1->setHandshaking(Handshaking::None);
        MSComm1->setSettings(kTestSettings);
        MSComm1->open();
    } catch (const PortError&) {
        ctx_.op.show(QStringLiteral("Port COM") + QString::number(port) + QStringLiteral(" not available") +
                         QStringLiteral("\r\n") + QStringLiteral("Please select another one"),
                     Icon::Critical);
        return;
    }
    // Reached only after a successful open, so the number stored is one that opened at the test
    // settings.
    ctx_.settings.set(kAppKORupgrader, kPortKey, QString::number(port));
    MSComm1->close();
    close();
}

void ConfigurationForm::CmdClose_Click() {
    close();
}

void ConfigurationForm::closeEvent(QCloseEvent* event) {
    TimerPorts.stop();
    if (MSComm1 && MSComm1->isOpen()) MSComm1->close();
    QWidget::closeEvent(event);
    // Emitted after every close, whether it came from OK, Exit or the close box.
    emit unloaded();
}

} // namespace kor
