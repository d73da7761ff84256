/*
 * Builds a modal dialog that shows nine identification and revision values taken from the shared
 * Public data, each as a label and a disabled line edit laid out in twips. Modify asks the
 * password gate and, when it grants access for a purpose other than the customer password, unlocks
 * only element 2. OK copies element 2 into the caller's line edit and accepts the dialog. Exit
 * rejects it. The dialog keeps a reference to ctx.pub, so that data must outlive it.
 */
#include "revision.h"

#include "core/context.h"
#include "core/customer_profile.h"
#include "ui/pictures.h"
#include "ui/twips.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kor {

namespace {
// The fields stand one above the other at this step.
constexpr int kRowStepTwips = 480;
// Row i's top is 360 + 480·i twips inside the frame. The ninth row (i = 8) sits at 4200 and ends
// at 4515, below the frame's 4800 height.
constexpr int kFirstRowTwips = 360;
// The labels start at 120 and end at 2760, which leaves a 120-twip gap before the fields at 2880.
constexpr int kLabelWidthTwips = 2640;
constexpr int kFieldLeftTwips = 2880;
// The fields end at 2880 + 2280 = 5160, inside the frame's 5280 width.
constexpr int kFieldWidthTwips = 2280;
constexpr int kFieldHeightTwips = 315;
} // namespace

Revision::Revision(const Context& ctx, QLineEdit* modifLevUpd, std::function<bool()> passwordGate,
                   QWidget* parent)
    : QDialog(parent), pub_(ctx.pub), modifLevUpd_(modifLevUpd), passwordGate_(std::move(passwordGate)) {
    setWindowTitle(QStringLiteral("Revision"));
    setModal(true);
    const Public& pub = ctx.pub;
    Frame3 = new QGroupBox(QStringLiteral("Revision Panel"), this);
    Frame3->setGeometry(twipsToPixels(120), twipsToPixels(120), twipsToPixels(5280), twipsToPixels(4800));
    // The order of these rows fixes each field's index: index 2, "HW Modif. Level", is the only
    // one that Modify unlocks and OK copies out, so reordering the rows changes what is taken
    // over.
    const std::array<std::pair<const char*, const QString*>, 9> rows = {{
        {"Part Number:", &pub.Window319Text},
        {"Serial Number:", &pub.Window323Text},
        {"HW Modif. Level:", &pub.Window325Text},
        {"CRC Program Listing:", &pub.Window400Text},
        {"CRC Bootloader:", &pub.Window401Text},
        {"CRC Parameter Listing:", &pub.Window402Text},
        {"CRC Parameter Structure:", &pub.FirmwareCrcText},
        {"Program Listing Revision:", &pub.Window406Text},
        {"Parameter Listing Revision:", &pub.Window407Text},
    }};
    for (size_t i = 0; i < rows.size(); ++i) {
        const int top = twipsToPixels(kFirstRowTwips + kRowStepTwips * int(i));
        labels[i] = new QLabel(QLatin1String(rows[i].first), Frame3);
        // The label object names run Label1..Label9 (i + 1), while the field names below run
        // txtRevision0..txtRevision8.
        labels[i]->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        labels[i]->setGeometry(twipsToPixels(120), top, twipsToPixels(kLabelWidthTwips),
                               twipsToPixels(kFieldHeightTwips));
        // The field gets the text that Public holds at construction; it is not refreshed while the
        // dialog is open.
        txtRevision[i] = new QLineEdit(*rows[i].second, Frame3);
        txtRevision[i]->setObjectName(QStringLiteral("txtRevision%1").arg(i));
        txtRevision[i]->setGeometry(twipsToPixels(kFieldLeftTwips), top, twipsToPixels(kFieldWidthTwips),
                                    twipsToPixels(kFieldHeightTwips));
        // Every field starts disabled, so nothing can be edited until onCmdModifyClick enables
        // element 2.
        txtRevision[i]->setEnabled(false);
    }
    cmdModify = new QPushButton(QStringLiteral("Modify"), this);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    CmdClose = new QPushButton(QStringLiteral("Exit"), this);
    // The buttons stand at 5040, below the frame, which ends at 120 + 4800 = 4920.
    const int buttonsTop = twipsToPixels(5040);
    cmdModify->setGeometry(twipsToPixels(120), buttonsTop, twipsToPixels(1575), twipsToPixels(495));
    cmdOK->setGeometry(twipsToPixels(1920), buttonsTop, twipsToPixels(1575), twipsToPixels(495));
    CmdClose->setGeometry(twipsToPixels(3720), buttonsTop, twipsToPixels(1575), twipsToPixels(495));
    Image1 = new QLabel(this);
    Image2 = new QLabel(this);
    // The pictures sit right of the frame (5520 > 120 + 5280), and Image2 takes Image1's
    // rectangle, so the two overlap exactly.
    Image1->setGeometry(twipsToPixels(5520), twipsToPixels(240), twipsToPixels(1800), twipsToPixels(1800));
    Image2->setGeometry(Image1->geometry());
    Image1->setScaledContents(true);
    Image2->setScaledContents(true);
    ShowProfilePicture(Image1, Image2, pub);
    // The fixed size of 7440 × 5760 twips makes room for the pictures, whose right edge is 5520 +
    // 1800 = 7320.
    setFixedSize(twipsToPixels(7440), twipsToPixels(5760));

    connect(cmdModify, &QPushButton::clicked, this, &Revision::onCmdModifyClick);
    connect(cmdOK, &QPushButton::clicked, this, &Revision::onCmdOKClick);
    connect(CmdClose, &QPushButton::clicked, this, &Revision::onCmdCloseClick);
}

void Revision::onCmdModifyClick() {
    // On a first run the password dialog sets up the customer instead: the level stays as read.
    if (passwordGate_ && passwordGate_() && pub_.PasswordPurpose != kPasswordForCustomer) {
        // Only element 2 is enabled; the other eight fields stay read-only.
        txtRevision[2]->setEnabled(true);
        txtRevision[2]->setFocus();
    }
}

void Revision::onCmdOKClick() {
    // A null modifLevUpd_ is allowed: OK then only accepts the dialog.
    if (modifLevUpd_) {
        // The target is enabled just long enough to take the text and is left disabled afterwards,
        // whatever its state before.
        modifLevUpd_->setEnabled(true);
        modifLevUpd_->setText(txtRevision[2]->text());
        modifLevUpd_->setEnabled(false);
    }
    accept();
}

void Revision::onCmdCloseClick() {
    // Closes the dialog as rejected without touching modifLevUpd_, even when element 2 was edited.
    reject();
}

} // namespace kor
