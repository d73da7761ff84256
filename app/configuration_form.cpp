#include "configuration_form.h"

#include "core/context.h"
#include "platform/port_map.h"
#include "ui/pictures.h"
#include "ui/window_placement.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kor {

namespace {
// The port test speaks at the speed every exchange starts with.
const QString kTestSettings = QStringLiteral("9600,N,8,1");
// The dialog's reader of "Port": nothing selected when nothing is stored.
const QString kNoPortStored = QStringLiteral("0");
constexpr int kButtonWidth = 90;
} // namespace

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

    MSComm1 = ctx_.newLine();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(CmdClose);
    auto* right = new QVBoxLayout;
    right->addWidget(FrameSeriale);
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
}

ConfigurationForm::~ConfigurationForm() {
    if (MSComm1 && MSComm1->isOpen()) MSComm1->close();
}

QString ConfigurationForm::entryText(int port, const QString& device, const QString& description) {
    QString text = QStringLiteral("COM%1").arg(port);
    if (device.isEmpty()) return text;
    text = text.leftJustified(5) + QStringLiteral("   ") + device;
    if (!description.isEmpty()) text += QStringLiteral(" (") + description + QLatin1Char(')');
    return text;
}

void ConfigurationForm::load() {
    ShowProfilePicture(Image1, Image2, ctx_.pub);

    const PortMap map(ctx_.settings);
    Combo232->clear();
    for (int port = kFirstPort; port <= kLastPort; ++port) {
        const QString device = map.deviceFor(port);
        Combo232->addItem(entryText(port, device, PortMap::describe(device)), port);
    }
    // A stored number outside the list, or not a number, leaves nothing selected.
    bool number = false;
    const int stored = ctx_.settings.get(kAppKORupgrader, kPortKey, kNoPortStored).trimmed().toInt(&number);
    Combo232->setCurrentIndex(number && stored >= kFirstPort && stored <= kLastPort ? stored - 1 : -1);
    adjustSize();
    setFixedSize(sizeHint());
    CentreOnScreen(this);
}

void ConfigurationForm::cmdOK_Click() {
    const int port = Combo232->currentIndex() + 1;
    try {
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
    ctx_.settings.set(kAppKORupgrader, kPortKey, QString::number(port));
    MSComm1->close();
    close();
}

void ConfigurationForm::CmdClose_Click() {
    close();
}

void ConfigurationForm::closeEvent(QCloseEvent* event) {
    if (MSComm1 && MSComm1->isOpen()) MSComm1->close();
    QWidget::closeEvent(event);
    emit unloaded();
}

} // namespace kor
