/*
 * Builds the frameless splash with the logo, the title and the build line. On load it reads the
 * stored customer code into both the current and the start-up code, and sizes itself by whether a
 * profile picture is shown. A single-shot timer, started only by load, emits finished and then
 * closes the window; what opens next is left to the finished handler.
 */
#include "presentation_form.h"

#include "core/context.h"
#include "core/customer_profile.h"
#include "ui/pictures.h"
#include "ui/twips.h"
#include "ui/window_placement.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace kor {

PresentationForm::PresentationForm(const Context& ctx, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), ctx_(ctx) {
    setObjectName(QStringLiteral("PresentationForm"));
    setWindowTitle(kAppTitle);
    // Closing the splash must not quit the application; the program ends with the main window.
    setAttribute(Qt::WA_QuitOnClose, false);

    Frame1 = new QFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    // A splash has no window frame of its own: Frame1 draws the edge.
    Frame1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Frame1->setLineWidth(1);

    Image0 = new QLabel(Frame1);
    Image0->setObjectName(QStringLiteral("Image0"));
    Image0->setPixmap(LogoPicture());
    Image0->setFixedSize(Image0->pixmap().size());

    LabelTitle = new QLabel(kAppTitle, Frame1);
    LabelTitle->setObjectName(QStringLiteral("LabelTitle"));
    QFont title = LabelTitle->font();
    // Eight points above the label's default size, in bold.
    title.setPointSize(title.pointSize() + 8);
    title.setBold(true);
    LabelTitle->setFont(title);

    LabelProduct = new QLabel(QStringLiteral("Service tool for electronic pump controllers"), Frame1);
    LabelProduct->setObjectName(QStringLiteral("LabelProduct"));
    LabelUse = new QLabel(QStringLiteral("Flash, EEPROM and calibration over the serial line"), Frame1);
    LabelUse->setObjectName(QStringLiteral("LabelUse"));

    BuildLbl = new QLabel(Frame1);
    BuildLbl->setObjectName(QStringLiteral("BuildLbl"));
    BuildLbl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    Image1 = new QLabel(Frame1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignCenter);
    Image2 = new QLabel(Frame1);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setAlignment(Qt::AlignCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(LabelTitle);
    texts->addWidget(LabelProduct);
    texts->addWidget(LabelUse);
    auto* head = new QHBoxLayout;
    head->setSpacing(14);
    head->addWidget(Image0, 0, Qt::AlignTop);
    head->addLayout(texts, 1);

    auto* frameLayout = new QVBoxLayout(Frame1);
    frameLayout->setContentsMargins(14, 12, 14, 8);
    frameLayout->addLayout(head);
    frameLayout->addStretch(1);
    frameLayout->addWidget(Image1, 0, Qt::AlignHCenter);
    frameLayout->addWidget(Image2, 0, Qt::AlignHCenter);
    frameLayout->addStretch(1);
    frameLayout->addWidget(BuildLbl);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Frame1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(kSplashShowMs);
    connect(Timer1, &QTimer::timeout, this, &PresentationForm::Timer1_Timer);
}

// Example: major 2, minor 5, revision 17 give "Build:2.5 rev.17".
QString PresentationForm::buildText() {
    return QStringLiteral("Build:%1.%2 rev.%3")
        .arg(KOR_VERSION_MAJOR)
        .arg(KOR_VERSION_MINOR)
        .arg(KOR_VERSION_REVISION);
}

void PresentationForm::load() {
    Public& pub = ctx_.pub;
    pub.CustomerCode = StoredCustomerCode(ctx_.settings);
    pub.StartupCustomerCode = pub.CustomerCode;

    BuildLbl->setText(buildText());

    int heightTwips = kSplashHeightWithPictureTwips;
    // An empty stored code means no profile. Both pictures hide and the shorter height is used:
    // 6750 × 2820 twips instead of 6750 × 4170.
    if (pub.StartupCustomerCode.isEmpty()) {
        Image1->setVisible(false);
        Image2->setVisible(false);
        heightTwips = kSplashHeightTwips;
    } else {
        ShowProfilePicture(Image1, Image2, pub);
    }
    // The twips sizes become pixels here, and the window is fixed at that size.
    setFixedSize(twipsToPixels(kSplashWidthTwips), twipsToPixels(heightTwips));
    CentreOnScreen(this);
    // load is the only place that starts the timer, so without load the splash never gives way.
    Timer1->start();
}

void PresentationForm::Timer1_Timer() {
    // The main window comes up before the splash goes, so that the program always has a window.
    emit finished();
    close();
}

} // namespace kor
