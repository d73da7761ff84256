/*
 * Builds and drives the modal calibration review window. buildControls lays out two frames, each
 * with a path label, a pane and a grid of identity boxes, all placed in twips. formLoad then has
 * update_ load the listing, decode its revision panel, merge the read calibration and preview the
 * identity words. arrangePanels and markDifferences keep the update boxes' colours in step with
 * panel_ and written_, which onCmdOKClick hands to writeIdentity before saving. Every way out
 * passes through finish or reject, which stop the scroll timer and hand back any customer code set
 * aside during OK.
 */
#include "calibration.h"

#include "calibration_coding.h"
#include "core/context.h"
#include "revision.h"
#include "ui/pictures.h"
#include "ui/twips.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

namespace kor {

namespace {

using F = IdentityField;

// Frame 1 spans 120..4935 and frame 2 starts at 5880, leaving a 945-twip gap between them.
constexpr int kFrameWidthTwips = 4815;
constexpr int kFrameHeightTwips = 9135;
constexpr int kFrame1LeftTwips = 120;
constexpr int kFrame2LeftTwips = 5880;
constexpr int kPaneTopTwips = 720;
// The pane ends at 720 + 3615 = 4335, so it overlaps the panel top at 4320 by 15 twips.
constexpr int kPaneHeightTwips = 3615;
constexpr int kPanelTopTwips = 4320;
constexpr int kPanelHeightTwips = 4695;
// Customer "9806": three fields, so the panes grow and the panels shrink.
constexpr int kShortPanelTopTwips = 7440;
constexpr int kShortPanelHeightTwips = 1575;
// The short layout keeps the panel's bottom where it was: 7440 + 1575 = 9015, the same as 4320 +
// 4695. The pane grows to 720 + 6615 = 7335, just above the panel.
constexpr int kShortPaneHeightTwips = 6615;
// The buttons fill the gap between the frames.
constexpr int kButtonsLeftTwips = 4980;
// The buttons run from 4980 to 5835, inside the 4935..5880 gap.
constexpr int kButtonsWidthTwips = 855;
// The boxes cannot be edited (disabled), but their text is what the operator checks: black on its ground,
// not the pale grey of a disabled box.
const QString kYellow = QStringLiteral("background-color: #FFFF00; color: #000000;");
// A field not read from this pump: the listing's words stay, shown on a grey ground.
const QString kNotReadGround = QStringLiteral("background-color: #D3D3D3; color: #000000;");
const QString kNotReadTip = QStringLiteral("Not read from this pump: the listing's words are kept");

// Each of the four values is converted on its own, so the width is not derived from converted
// edges.
QRect twipsRect(int left, int top, int width, int height) {
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
}

// Object names and captions of one identity field on both sides; the update side adds "Upd" to the
// box name.
struct FieldNames {
    const char* box;
    const char* updateLabel;
    const char* updateCaption;
    const char* fileLabel;
    const char* fileCaption;
};

// In IdentityField order.
const std::array<FieldNames, kIdentityFieldCount> kFields = {{
    {"txtPartNumber", "Label8", "Part Number", "Label3", "Part Number:"},
    {"txtSerial", "Label7", "Serial Number", "Label4", "Serial Number:"},
    {"txtModifLev", "Label6", "HW Modif. Level", "Label5", "HW Modif. Level:"},
    {"txtPumpModel", "Label9", "Pump Model Number", "Label18", "Pump Model Number"},
    {"txtPumpSpecial", "Label10", "Pump Special Model Number", "Label19", "Pump Special Model Number"},
    {"txtPumpSerialNumber", "Label11", "Pump Serial Number", "Label20", "Pump Serial Number"},
    {"txtMechModLev", "Label12", "Mechanical Modif. Level", "Label21", "Mechanical Modif. Level"},
    {"txtOperator", "Label13", "Operator Identifier", "Label22", "Operator Identifier"},
    {"txtLineBench", "Label14", "Line and Bench Identifier", "Label23", "Line and Bench Identifier"},
    {"txtTestStarting", "Label15", "Test Starting Date", "Label24", "Test Starting Date"},
    {"txtProcessNum", "Label16", "Number of Process Done", "Label25", "Number of Process Done"},
    {"txtBoundary", "Label17", "Boundary Pressure", "Label26", "Boundary Pressure"},
}};

// The box starts as ten spaces. Because QLineEdit::setText truncates at maxLength, any text
// arrangePanels puts in longer than 10 characters is cut. Disabled boxes change only through code.
QLineEdit* identityBox(QWidget* parent, const QString& name) {
    auto* box = new QLineEdit(QString(10, QLatin1Char(' ')), parent);
    box->setObjectName(name);
    box->setMaxLength(10);
    box->setEnabled(false);
    return box;
}

} // namespace

QString UpdateProgrammedFromText(const QString& path) {
    return QStringLiteral("The update is programmed from ") + path;
}

QString ProposedListingName(const QString& listingPath, const QString& serial) {
    QString safe = serial;
    for (QChar& c : safe)
        if (c.unicode() < 32 || QStringLiteral("/\\:*?\"<>|").contains(c)) c = QLatin1Char('_');
    if (safe == QLatin1String(".") || safe == QLatin1String("..")) safe.fill(QLatin1Char('_'));
    return listingPath.left(qMax(listingPath.size() - 4, 0)) + QLatin1Char('_') +
           (serial.isEmpty() ? QStringLiteral("xxx") : safe) + QStringLiteral(".txt");
}

// Only the listing's length is tested. With a 40-character listing, even a short proposed name
// gets "..." added in front.
std::pair<QString, QString> CalibrationShownPaths(const QString& proposed, const QString& listingPath) {
    // The listing's length decides for both labels.
    if (listingPath.size() <= kCalibrationShownPath) return {proposed, listingPath};
    return {QStringLiteral("...") + proposed.right(kCalibrationShownPath),
            QStringLiteral("...") + listingPath.right(kCalibrationShownPath)};
}

Calibration::Calibration(Context& ctx, const QString& listingPath, std::function<bool()> passwordGate,
                         QWidget* parent)
    : QDialog(parent), ctx_(ctx), listingPath_(listingPath), passwordGate_(std::move(passwordGate)),
      update_(ctx) {
    // Set before buildControls, so a caller can replace it after construction and OK uses the
    // replacement.
    showRevision = [](Revision& r) { r.exec(); };
    // buildControls must run first: formLoad writes into the boxes, panes and labels it creates.
    buildControls();
    formLoad();
}

void Calibration::buildControls() {
    setWindowTitle(QStringLiteral("Calibration Update"));
    setModal(true);
    // Fills the member pointers passed by reference. updateSide picks the update captions and
    // label names and the "Upd" box suffix.
    auto buildSide = [&](QGroupBox*& frame, const QString& title, int left, QTextEdit*& pane, QLabel*& label,
                         QGroupBox*& panel, std::array<QLineEdit*, kIdentityFieldCount>& boxes,
                         std::array<QLabel*, kIdentityFieldCount>& labels, bool updateSide) {
        frame = new QGroupBox(title, this);
        frame->setGeometry(twipsRect(left, 120, kFrameWidthTwips, kFrameHeightTwips));
        label = new QLabel(frame);
        label->setGeometry(twipsRect(120, 300, kFrameWidthTwips - 240, 315));
        pane = new QTextEdit(frame);
        pane->setReadOnly(true);
        pane->setLineWrapMode(QTextEdit::NoWrap);
        pane->setGeometry(twipsRect(120, kPaneTopTwips, kFrameWidthTwips - 240, kPaneHeightTwips));
        panel = new QGroupBox(QStringLiteral("Revision Panel"), frame);
        panel->setGeometry(twipsRect(120, kPanelTopTwips, kFrameWidthTwips - 240, kPanelHeightTwips));
        auto* grid = new QGridLayout(panel);
        grid->setVerticalSpacing(1);
        for (int i = 0; i < kIdentityFieldCount; ++i) {
            const FieldNames& n = kFields[size_t(i)];
            labels[size_t(i)] =
                new QLabel(QLatin1String(updateSide ? n.updateCaption : n.fileCaption), panel);
            labels[size_t(i)]->setObjectName(QLatin1String(updateSide ? n.updateLabel : n.fileLabel));
            boxes[size_t(i)] =
                identityBox(panel, QLatin1String(n.box) + (updateSide ? QStringLiteral("Upd") : QString()));
            grid->addWidget(labels[size_t(i)], i, 0);
            grid->addWidget(boxes[size_t(i)], i, 1);
        }
        // A stretch row after the last field keeps the field rows packed at the top of the panel.
        grid->setRowStretch(kIdentityFieldCount, 1);
    };
    buildSide(Frame1, QStringLiteral("Parameters file + Configuration updating"), kFrame1LeftTwips,
              RichTextBox1, Label1, Frame4, updateBoxes, updateLabels, true);
    buildSide(Frame2, QStringLiteral("Parameters file"), kFrame2LeftTwips, RichTextBox2, Label2, Frame3,
              fileBoxes, fileLabels, false);
    // The panes show the update's own documents, so merge and markChangedLines appear in them
    // without any copy.
    RichTextBox1->setDocument(&update_.updated());
    RichTextBox2->setDocument(&update_.original());
    // The same box is handed to Revision in onCmdOKClick, which may change its text.
    txtModifLevUpd = updateBoxes[size_t(F::ModifLev)];

    cmdUp = new QPushButton(QStringLiteral("Scroll up"), this);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    CmdClose = new QPushButton(QStringLiteral("Close"), this);
    cmdDown = new QPushButton(QStringLiteral("Scroll down"), this);
    cmdUp->setGeometry(twipsRect(kButtonsLeftTwips, 720, kButtonsWidthTwips, 1095));
    cmdOK->setGeometry(twipsRect(kButtonsLeftTwips, 3600, kButtonsWidthTwips, 735));
    CmdClose->setGeometry(twipsRect(kButtonsLeftTwips, 4560, kButtonsWidthTwips, 735));
    cmdDown->setGeometry(twipsRect(kButtonsLeftTwips, 7920, kButtonsWidthTwips, 1095));
    for (QPushButton* b : {cmdUp, cmdDown}) {
        QFont small = b->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        b->setFont(small);
    }
    // Enabled again only by formLoad, and only when the calibration is not already done.
    cmdOK->setEnabled(false);
    LabelChanges = new QLabel(this);
    LabelChanges->setGeometry(twipsRect(kFrame1LeftTwips, 9360, kFrameWidthTwips, 315));
    Image1 = new QLabel(this);
    Image2 = new QLabel(this);
    Image1->setGeometry(twipsRect(kFrame2LeftTwips, 9360, 1800, 600));
    // Both images share one rectangle.
    Image2->setGeometry(Image1->geometry());
    Image1->setScaledContents(true);
    Image2->setScaledContents(true);
    setFixedSize(twipsToPixels(10815), twipsToPixels(10080));

    // Pressing a scroll button starts the timer and releasing stops it; scrollStep also checks
    // ScrollHeld.
    scrollTimer_ = new QTimer(this);
    scrollTimer_->setInterval(kScrollStepMs);
    connect(scrollTimer_, &QTimer::timeout, this, &Calibration::scrollStep);
    connect(cmdUp, &QPushButton::pressed, this, [this] { onScrollPressed(-1); });
    connect(cmdDown, &QPushButton::pressed, this, [this] { onScrollPressed(+1); });
    connect(cmdUp, &QPushButton::released, this, &Calibration::onScrollReleased);
    connect(cmdDown, &QPushButton::released, this, &Calibration::onScrollReleased);
    connect(cmdOK, &QPushButton::clicked, this, &Calibration::onCmdOKClick);
    connect(CmdClose, &QPushButton::clicked, this, &Calibration::onCmdCloseClick);
}

void Calibration::formLoad() {
    Public& pub = ctx_.pub;
    ShowProfilePicture(Image1, Image2, pub);
    // Stays -1 if merge never runs, which the cursor clamp below turns into the top of the pane.
    int first = -1;
    try {
        // The order matters: the panel is arranged before merge, and previewIdentity reads the
        // panel_ that arrangePanels stored.
        update_.load(listingPath_);
        arrangePanels(update_.readRevisionPanel());
        first = update_.merge();
        // The words OK will write are in the pane from the start: the operator sees (and the label
        // counts) every line that the update changes before saying OK.
        if (pub.CalibrationDone != 1) update_.previewIdentity(panel_.update, panel_.read);
    } catch (const CalibrationError& e) {
        // The fixed text says nothing of the cause: the reason (a read text too long for its field, a
        // word that is not a number) is in the details, for the operator who has to find it.
        ctx_.op.showWithDetails(kImportImpossible, e.reason(), Icon::Critical);
        // The run must not go on to program the listing without the calibration it was to carry.
        pub.CalibrationDone = 1;
        // loadFailed_ makes exec return Rejected without showing the window. finished_ keeps
        // reject from treating a later close as an abandonment.
        loadFailed_ = true;
        finished_ = true;
        return;
    }
    showChanges();
    // Already done, either before opening or by the failed load above: the window only shows, and
    // Close stays usable.
    if (pub.CalibrationDone == 1) {
        for (QWidget* w :
             {static_cast<QWidget*>(cmdOK), static_cast<QWidget*>(cmdUp), static_cast<QWidget*>(cmdDown),
              static_cast<QWidget*>(RichTextBox1), static_cast<QWidget*>(RichTextBox2)})
            w->setEnabled(false);
        return;
    }
    cmdOK->setEnabled(true);
    // Window323Text is the serial that goes into the proposed file name.
    proposedPath_ = ProposedListingName(listingPath_, pub.Window323Text);
    const auto [shownProposed, shownListing] = CalibrationShownPaths(proposedPath_, listingPath_);
    Label1->setText(shownProposed);
    Label2->setText(shownListing);
    // Both panes show the first merged line; with nothing merged they stay at the top.
    for (QTextEdit* pane : {RichTextBox1, RichTextBox2}) {
        QTextCursor c(pane->document());
        // qBound clamps -1 to 0 and clamps a position past the end to characterCount() - 1, the
        // last valid cursor position. Both panes use the same number in their own document.
        c.setPosition(qBound(0, first, pane->document()->characterCount() - 1));
        pane->setTextCursor(c);
        pane->ensureCursorVisible();
    }
}

void Calibration::arrangePanels(const RevisionPanel& panel) {
    panel_ = panel;
    // written_ starts as the read flags; onCmdOKClick may later change the ModifLev entry.
    written_ = panel.read;
    // Short layout for the one customer code compared here: taller panes, shorter panels.
    const bool shortLayout = ctx_.pub.CustomerCode == kCustomerOrvelanda;
    for (int i = 0; i < kIdentityFieldCount; ++i) {
        // The four widgets of a field hidden by the panel are hidden together.
        fileBoxes[size_t(i)]->setText(panel.file[size_t(i)]);
        updateBoxes[size_t(i)]->setText(panel.update[size_t(i)]);
        for (QWidget* w :
             {static_cast<QWidget*>(fileBoxes[size_t(i)]), static_cast<QWidget*>(updateBoxes[size_t(i)]),
              static_cast<QWidget*>(fileLabels[size_t(i)]), static_cast<QWidget*>(updateLabels[size_t(i)])})
            w->setVisible(panel.visible[size_t(i)]);
    }
    // Must follow the setText calls, because it compares the texts of the two sides.
    markDifferences();
    const int panelTop = shortLayout ? kShortPanelTopTwips : kPanelTopTwips;
    const int panelHeight = shortLayout ? kShortPanelHeightTwips : kPanelHeightTwips;
    const int paneHeight = shortLayout ? kShortPaneHeightTwips : kPaneHeightTwips;
    for (QGroupBox* p : {Frame3, Frame4})
        p->setGeometry(twipsRect(120, panelTop, kFrameWidthTwips - 240, panelHeight));
    for (QTextEdit* pane : {RichTextBox1, RichTextBox2})
        pane->setGeometry(twipsRect(120, kPaneTopTwips, kFrameWidthTwips - 240, paneHeight));
}

// A hidden field gets no style. A shown field that will not be written gets a grey ground and the
// tip. A written field whose text differs from the file side turns yellow; otherwise the style is
// cleared. written_, not panel_.read, decides, so a level typed in the revision dialog is coloured
// like a read one.
void Calibration::markDifferences() {
    for (int i = 0; i < kIdentityFieldCount; ++i) {
        QLineEdit* box = updateBoxes[size_t(i)];
        const bool shown = panel_.visible[size_t(i)];
        const bool notRead = shown && !written_[size_t(i)];
        const bool differs = shown && !notRead && box->text() != fileBoxes[size_t(i)]->text();
        box->setStyleSheet(notRead ? kNotReadGround : differs ? kYellow : QString());
        box->setToolTip(notRead ? kNotReadTip : QString());
    }
}

void Calibration::showChanges() {
    update_.markChangedLines();
    // The count comes from update_ after it re-marks the lines, so it follows every writeIdentity.
    LabelChanges->setText(QStringLiteral("%1 lines changed").arg(update_.changedLineCount()));
}

int Calibration::LineHeight(const QTextEdit* pane) {
    // At least 1, so a step always asks the bar to move.
    return qMax(1, pane->fontMetrics().lineSpacing());
}

bool Calibration::ScrollLines(QTextEdit* pane, int lines) {
    QScrollBar* bar = pane->verticalScrollBar();
    const int before = bar->value();
    // The focus stays where it was: scrolling a pane does not take it from the control the operator uses.
    bar->setValue(before + lines * LineHeight(pane));
    // QScrollBar clamps its value to its range, so this is false at either end.
    return bar->value() != before;
}

void Calibration::onScrollPressed(int direction) {
    ScrollHeld = true;
    scrollDirection_ = direction;
    // Without this step, a click shorter than kScrollStepMs would not scroll at all.
    scrollStep(); // a single click moves at least one line
    scrollTimer_->start();
}

void Calibration::onScrollReleased() {
    ScrollHeld = false;
    scrollTimer_->stop();
}

void Calibration::scrollStep() {
    // A timeout already queued when the button is released is ignored here.
    if (!ScrollHeld) {
        scrollTimer_->stop();
        return;
    }
    // Both panes move by the same number of lines, but each stops at its own end.
    ScrollLines(RichTextBox1, scrollDirection_);
    ScrollLines(RichTextBox2, scrollDirection_);
}

int Calibration::exec() {
    // The load already showed its message and closed the update.
    if (loadFailed_) return QDialog::Rejected;
    return QDialog::exec();
}

void Calibration::onCmdOKClick() {
    Public& pub = ctx_.pub;
    const QString customer = pub.CustomerCode;
    {
        // The block destroys the revision dialog before the identity is written.
        Revision revision(ctx_, txtModifLevUpd, passwordGate_, this);
        showRevision(revision);
    }
    // On a first run Modify takes a customer code. The words of this update stay in the layout they were
    // read in; the code takes effect once the update is over.
    if (pub.CustomerCode != customer) {
        // The new code is held back and the old one restored, so this update keeps its layout.
        // takePendingCustomer applies the new code when the window closes.
        pendingCustomer_ = pub.CustomerCode;
        pub.CustomerCode = customer;
        ctx_.op.show(QStringLiteral("The customer code \"") + *pendingCustomer_ +
                         QStringLiteral("\" takes effect after this update."),
                     Icon::Information);
    }
    // A level not read from the pump is written only when one was typed in the revision dialog.
    const size_t level = size_t(F::ModifLev);
    if (!panel_.read[level]) {
        // Example: if Revision leaves the box equal to Window325Text, the level is not written and
        // the box goes back to the panel's update text.
        written_[level] = txtModifLevUpd->text() != pub.Window325Text;
        if (!written_[level]) txtModifLevUpd->setText(panel_.update[level]);
    }
    markDifferences();

    IdentityTexts identity;
    // Every box is collected; writeIdentity uses written_ to choose which fields it writes.
    for (int i = 0; i < kIdentityFieldCount; ++i)
        identity[size_t(i)] = updateBoxes[size_t(i)]->text();
    update_.writeIdentity(identity, written_);
    showChanges();
    // MarkedValueFailed 1 ends the run without a save and marks the calibration done.
    if (pub.MarkedValueFailed == 1) {
        pub.CalibrationDone = 1;
        finish(false);
        return;
    }

    const QString proposedName = QFileInfo(proposedPath_).fileName();
    if (ctx_.op.askYesNo(QStringLiteral("Save the file ") + proposedName +
                         QStringLiteral(" before programming?"))) {
        const auto chosen = ctx_.op.chooseSaveFile(kFilterParametersFile, proposedPath_);
        // No file chosen counts as abandoning the update.
        if (!chosen) {
            pub.CalibrationDone = 1;
            finish(false);
            return;
        }
        // An empty choice leaves the window open with OK still enabled; the identity has already
        // been written into update_, and a second OK writes it again.
        if (chosen->isEmpty()) return;
        QString error;
        // On this branch a failed save abandons the update, and ParameterFilePath is not changed
        // even on success.
        if (!update_.save(*chosen, &error)) {
            pub.CalibrationDone = 1;
            finish(false);
            return;
        }
        savedPath_ = *chosen;
        CmdClose->setEnabled(true);
        finish(true);
        return;
    }
    const QString path = update_.updateFilePath();
    QString error;
    // On failure the window stays open, so OK can be pressed again.
    if (!update_.save(path, &error)) {
        // Nothing is abandoned: the operator can answer Yes and choose another place.
        ctx_.op.show(CannotWriteText(path, error), Icon::Critical);
        return;
    }
    savedPath_ = path;
    // Only the update.txt branch points ParameterFilePath at the saved file.
    pub.ParameterFilePath = path;
    CmdClose->setEnabled(true);
    ctx_.op.show(UpdateProgrammedFromText(path), Icon::Information);
    finish(true);
}

void Calibration::onCmdCloseClick() {
    reject();
}

void Calibration::reject() {
    // Close, the window's close box and Escape all abandon the update.
    if (!finished_) ctx_.pub.CalibrationDone = 1;
    finished_ = true;
    scrollTimer_->stop();
    takePendingCustomer();
    QDialog::reject();
}

void Calibration::takePendingCustomer() {
    // Applied at most once, then cleared.
    if (pendingCustomer_) ctx_.pub.CustomerCode = *pendingCustomer_;
    pendingCustomer_.reset();
}

void Calibration::finish(bool saved) {
    finished_ = true;
    scrollTimer_->stop();
    takePendingCustomer();
    // accept() only after a successful save; every abandoned path uses the base reject so
    // CalibrationDone stays as the caller set it.
    if (saved)
        accept();
    else
        QDialog::reject();
}

} // namespace kor
