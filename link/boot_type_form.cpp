/*
 * Builds the connection window and runs the connection check inside load(), with the form itself
 * as the check's view. The check reports power-on progress through the three powerOn methods and
 * its waits through a clock listener; because the check blocks without serving events, every
 * update repaints at once. Once the check ends, unless it was aborted, the found bootloader and
 * port are shown and held for the result pause.
 */
#include "boot_type_form.h"

#include "core/context.h"
#include "platform/clock.h"
#include "ui/pictures.h"
#include "ui/window_placement.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <cmath>

namespace kor {

namespace {

// A sunken, centred result field at least 220 pixels wide, used for the port and bootloader texts.
QLabel* panelLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumWidth(220);
    return label;
}

QLabel* pictureLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

BootTypeForm::BootTypeForm(const Context& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx), check_(ctx, this) {
    setObjectName(QStringLiteral("BootTypeForm"));
    setWindowTitle(QStringLiteral("Check Bootloader Type"));

    Image1 = pictureLabel(this, "Image1");
    Image2 = pictureLabel(this, "Image2");

    SSPanel1 = new QFrame(this);
    SSPanel1->setObjectName(QStringLiteral("SSPanel1"));
    SSPanel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    LabelProtocol = new QLabel(QStringLiteral("Communication Protocol:"), SSPanel1);
    LabelProtocol->setObjectName(QStringLiteral("LabelProtocol"));
    SSComPort = panelLabel(SSPanel1, "SSComPort");
    LabelType = new QLabel(QStringLiteral("Bootloader Type:"), SSPanel1);
    LabelType->setObjectName(QStringLiteral("LabelType"));
    SSBootType = panelLabel(SSPanel1, "SSBootType");
    LabelComm = new QLabel(QStringLiteral("POWER ON TARGET"), SSPanel1);
    LabelComm->setObjectName(QStringLiteral("LabelComm"));
    LabelComm->setAlignment(Qt::AlignCenter);
    ProgressBarComm = new QProgressBar(SSPanel1);
    ProgressBarComm->setObjectName(QStringLiteral("ProgressBarComm"));
    // A starting range only: powerOnCountdown sets the maximum the check reports.
    ProgressBarComm->setRange(0, kPowerOnAttempts);
    ProgressBarComm->setTextVisible(false);
    // Stays hidden until the check calls powerOnShown(true).
    LabelComm->hide();
    ProgressBarComm->hide();

    auto* grid = new QGridLayout(SSPanel1);
    grid->addWidget(LabelProtocol, 0, 0);
    grid->addWidget(SSComPort, 0, 1);
    grid->addWidget(LabelType, 1, 0);
    grid->addWidget(SSBootType, 1, 1);
    grid->addWidget(LabelComm, 2, 0, 1, 2);
    grid->addWidget(ProgressBarComm, 3, 0, 1, 2);
    LabelWait = new QLabel(SSPanel1);
    LabelWait->setObjectName(QStringLiteral("LabelWait"));
    LabelWait->hide();
    grid->addWidget(LabelWait, 4, 0, 1, 2);

    auto* pictures = new QHBoxLayout;
    pictures->addWidget(Image1);
    pictures->addWidget(Image2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(pictures);
    layout->addWidget(SSPanel1);
}

BootTypeForm::~BootTypeForm() = default;

void BootTypeForm::load() {
    ShowProfilePicture(Image1, Image2, ctx_.pub);
    CentreOnParent(this);
    show();
    // One turn of the event loop so that the window is on screen before the check blocks.
    Clock::yieldOnce();

    // The check's waits are named under the result fields while they last (they do not serve events:
    // painted at once), apart from the power-on countdown's caption and bar.
    ConnectionCheck::Outcome outcome;
    {
        // The listener is active only inside this block, so waits after the check no longer touch
        // LabelWait.
        Clock::WaitListenerScope waits([this](const QString& what, double left, double) {
            LabelWait->setVisible(!what.isEmpty());
            if (!what.isEmpty())
                LabelWait->setText(what + QStringLiteral(": ") +
                                   QStringLiteral("%1 s left").arg(qMax(0, int(std::ceil(left - 1e-6)))));
            LabelWait->repaint();
        });
        outcome = check_.run();
    }
    // An aborted check shows no result and skips the pause.
    if (outcome == ConnectionCheck::Outcome::Aborted) return;

    SSBootType->setText(QString::fromLatin1(check_.bootloaderName()));
    QFont font = SSComPort->font();
    font.setBold(check_.comPortBold());
    SSComPort->setFont(font);
    SSComPort->setText(check_.comPortCaption());
    // The pause below does not serve events: paint the result now so that it can be read.
    repaint();
    // A blocking wait: nothing is processed until it ends, which is why the result was painted
    // just before.
    Clock::waitBlocking(resultPauseMs_);
}

void BootTypeForm::unload() {
    close();
}

void BootTypeForm::powerOnShown(bool shown) {
    LabelComm->setVisible(shown);
    ProgressBarComm->setVisible(shown);
}

void BootTypeForm::powerOnCaption(const QString& caption) {
    LabelComm->setText(caption);
    LabelComm->repaint();
}

void BootTypeForm::powerOnCountdown(int count, int maximum) {
    // The maximum is set first because QProgressBar ignores a value outside its current range.
    ProgressBarComm->setMaximum(maximum);
    ProgressBarComm->setValue(count);
    // The countdown does not serve events between its wake-up sequences.
    ProgressBarComm->repaint();
}

} // namespace kor
