#include "applications.h"

#include "core/context.h"
#include "link/connection_check.h"
#include "platform/clock.h"
#include "platform/port_map.h"
#include "ui/pictures.h"
#include "ui/twips.h"
#include "ui/window_placement.h"

#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>

namespace kor {

namespace {

// ProgrammingOption as the programming sequence goes on after this window: 0 programs without reading,
// 1 after a read; the caller's preset (2) left as it is ends the sequence.
constexpr quint8 kOptionWithoutReading = 0;
constexpr quint8 kOptionRead = 1;

// Designed places (twips) of the controls under the options, for one device line; each further line
// moves them down by kOptionStepTwips.
constexpr int kOkLeft = 2640, kOkTop = 1200, kOkWidth = 1215, kOkHeight = 375;
constexpr int kComPortLeft = 120, kComPortTop = 1920, kComPortWidth = 5400, kComPortHeight = 495;
constexpr int kImageLeft = 120, kImageTop = 2760, kImageWidth = 3000, kImageHeight = 1800;
// LabelComm and ProgressBarComm share the row between the last option and cmdOK.
constexpr int kCommGap = 330, kCommLabelWidth = 2400, kCommBarLeft = 2640, kCommBarWidth = 2880,
              kCommHeight = 255;

QLabel* pictureLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

} // namespace

Applications::Applications(const Context& ctx, QWidget* parent)
    : QDialog(parent), ctx_(ctx), run_(ctx, this) {
    setObjectName(QStringLiteral("Applications"));
    setWindowTitle(QStringLiteral("Applications"));
    setWindowIcon(QIcon(LogoPicture()));

    // The row above the first device type tells what the window wants.
    LabelChoose = new QLabel(kChooseDeviceType, this);
    LabelChoose->setObjectName(QStringLiteral("LabelChoose"));

    auto* first = new QRadioButton(this);
    first->setObjectName(QStringLiteral("Option1_0"));
    Option1 << first;

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setAutoDefault(false);

    cbWin = new QListWidget(this);
    cbWin->setObjectName(QStringLiteral("cbWin"));
    cbWin->hide();
    cbParam = new QListWidget(this);
    cbParam->setObjectName(QStringLiteral("cbParam"));
    cbParam->hide();
    RichTextBox1 = new QTextEdit(this);
    RichTextBox1->setObjectName(QStringLiteral("RichTextBox1"));
    RichTextBox1->setReadOnly(true);
    RichTextBox1->hide();

    LabelComm = new QLabel(QStringLiteral("POWER ON TARGET"), this);
    LabelComm->setObjectName(QStringLiteral("LabelComm"));
    LabelComm->hide();
    ProgressBarComm = new QProgressBar(this);
    ProgressBarComm->setObjectName(QStringLiteral("ProgressBarComm"));
    ProgressBarComm->setTextVisible(false);
    ProgressBarComm->hide();

    SSComPort = new QLabel(this);
    SSComPort->setObjectName(QStringLiteral("SSComPort"));
    SSComPort->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    SSComPort->setAlignment(Qt::AlignCenter);

    Image1 = pictureLabel(this, "Image1");
    Image2 = pictureLabel(this, "Image2");

    connect(cmdOK, &QPushButton::clicked, this, &Applications::cmdOK_Click);
}

Applications::~Applications() = default;

void Applications::place(QWidget* w, int left, int top, int width, int height) {
    // The designed height is a floor: a control is never made smaller than its text needs on this
    // platform's style (the top, which the layout steps by, stays where it was designed).
    const int pixels = qMax(twipsToPixels(height), w->minimumSizeHint().height());
    w->setGeometry(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), pixels);
}

void Applications::load() {
    ShowProfilePicture(Image1, Image2, ctx_.pub);

    QStringList captions;
    if (run_.load()) {
        RichTextBox1->setPlainText(run_.config()->text());
        captions = run_.deviceCaptions();
    }
    // Button 0 exists as designed; the others are made for the further device lines.
    while (Option1.size() < captions.size()) {
        auto* button = new QRadioButton(this);
        button->setObjectName(QStringLiteral("Option1_%1").arg(Option1.size()));
        Option1 << button;
    }
    for (int i = 0; i < Option1.size(); ++i) {
        QRadioButton* button = Option1[i];
        const bool used = i < captions.size();
        button->setVisible(used);
        button->setText(used ? captions[i] : QString());
        place(button, kOptionLeftTwips, kOptionStepTwips * (i + 1), kOptionWidthTwips, kOptionHeightTwips);
    }

    place(LabelChoose, kComPortLeft, 30, kComPortWidth, kOptionHeightTwips);

    const int lines = qMax(1, int(captions.size()));
    const int down = kOptionStepTwips * (lines - 1);
    heightTwips_ = kApplicationsHeightTwips + kApplicationsGrowTwips * (lines - 1);
    const int commTop = kOptionStepTwips * lines + kCommGap;
    place(LabelComm, kComPortLeft, commTop, kCommLabelWidth, kCommHeight);
    place(ProgressBarComm, kCommBarLeft, commTop, kCommBarWidth, kCommHeight);
    place(cmdOK, kOkLeft, kOkTop + down, kOkWidth, kOkHeight);
    place(SSComPort, kComPortLeft, kComPortTop + down, kComPortWidth, kComPortHeight);
    place(Image1, kImageLeft, kImageTop + down, kImageWidth, kImageHeight);
    place(Image2, kImageLeft, kImageTop + down, kImageWidth, kImageHeight);
    setFixedSize(twipsToPixels(kApplicationsWidthTwips), twipsToPixels(heightTwips_));
    CentreOnParent(this);
}

void Applications::showLists() {
    cbWin->clear();
    cbWin->addItems(run_.cbWin);
    cbParam->clear();
    cbParam->addItems(run_.cbParam);
}

void Applications::cmdOK_Click() {
    int index = -1;
    for (int i = 0; i < Option1.size() && index < 0; ++i)
        if (Option1[i]->isVisibleTo(this) && Option1[i]->isChecked()) index = i;
    // What an earlier OK left on screen (a port that failed, a refusal) is not this run's: the window
    // shows only what this run finds.
    if (!run_.running()) clearFindings();
    const ReadingRun::End end = run_.run(index);
    if (end == ReadingRun::End::Busy) return;
    showLists();
    if (end == ReadingRun::End::NoConnection && ctx_.pub.ProgrammingOption != kOptionWithoutReading &&
        ctx_.pub.ProgrammingOption != kOptionRead) {
        // Nothing answered, neither an application nor a bootloader, and the programming sequence ends
        // here: after "CHECK CONNECTION" the person is told where to look, not left at the main window.
        const int port = ctx_.portNumber();
        ctx_.op.show(silentLineText(port, PortMap(ctx_.settings).deviceFor(port)), Icon::Critical);
    }
    if (end == ReadingRun::End::Finished || end == ReadingRun::End::NoConnection ||
        end == ReadingRun::End::Bootloader)
        accept();
}

void Applications::clearFindings() {
    LabelComm->hide();
    ProgressBarComm->hide();
    SSComPort->clear();
}

void Applications::connectionShown(bool shown) {
    LabelComm->setVisible(shown);
    ProgressBarComm->setVisible(shown);
}

void Applications::connectionCountdown(int value, int maximum) {
    ProgressBarComm->setMaximum(maximum);
    ProgressBarComm->setValue(value);
    // The window protocol does not serve events while it waits: paint the count now.
    ProgressBarComm->repaint();
}

void Applications::comPortCaption(const QString& caption) {
    QFont font = SSComPort->font();
    font.setBold(true);
    SSComPort->setFont(font);
    SSComPort->setText(caption);
    SSComPort->repaint();
}

} // namespace kor
