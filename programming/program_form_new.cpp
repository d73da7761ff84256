/*
 * The programming window: it builds the controller half and, for a splitter box, the HV half,
 * restores the listings and option ticks from the settings, and hands START to a ProgrammingRun
 * and the CRC button to a CrcVerification, both on the one line MSComm1. The form is the run's
 * view itself, and through the nested VerificationView the verification's view; two BarProgress
 * objects put each unit's progress, waits and failures on its own bar and caption. A recorder
 * writes one record per unit: on the monitor path a START leaves its record open until the CRC
 * pass or the unload. Three timers blink the result boxes and animate the wires.
 */
#include "program_form_new.h"

#include "programming_settings.h"

#include "drawn_line.h"
#include "drawn_shape.h"
#include "monitor_commands.h"
#include "monitor_form.h"
#include "operation_progress.h"
#include "progress_estimate.h"

#include "calibration/calibration_backup.h"
#include "calibration/identity_fit.h"
#include "core/context.h"
#include "core/customer_profile.h"
#include "core/line_memory.h"
#include "core/text_helpers.h"
#include "platform/app_folder.h"
#include "platform/clock.h"
#include "platform/serial_line.h"
#include "platform/stop_signals.h"
#include "reading/backup_choice.h"
#include "reading/calibration_backup.h"
#include "reading/reading_config.h"
#include "ui/pictures.h"
#include "ui/twips.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kor {

namespace {

// The profile pictures are drawn large; the window shows them as a banner.
constexpr int kPictureHeight = 60;

// Yellow marks RUN and an HV module still connecting, green a pass, red a failure.
const QColor kYellow(0xFF, 0xFF, 0x00);
const QColor kGreen(0x00, 0xFF, 0x00);
const QColor kRed(0xFF, 0x00, 0x00);

// The idle caption of every result label; showOutcome puts it back when an outcome returns to
// NotRun.
const QString kEsito = QStringLiteral("Esito");
const QString kSelectProgramListing = QStringLiteral("Select Program Listing");
const QString kSelectParameterListing = QStringLiteral("Select Parameter Listing");
const QString kTitleImportFromBackup = QStringLiteral("Import from backup");

// The profile a customer code stands for: NORDAX and ORVELANDA by their codes, the standard profile for
// "3030", empty and any other code.
QString customerProfileOf(const QString& code) {
    return code == kCustomerNordax || code == kCustomerOrvelanda ? code : kCustomerStandard;
}

// Returns the same widget, so creating, naming and assigning fit in one expression.
template <typename W> W* named(W* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}

// Widgets that come and go keep their room, so the window does not jump.
void keepRoomWhenHidden(QWidget* w) {
    QSizePolicy sp = w->sizePolicy();
    sp.setRetainSizeWhenHidden(true);
    w->setSizePolicy(sp);
}

QLabel* esito(const char* name) {
    auto* l = named(new QLabel(kEsito), name);
    l->setAlignment(Qt::AlignCenter);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setMinimumWidth(64);
    // Without an auto-filled background the Window colour that showOutcome sets would not be
    // painted behind the text.
    l->setAutoFillBackground(true);
    keepRoomWhenHidden(l);
    l->hide();
    return l;
}

QLabel* panel(const char* name) {
    auto* l = named(new QLabel, name);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setAlignment(Qt::AlignCenter);
    l->setMinimumHeight(22);
    return l;
}

QLineEdit* resultBox(const char* name) {
    // A result box shares its grid cell with its unit's progress bar and is shown in place of the
    // bar once the application runs (applicationRunning, restartTheController).
    auto* t = named(new QLineEdit(kApplicationRunningBox), name);
    t->setReadOnly(true);
    t->setAlignment(Qt::AlignCenter);
    t->setFocusPolicy(Qt::NoFocus);
    keepRoomWhenHidden(t);
    t->hide();
    return t;
}

// font() and palette() return copies: each is changed and set back; Base is the background of a
// line edit.
void setBoxLook(QLineEdit* box, bool bold, const QColor& background) {
    QFont f = box->font();
    f.setBold(bold);
    box->setFont(f);
    QPalette p = box->palette();
    p.setColor(QPalette::Base, background);
    box->setPalette(p);
}

// A listing's box and its "Select" button: the box takes the room, in a compact font so that a shortened
// path (53 characters) fits.
void pathRow(QGroupBox* frame, QLineEdit* box, QPushButton* select) {
    auto* h = new QHBoxLayout(frame);
    h->setContentsMargins(8, 4, 8, 6);
    QFont f = box->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    box->setFont(f);
    box->setReadOnly(true);
    // Narrow, but never narrower than its caption needs in the style at hand.
    select->setFixedWidth(qMax(64, select->minimumSizeHint().width()));
    select->setAutoDefault(false);
    h->addWidget(box, 1);
    h->addWidget(select);
}

QString checkValue(QCheckBox* box) {
    // The settings hold ticks as "1" or "0"; formLoad reads a tick back as set only when its
    // trimmed text is "1".
    return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
}

// A result label's caption and colour: "Esito" (hidden), "RUN", "PASS", "FAIL".
void showOutcome(QLabel* l, Outcome outcome) {
    QColor c;
    switch (outcome) {
    // NotRun hides the label without touching its palette; every shown outcome sets both
    // background and black text, so the previous colour never lingers.
    case Outcome::NotRun:
        l->setText(kEsito);
        l->hide();
        return;
    case Outcome::Running:
        l->setText(QStringLiteral("RUN"));
        c = kYellow;
        break;
    case Outcome::Pass:
        l->setText(QStringLiteral("PASS"));
        c = kGreen;
        break;
    case Outcome::Fail:
        l->setText(QStringLiteral("FAIL"));
        c = kRed;
        break;
    }
    QPalette p = l->palette();
    p.setColor(QPalette::Window, c);
    p.setColor(QPalette::WindowText, Qt::black);
    l->setPalette(p);
    l->show();
}

} // namespace

// PBarOperation / Operation, or the HV pair, as the routines' progress.
class ProgramFormNEW::BarProgress : public OperationProgress {
public:
    // One unit's progress: a bar with its caption label, with a ProgressEstimate that writes the
    // bar's text from the values it is given.
    BarProgress(QProgressBar* bar, QLabel* caption) : bar_(bar), caption_(caption) {}
    void setMaximum(int maximum) override {
        // A negative maximum is shown as 0; the estimate is started with the maximum as given.
        bar_->setMaximum(qMax(0, maximum));
        estimate_.start(maximum, Clock::seconds());
        bar_->setFormat(estimate_.barText());
        bar_->setTextVisible(true);
    }
    void setValue(int value) override {
        // A QProgressBar ignores a value outside its range; clamping makes a value past the
        // maximum show a full bar instead of leaving the old one.
        bar_->setValue(qBound(bar_->minimum(), value, bar_->maximum()));
        // The bar's own text: percent and, once the rate is known, the time the transfer still takes.
        estimate_.update(value, Clock::seconds());
        bar_->setFormat(estimate_.barText());
    }
    void setCaption(const QString& caption) override { caption_->setText(caption); }
    // A wait of the controller's: the caption names it with the time left, the bar counts it down; when
    // it is over (an empty name) the caption and the bar show again what they showed before it.
    void showWait(const QString& what, double secondsLeft, double secondsTotal) {
        // An empty name with no wait in progress does nothing, so repeated ends of a wait restore
        // only once.
        if (what.isEmpty()) {
            if (!waiting_) return;
            waiting_ = false;
            caption_->setText(saved_.caption);
            bar_->setMaximum(saved_.maximum);
            bar_->setValue(saved_.value);
            bar_->setFormat(saved_.format);
            bar_->setTextVisible(saved_.textVisible);
            return;
        }
        // Only the first call of a wait saves what is shown; later calls update the countdown
        // without overwriting the saved state.
        if (!waiting_) {
            saved_ = {caption_->text(), bar_->maximum(), bar_->value(), bar_->format(),
                      bar_->isTextVisible()};
            waiting_ = true;
        }
        const QString left = waitLeftText(secondsLeft);
        caption_->setText(what + QStringLiteral(": ") + left);
        // The bar counts in milliseconds: 5.0 s total with 3.2 s left gives a maximum of 5000, a
        // value of 1800 and the text "4 s left". The maximum is at least 1, since a range of zero
        // would turn the bar into a busy indicator.
        bar_->setMaximum(qMax(1, int(secondsTotal * 1000)));
        bar_->setValue(qBound(0, int((secondsTotal - secondsLeft) * 1000), bar_->maximum()));
        bar_->setFormat(left);
        bar_->setTextVisible(true);
    }
    // The operation ended without finishing: the caption says how, and the bar no longer shows a
    // transfer that has stopped.
    void ended(const QString& caption) {
        caption_->setText(caption);
        // Back to the minimum with its text hidden, the bar no longer shows the percentage or time
        // of the transfer that stopped.
        bar_->setValue(bar_->minimum());
        bar_->setTextVisible(false);
    }

private:
    struct Shown {
        QString caption;
        int maximum = 0;
        int value = 0;
        QString format;
        bool textVisible = false;
    };
    QProgressBar* bar_;
    QLabel* caption_;
    ProgressEstimate estimate_;
    // True from the first non-empty showWait to the empty one; saved_ means something only while
    // it is true.
    bool waiting_ = false;
    Shown saved_;
};

// What the parameter verification shows: PBarOperation / Operation, the log window's lists,
// EsitoEEpromProgramMonitor, and at the end the button "LOG" and the blinking "RESTART THE CONTROLLER".
class ProgramFormNEW::VerificationView : public CrcVerificationView {
public:
    // Forwards each call of the verification to the form's widgets.
    explicit VerificationView(ProgramFormNEW& f) : f_(f) {}
    OperationProgress& progress() override { return *f_.progress_; }
    // The CRC text cannot be edited while a pass uses it.
    void passStarted() override { f_.CRCParText->setEnabled(false); }
    // monitorForm() creates the log window on the first line, so the lists fill whether the window
    // has been opened or not.
    void listPar(const QString& line) override { f_.monitorForm()->ListPar->addItem(line); }
    void listParError(const QString& line) override { f_.monitorForm()->ListParError->addItem(line); }
    void verified(Outcome outcome) override { showOutcome(f_.EsitoEEpromProgramMonitor, outcome); }
    void restartTheController() override {
        // With the caption "LOG", onCRCCommandClick opens the log window instead of starting
        // another pass.
        f_.CRCCommand->setText(QStringLiteral("LOG"));
        f_.StartCommand->setEnabled(false);
        f_.TextOperation->setText(kRestartTheControllerBox);
        f_.PBarOperation->hide();
        f_.TextOperation->show();
        // Timer1 blinks TextOperation green when VerifyErrorCount is zero and red otherwise.
        f_.Timer1->start();
    }

private:
    ProgramFormNEW& f_;
};

ProgramFormNEW::ProgramFormNEW(Context& ctx, QWidget* parent)
    : QDialog(parent), ctx_(ctx),
      runOp_(ctx.op), runCtx_{ctx.pub,         ctx.settings,  runOp_,           ctx.appFolder,
                              ctx.lineFactory, ctx.arguments, ctx.portOverride, ctx.deviceOverride,
                              ctx.slot,        ctx.stop},
      MSComm1(ctx.newLine()), recorder_(ctx) {
    // A signal that ends the program (a shutdown, a closed session) stops the window's run at its next
    // exchange, as it stops kor-cli's: the run ends with its record before the window closes.
    if (!runCtx_.stop) {
        // The line gets the same stop, so it can end an exchange that is in progress.
        runCtx_.stop = &StopSignals::received();
        MSComm1->setStop(runCtx_.stop);
    }
    recorder_.watch(*MSComm1);
    setObjectName(QStringLiteral("ProgramFormNEW"));
    setWindowTitle(QStringLiteral("Program Device"));
    // The controls come first: both BarProgress objects take pointers to bars and captions they
    // create, and formLoad, last, needs run_.
    buildControls();
    progress_ = std::make_unique<BarProgress>(PBarOperation, Operation);
    progressHV_ = std::make_unique<BarProgress>(PBarOperationHV, OperationHV);
    // The form is the run's view; the reference binds this as a RunView.
    RunView& view = *this;
    run_ = std::make_unique<ProgrammingRun>(runCtx_, *MSComm1, view, FileParCtrl1);
    verificationView_ = std::make_unique<VerificationView>(*this);
    verification_ = std::make_unique<CrcVerification>(ctx_, *MSComm1, *verificationView_);
    formLoad();
}

ProgramFormNEW::~ProgramFormNEW() {
    // The timers are stopped first here too, whether or not formUnload ran.
    Timer1->stop();
    Timer2->stop();
    Timer3->stop();
}

// ---------------------------------------------------------------------------------------------- controls

void ProgramFormNEW::buildControls() {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    QWidget* left = buildControllerHalf();
    QWidget* right = buildHvHalf();
    outer->addWidget(left);
    outer->addWidget(right);

    // The timers are created idle: Timer1 starts in applicationRunning and restartTheController,
    // Timer2 in hvAnimationStarted, Timer3 in hvLinkChanged.
    Timer1 = named(new QTimer(this), "Timer1");
    Timer1->setInterval(kTimer1Ms);
    connect(Timer1, &QTimer::timeout, this, &ProgramFormNEW::onTimer1Tick);
    Timer2 = named(new QTimer(this), "Timer2");
    Timer2->setInterval(kTimer2Ms);
    connect(Timer2, &QTimer::timeout, this, &ProgramFormNEW::onTimer2Tick);
    Timer3 = named(new QTimer(this), "Timer3");
    Timer3->setInterval(kTimer3Ms);
    connect(Timer3, &QTimer::timeout, this, &ProgramFormNEW::onTimer3Tick);

    // toggled fires on every change of the tick, by a click or by setCheck, so these handlers also
    // run while formLoad restores the ticks.
    connect(CheckFlash, &QCheckBox::toggled, this, &ProgramFormNEW::onCheckFlashClick);
    connect(CheckEeprom, &QCheckBox::toggled, this, &ProgramFormNEW::onCheckEepromClick);
    connect(CheckRunAppl, &QCheckBox::toggled, this, &ProgramFormNEW::onCheckRunApplClick);
    connect(CheckFlashHV, &QCheckBox::toggled, this, &ProgramFormNEW::onCheckFlashHVClick);
    connect(CheckRunHV, &QCheckBox::toggled, this, &ProgramFormNEW::onCheckRunHVClick);
    connect(CmdProgFile, &QPushButton::clicked, this, &ProgramFormNEW::onCmdProgFileClick);
    connect(CmdParFile, &QPushButton::clicked, this, &ProgramFormNEW::onCmdParFileClick);
    connect(CmdProgHV, &QPushButton::clicked, this, &ProgramFormNEW::onCmdProgHVClick);
    connect(CmdImportBackup, &QPushButton::clicked, this, &ProgramFormNEW::onCmdImportBackupClick);
    connect(CmdSaveRecipe, &QPushButton::clicked, this, &ProgramFormNEW::onCmdSaveRecipeClick);
    connect(ExitCommand, &QPushButton::clicked, this, &ProgramFormNEW::onExitCommandClick);
    connect(StartCommand, &QPushButton::clicked, this, &ProgramFormNEW::onStartCommandClick);
    connect(CRCCommand, &QPushButton::clicked, this, &ProgramFormNEW::onCRCCommandClick);
    // eventFilter limits what VE accepts.
    VEText->installEventFilter(this);
}

QWidget* ProgramFormNEW::buildControllerHalf() {
    auto* half = named(new QWidget, "ControllerHalf");
    // A fixed width, converted from twips.
    half->setFixedWidth(twipsToPixels(kWidthControllerTwips));
    auto* v = new QVBoxLayout(half);
    v->setContentsMargins(10, 8, 10, 10);
    v->setSpacing(6);

    // Customer logos: the standard picture, or the customer's own.
    auto* logos = new QGridLayout;
    Image1 = named(new QLabel, "Image1");
    Image1->setPixmap(StandardPicture().scaledToHeight(kPictureHeight, Qt::SmoothTransformation));
    Image2 = named(new QLabel, "Image2");
    Image2->setPixmap(CustomerPicture().scaledToHeight(kPictureHeight, Qt::SmoothTransformation));
    // Both pictures share cell (0,0) and overlap; keeping their room lets either be hidden without
    // the banner collapsing.
    for (QLabel* img : {Image1, Image2}) {
        img->setAlignment(Qt::AlignCenter);
        img->setFixedHeight(kPictureHeight);
        keepRoomWhenHidden(img);
        logos->addWidget(img, 0, 0);
    }
    v->addLayout(logos);

    SSFrame1 = named(new QGroupBox(QStringLiteral("Program File")), "SSFrame1");
    ProgTxt = named(new QLineEdit, "ProgTxt");
    CmdProgFile = named(new QPushButton(QStringLiteral("Select")), "CmdProgFile");
    pathRow(SSFrame1, ProgTxt, CmdProgFile);
    v->addWidget(SSFrame1);

    SSFrame2 = named(new QGroupBox(QStringLiteral("Parameters File")), "SSFrame2");
    ParTxt = named(new QLineEdit, "ParTxt");
    CmdParFile = named(new QPushButton(QStringLiteral("Select")), "CmdParFile");
    pathRow(SSFrame2, ParTxt, CmdParFile);
    v->addWidget(SSFrame2);
    CmdImportBackup = named(new QPushButton(QStringLiteral("Import from backup…")), "CmdImportBackup");
    CmdSaveRecipe = named(new QPushButton(QStringLiteral("Save as recipe…")), "CmdSaveRecipe");
    CmdSaveRecipe->setToolTip(QStringLiteral("Save the listings and operations as they are set here as an "
                                             "approved recipe"));
    // Disabled until setSaveAsRecipe gives a hook.
    CmdSaveRecipe->setEnabled(false);
    {
        auto* row = new QHBoxLayout;
        // Without auto-default, Enter in a box does not press these buttons.
        for (QPushButton* b : {CmdSaveRecipe, CmdImportBackup})
            b->setAutoDefault(false);
        row->addWidget(CmdSaveRecipe);
        row->addStretch(1);
        row->addWidget(CmdImportBackup);
        v->addLayout(row);
    }

    SSFrame3 = named(new QGroupBox(QStringLiteral("Operations")), "SSFrame3");
    {
        auto* g = new QGridLayout(SSFrame3);
        g->setHorizontalSpacing(8);
        g->setColumnStretch(1, 1);
        CheckFlash = named(new QCheckBox, "CheckFlash");
        FELabel = named(new QLabel(QStringLiteral("FLASH Erase")), "FELabel");
        FPLabel = named(new QLabel(QStringLiteral("FLASH Program")), "FPLabel");
        EsitoFlashErase = esito("EsitoFlashErase");
        EsitoFlashProgram = esito("EsitoFlashProgram");
        CheckEeprom = named(new QCheckBox, "CheckEeprom");
        EELabel = named(new QLabel(QStringLiteral("EEPROM Erase")), "EELabel");
        EPLabel = named(new QLabel(QStringLiteral("EEPROM Program")), "EPLabel");
        EPMMLabel = named(new QLabel(QStringLiteral("EEPROM Program through MONITOR MODE")), "EPMMLabel");
        EsitoEEpromErase = esito("EsitoEEpromErase");
        EsitoEEpromProgram = esito("EsitoEEpromProgram");
        EsitoEEpromProgramMonitor = esito("EsitoEEpromProgramMonitor");
        for (QWidget* w : {static_cast<QWidget*>(EELabel), static_cast<QWidget*>(EPLabel),
                           static_cast<QWidget*>(EPMMLabel)})
            keepRoomWhenHidden(w);
        // Hidden on the bootloader path; formLoad shows it and hides the erase and program lines
        // when the bootloader lacks the EEPROM commands.
        EPMMLabel->hide();

        g->addWidget(CheckFlash, 0, 0);
        g->addWidget(FELabel, 0, 1);
        g->addWidget(EsitoFlashErase, 0, 2);
        g->addWidget(FPLabel, 1, 1);
        g->addWidget(EsitoFlashProgram, 1, 2);
        g->addWidget(CheckEeprom, 2, 0);
        // The monitor path shows its one line where the bootloader path shows the erase.
        g->addWidget(EELabel, 2, 1);
        g->addWidget(EPMMLabel, 2, 1);
        g->addWidget(EsitoEEpromErase, 2, 2);
        // The monitor result shares the erase result's cell; both start hidden and showOutcome
        // shows only the label whose step runs.
        g->addWidget(EsitoEEpromProgramMonitor, 2, 2);
        g->addWidget(EPLabel, 3, 1);
        g->addWidget(EsitoEEpromProgram, 3, 2);

        auto* values = new QHBoxLayout;
        values->setSpacing(6);
        VREF = named(new QLabel(QStringLiteral("VREF")), "VREF");
        VREFText = named(new QLineEdit, "VREFText");
        VREFText->setToolTip(QStringLiteral("VREF Value"));
        VE = named(new QLabel(QStringLiteral("VE")), "VE");
        VEText = named(new QLineEdit, "VEText");
        VEText->setToolTip(QStringLiteral("VE Value"));
        for (QLineEdit* t : {VREFText, VEText})
            t->setFixedWidth(90);
        for (QWidget* w : {static_cast<QWidget*>(VREF), static_cast<QWidget*>(VREFText),
                           static_cast<QWidget*>(VE), static_cast<QWidget*>(VEText)})
            keepRoomWhenHidden(w);
        values->addWidget(VREF);
        values->addWidget(VREFText);
        values->addSpacing(16);
        values->addWidget(VE);
        values->addWidget(VEText);
        values->addStretch(1);
        g->addLayout(values, 4, 0, 1, 3);

        auto* crc = new QHBoxLayout;
        CRCParLabel = named(new QLabel(QStringLiteral("CRC PARAMETER ")), "CRCParLabel");
        CRCParText = named(new QLineEdit, "CRCParText");
        CRCParText->setFixedWidth(90);
        CRCCommand = named(new QPushButton(QStringLiteral("OK")), "CRCCommand");
        // The CRC row stays hidden until monitorReady shows it.
        for (QWidget* w : {static_cast<QWidget*>(CRCParLabel), static_cast<QWidget*>(CRCParText),
                           static_cast<QWidget*>(CRCCommand)}) {
            keepRoomWhenHidden(w);
            w->hide();
        }
        crc->addWidget(CRCParLabel);
        crc->addWidget(CRCParText);
        crc->addWidget(CRCCommand);
        crc->addStretch(1);
        g->addLayout(crc, 5, 0, 1, 3);

        CheckRunAppl = named(new QCheckBox(QStringLiteral("RUN Application after program")), "CheckRunAppl");
        CheckRunAppl->setToolTip(QStringLiteral("Check to run the Application"));
        keepRoomWhenHidden(CheckRunAppl);
        g->addWidget(CheckRunAppl, 6, 0, 1, 3);
    }
    v->addWidget(SSFrame3);

    Operation = named(new QLabel(kCaptionIdle), "Operation");
    v->addWidget(Operation);
    {
        auto* g = new QGridLayout;
        PBarOperation = named(new QProgressBar, "PBarOperation");
        PBarOperation->setRange(0, 100);
        PBarOperation->setValue(0);
        PBarOperation->setTextVisible(false);
        keepRoomWhenHidden(PBarOperation);
        TextOperation = resultBox("TextOperation");
        // The bar and the result box share one cell; one is shown at a time.
        g->addWidget(PBarOperation, 0, 0);
        g->addWidget(TextOperation, 0, 0);
        v->addLayout(g);
    }
    ComPort = panel("ComPort");
    v->addWidget(ComPort);
    LabelCounts = named(new QLabel, "LabelCounts");
    LabelCounts->setAlignment(Qt::AlignCenter);
    v->addWidget(LabelCounts);
    v->addStretch(1);

    auto* buttons = new QHBoxLayout;
    StartCommand = named(new QPushButton(QStringLiteral("START")), "StartCommand");
    ExitCommand = named(new QPushButton(QStringLiteral("EXIT")), "ExitCommand");
    for (QPushButton* b : {StartCommand, ExitCommand}) {
        b->setMinimumHeight(36);
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    v->addLayout(buttons);
    return half;
}

QWidget* ProgramFormNEW::buildHvHalf() {
    Frame2 = named(new QGroupBox(QStringLiteral("Splitter Box - HV Module")), "Frame2");
    // The HV half takes what the splitter-box width leaves beside the controller half, less 10
    // pixels; formLoad fixes the window to that width.
    Frame2->setFixedWidth(twipsToPixels(kWidthSplitterBoxTwips) - twipsToPixels(kWidthControllerTwips) - 10);
    auto* v = new QVBoxLayout(Frame2);
    v->setSpacing(6);

    FrameProgHV = named(new QGroupBox(QStringLiteral("Program File")), "FrameProgHV");
    ProgTxtHV = named(new QLineEdit, "ProgTxtHV");
    CmdProgHV = named(new QPushButton(QStringLiteral("Select")), "CmdProgHV");
    pathRow(FrameProgHV, ProgTxtHV, CmdProgHV);
    v->addWidget(FrameProgHV);

    {
        auto* ops = named(new QGroupBox(QStringLiteral("Operations")), "FrameOperationsHV");
        auto* g = new QGridLayout(ops);
        g->setHorizontalSpacing(8);
        g->setColumnStretch(1, 1);
        CheckFlashHV = named(new QCheckBox, "CheckFlashHV");
        Label2 = named(new QLabel(QStringLiteral("FLASH Erase")), "Label2");
        Label1 = named(new QLabel(QStringLiteral("FLASH Program")), "Label1");
        EsitoFlashEraseHV = esito("EsitoFlashEraseHV");
        EsitoFlashProgramHV = esito("EsitoFlashProgramHV");
        CheckRunHV = named(new QCheckBox(QStringLiteral("RUN Application after program")), "CheckRunHV");
        keepRoomWhenHidden(CheckRunHV);
        g->addWidget(CheckFlashHV, 0, 0);
        g->addWidget(Label2, 0, 1);
        g->addWidget(EsitoFlashEraseHV, 0, 2);
        g->addWidget(Label1, 1, 1);
        g->addWidget(EsitoFlashProgramHV, 1, 2);
        g->addWidget(CheckRunHV, 2, 0, 1, 3);
        v->addWidget(ops);
    }

    OperationHV = named(new QLabel(kCaptionIdle), "OperationHV");
    v->addWidget(OperationHV);
    {
        auto* g = new QGridLayout;
        PBarOperationHV = named(new QProgressBar, "PBarOperationHV");
        PBarOperationHV->setRange(0, 100);
        PBarOperationHV->setValue(0);
        PBarOperationHV->setTextVisible(false);
        keepRoomWhenHidden(PBarOperationHV);
        TextOperationHV = resultBox("TextOperationHV");
        g->addWidget(PBarOperationHV, 0, 0);
        g->addWidget(TextOperationHV, 0, 0);
        v->addLayout(g);
    }

    Frame4 = named(new QGroupBox(QStringLiteral("Port")), "Frame4");
    {
        auto* h = new QHBoxLayout(Frame4);
        ComPortHV = panel("ComPortHV");
        h->addWidget(ComPortHV);
    }
    v->addWidget(Frame4);

    // The picture of the splitter box and the module, joined by two wires of four segments each.
    Frame3 = named(new QGroupBox(QStringLiteral("Splitter Box")), "Frame3");
    {
        auto* h = new QHBoxLayout(Frame3);
        auto* canvas = named(new QWidget, "SplitterBoxPicture");
        constexpr int kW = 340, kH = 104;
        constexpr int kShapeW = 80, kShapeH = 60, kTop = 6;
        // kWireFrom is 90 and kWireTo is 250, so each of the four segments is 40 pixels long.
        constexpr int kWireFrom = 10 + kShapeW, kWireTo = kW - 10 - kShapeW;
        constexpr int kSegment = (kWireTo - kWireFrom) / 4;
        canvas->setFixedSize(kW, kH);
        Shape1 = named(new DrawnShape(canvas), "Shape1");
        Shape1->setGeometry(10, kTop, kShapeW, kShapeH);
        Shape1->setFill(DrawnShape::Fill::DiagonalUp);
        Shape2 = named(new DrawnShape(canvas), "Shape2");
        Shape2->setGeometry(kWireTo, kTop, kShapeW, kShapeH);
        Shape2->setFill(DrawnShape::Fill::DiagonalDown);
        // Pointers to the members, so the loop can fill them.
        DrawnLine** lines[8] = {&Line0, &Line1, &Line2, &Line3, &Line4, &Line5, &Line6, &Line7};
        for (int i = 0; i < 8; ++i) {
            auto* l = new DrawnLine(canvas);
            l->setObjectName(QStringLiteral("Line%1").arg(i));
            const int segment = i % 4;
            const int y = kTop + (i < 4 ? kShapeH / 3 : 2 * kShapeH / 3) - 2;
            l->setGeometry(kWireFrom + segment * kSegment, y, kSegment, 4);
            l->hide();
            *lines[i] = l;
        }
        Label3 = named(new QLabel(QStringLiteral("Module"), canvas), "Label3");
        Label3->setGeometry(10, kTop + kShapeH + 6, kShapeW, 24);
        Label3->setAlignment(Qt::AlignCenter);
        Label4 = named(new QLabel(QStringLiteral("Module"), canvas), "Label4");
        Label4->setGeometry(kWireTo, kTop + kShapeH + 6, kShapeW, 24);
        Label4->setAlignment(Qt::AlignCenter);
        h->addWidget(canvas, 0, Qt::AlignCenter);
    }
    v->addWidget(Frame3);
    v->addStretch(1);
    return Frame2;
}

std::array<DrawnLine*, 8> ProgramFormNEW::connectionLines() const {
    // Upper wire left to right, then lower wire; onTimer2Tick relies on this order.
    return {Line0, Line1, Line2, Line3, Line4, Line5, Line6, Line7};
}

QLabel* ProgramFormNEW::esitoLabel(ResultLabel label) const {
    // Maps each result to its label, for showOutcome.
    switch (label) {
    case ResultLabel::FlashErase:
        return EsitoFlashErase;
    case ResultLabel::FlashProgram:
        return EsitoFlashProgram;
    case ResultLabel::EepromErase:
        return EsitoEEpromErase;
    case ResultLabel::EepromProgram:
        return EsitoEEpromProgram;
    case ResultLabel::FlashEraseHV:
        return EsitoFlashEraseHV;
    case ResultLabel::FlashProgramHV:
        return EsitoFlashProgramHV;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------- helpers

QString ProgramFormNEW::shortenedPath(const QString& path) {
    // The end of the path stays visible: "..." followed by the last kShownPathLength characters.
    if (path.size() <= kShownPathLength) return path;
    return QStringLiteral("...") + path.right(kShownPathLength);
}

QString ProgramFormNEW::comPortCaption(const QString& portNumberText, const QString& portSettings,
                                       qint16 address) {
    // At least two digits, as the address is printed on the splitter box.
    const QString digits = QStringLiteral("%1").arg(qAbs(int(address)), 2, 10, QLatin1Char('0'));
    const QString addr = address < 0 ? QLatin1Char('-') + digits : digits;
    return QStringLiteral("Com") + portNumberText + QStringLiteral("  (") + portSettings +
           QStringLiteral(") - 485 Address (") + addr + QStringLiteral(")");
}

QString ProgramFormNEW::setting(const QString& key, const QString& fallback) const {
    // Every setting of the window is kept under kAppKORupgrader.
    return ctx_.settings.get(kAppKORupgrader, key, fallback);
}

void ProgramFormNEW::setSetting(const QString& key, const QString& value) {
    ctx_.settings.set(kAppKORupgrader, key, value);
}

void ProgramFormNEW::showPath(QLineEdit* box, const QString& path) {
    // The tooltip keeps the whole path when the box shows a shortened one.
    box->setText(shortenedPath(path));
    box->setToolTip(path);
    // When the box is too narrow, the file's name is what the operator must see.
    box->setCursorPosition(int(box->text().size()));
}

void ProgramFormNEW::setCheck(QCheckBox* box, bool ticked) {
    // toggled() fires only on a change: the click handler runs exactly when the value changes.
    box->setChecked(ticked);
}

void ProgramFormNEW::saveCheck(const QString& key, QCheckBox* box) {
    setSetting(key, checkValue(box));
}

// ---------------------------------------------------------------------------------------------- load /
// unload

void ProgramFormNEW::formLoad() {
    ShowProfilePicture(Image1, Image2, ctx_.pub);

    // A fresh window: no count, no operation started, and START disabled until an option handler
    // enables it.
    ctx_.pub.ProgressCount = 0;
    run_->OperationStarted = false;
    StartCommand->setEnabled(false);

    const bool splitterBox = ctx_.pub.DeviceType == kDeviceSplitterBox;
    if (splitterBox) {
        setFixedWidth(twipsToPixels(kWidthSplitterBoxTwips));
        Frame2->setEnabled(true);
        Frame2->show();
        // The HV listing is read only for a splitter box.
        ctx_.pub.ProgramHVFilePath = setting(kKeyProgramHV).trimmed();
    } else {
        // The HV half lies outside the window.
        setFixedWidth(twipsToPixels(kWidthControllerTwips));
        Frame2->setEnabled(false);
        Frame2->hide();
    }

    // A bootloader without the EEPROM commands means the monitor path: its single line replaces
    // erase and program, and VREF and VE are not used.
    if (!ctx_.pub.BootOffersEeprom) {
        SSFrame2->setEnabled(true);
        CheckEeprom->setEnabled(true);
        EPMMLabel->show();
        for (QWidget* w :
             {static_cast<QWidget*>(EELabel), static_cast<QWidget*>(EPLabel), static_cast<QWidget*>(VREF),
              static_cast<QWidget*>(VREFText), static_cast<QWidget*>(VE), static_cast<QWidget*>(VEText)})
            w->hide();
    }

    ctx_.pub.PortNumberText = ctx_.portText();
    ctx_.pub.ProgramFilePath = setting(kKeyProgram).trimmed();
    ctx_.pub.ParameterFilePath = setting(kKeyParameter).trimmed();

    // The port caption comes from the shared state, using the port text just set.
    ComPort->setText(comPortCaption(ctx_.pub.PortNumberText, ctx_.pub.PortSettings, ctx_.pub.SerialAddress));
    showCounts();

    showPath(ProgTxt, ctx_.pub.ProgramFilePath);
    showPath(ParTxt, ctx_.pub.ParameterFilePath);
    if (splitterBox) showPath(ProgTxtHV, ctx_.pub.ProgramHVFilePath);

    // The height is fixed once everything is laid out; widgets that keep their room when hidden
    // count in the size hint.
    setFixedHeight(sizeHint().height());

    auto ticked = [&](const QString& key) {
        // A missing key reads as "0"; only "1", trimmed, is a tick.
        return setting(key, QStringLiteral("0")).trimmed() == QLatin1String("1");
    };
    // The paths are shown before the boxes are ticked, because each handler checks its box's text;
    // a saved tick whose listing box is empty makes its handler ask for the listing during the
    // load.
    setCheck(CheckEeprom, ticked(kKeyCEEP));
    setCheck(CheckFlash, ticked(kKeyCFEP));
    setCheck(CheckRunAppl, ticked(kKeyCRAppl));
    if (splitterBox) {
        setCheck(CheckFlashHV, ticked(kKeyCFEPHV));
        setCheck(CheckRunHV, ticked(kKeyCRApplHV));
    }
}

void ProgramFormNEW::formUnload() {
    // Runs once, however many of done and closeEvent reach it.
    if (unloaded_) return;
    unloaded_ = true;
    // An open monitor-path record is written first, then the timers stop and the run leaves the
    // controller running.
    recordUnfinishedRun();
    Timer1->stop();
    Timer2->stop();
    Timer3->stop();
    run_->leaveControllerRunning();
}

bool ProgramFormNEW::lineBusy() const {
    // Either one owns MSComm1 until it returns.
    return run_->isRunning() || verification_->isRunning();
}

void ProgramFormNEW::done(int result) {
    // The run (or the verification) owns the line until it returns; the window stays until then.
    if (lineBusy()) return;
    formUnload();
    QDialog::done(result);
}

void ProgramFormNEW::closeEvent(QCloseEvent* event) {
    if (lineBusy()) {
        // Ignoring the event keeps the window open while the line is busy.
        event->ignore();
        return;
    }
    formUnload();
    QDialog::closeEvent(event);
}

// ---------------------------------------------------------------------------------------------- check boxes

void ProgramFormNEW::onCheckFlashClick() {
    // Without a listing the tick stays, but START is not enabled and the tick is not saved; the
    // chooser opens instead.
    if (ProgTxt->text().isEmpty()) {
        ctx_.op.message(kSelectProgramListing, kTitleWarning, Icon::Exclamation, Buttons::Ok);
        onCmdProgFileClick();
        return;
    }
    StartCommand->setEnabled(true);
    saveCheck(kKeyCFEP, CheckFlash);
}

void ProgramFormNEW::loadParameterSet() {
    // A listing that fails to load is reported and leaves VREF and VE as they were; otherwise each
    // is replaced only when the listing holds it.
    try {
        FileParCtrl1.load(ctx_.pub.ParameterFilePath);
    } catch (const FileParError& e) {
        ctx_.op.message(e.message(), kTitleWarning, Icon::Critical, Buttons::Ok);
        return;
    }
    if (const auto v = FileParCtrl1.value(QStringLiteral("VREF"))) VREFText->setText(*v);
    if (const auto v = FileParCtrl1.value(QStringLiteral("VE"))) VEText->setText(*v);
}

void ProgramFormNEW::onCheckEepromClick() {
    if (ParTxt->text().isEmpty()) {
        ctx_.op.message(kSelectParameterListing, kTitleWarning, Icon::Exclamation, Buttons::Ok);
        onCmdParFileClick();
        return;
    }
    // Bootloader path, ticked: 5000 and 500 are shown first, then the listing's own values replace
    // them.
    if (ctx_.pub.BootOffersEeprom && CheckEeprom->isChecked()) {
        StartCommand->setEnabled(true);
        CRCParLabel->hide();
        CRCParText->hide();
        VREFText->setText(QStringLiteral("5000"));
        VEText->setText(QStringLiteral("500"));
        for (QWidget* w : {static_cast<QWidget*>(VREF), static_cast<QWidget*>(VREFText),
                           static_cast<QWidget*>(VE), static_cast<QWidget*>(VEText)})
            w->show();
        loadParameterSet();
    } else {
        // Every other case (the monitor path, or the bootloader path unticked) hides the VREF, VE
        // and CRC rows.
        for (QWidget* w :
             {static_cast<QWidget*>(VREF), static_cast<QWidget*>(VREFText), static_cast<QWidget*>(VE),
              static_cast<QWidget*>(VEText), static_cast<QWidget*>(CRCParLabel),
              static_cast<QWidget*>(CRCParText), static_cast<QWidget*>(CRCCommand)})
            w->hide();
        if (CheckEeprom->isChecked()) {
            // The monitor path needs the application running.
            setCheck(CheckRunAppl, true);
            // Hidden, so the application start cannot be unticked while the monitor path needs it.
            CheckRunAppl->hide();
        } else {
            CheckRunAppl->show();
        }
    }
    saveCheck(kKeyCEEP, CheckEeprom);
}

void ProgramFormNEW::onCheckRunApplClick() {
    // Unticking enables START as well.
    StartCommand->setEnabled(true);
    saveCheck(kKeyCRAppl, CheckRunAppl);
}

void ProgramFormNEW::onCheckFlashHVClick() {
    if (ProgTxtHV->text().isEmpty()) {
        ctx_.op.message(kSelectProgramListing, kTitleWarning, Icon::Exclamation, Buttons::Ok);
        onCmdProgHVClick();
        return;
    }
    StartCommand->setEnabled(true);
    // The HV module is handled inside the controller's application start.
    setCheck(CheckRunAppl, true);
    CheckRunAppl->setEnabled(!CheckFlashHV->isChecked());
    saveCheck(kKeyCFEPHV, CheckFlashHV);
}

void ProgramFormNEW::onCheckRunHVClick() {
    // Ticking or unticking the HV run ticks the controller's run; it stays locked only while the
    // HV run is ticked.
    setCheck(CheckRunAppl, true);
    CheckRunAppl->setEnabled(!CheckRunHV->isChecked());
    StartCommand->setEnabled(true);
    saveCheck(kKeyCRApplHV, CheckRunHV);
}

// ---------------------------------------------------------------------------------------------- file
// choosers

bool ProgramFormNEW::chooseListing(QLineEdit* box, const QString& filter, const QString& key,
                                   QString& programWidePath) {
    // The box may show a shortened path: the dialog starts from the whole one.
    const QString initial = programWidePath.isEmpty() ? box->text() : programWidePath;
    const auto chosen = ctx_.op.chooseOpenFile(filter, initial);
    // A cancelled or empty choice changes nothing.
    if (!chosen || chosen->isEmpty()) return false;
    box->setText(*chosen);
    // The path is saved, then read back trimmed into the shared field, so the field holds what the
    // next formLoad will read.
    setSetting(key, *chosen);
    programWidePath = setting(key).trimmed();
    showPath(box, programWidePath);
    return true;
}

void ProgramFormNEW::onCmdProgFileClick() {
    if (!chooseListing(ProgTxt, kFilterProgram, kKeyProgram, ctx_.pub.ProgramFilePath)) return;
    // START is enabled only when the FLASH option is ticked already.
    if (!ProgTxt->text().isEmpty() && CheckFlash->isChecked()) StartCommand->setEnabled(true);
}

void ProgramFormNEW::onCmdImportBackupClick() {
    // Refused only while the run holds the line.
    if (run_->isRunning()) return;
    // In the backup folder, at the backup of this line's failed update when there is one; never at
    // another file of the folder, which may be another pump's.
    const QString line = ctx_.lineName();
    const auto path = ctx_.op.chooseOpenFile(
        kFilterCalibrationBackup,
        BackupToPreselect(DefaultBackupFolder(ctx_.settings), RememberedBackup(ctx_.settings, line)));
    if (!path || path->isEmpty()) return;
    QString error;
    // An unreadable backup is reported and nothing is loaded.
    const auto backup = ReadCalibrationBackup(*path, &error);
    if (!backup) {
        ctx_.op.show(error, Icon::Critical);
        return;
    }
    // A backup belongs to the pump whose serial number it holds, whatever its file's name. When this
    // sequence read the pump, a backup of another serial number is used only when the operator says so.
    // When it did not (an erased controller gives no serial number), nothing shows whose the backup is:
    // every restore is asked, naming the backup's serial number and the one read last on this line.
    const QString inside = BackupSerialNumber(*backup);
    if (ctx_.pub.CalibrationBackupPath.isEmpty()) {
        if (!ctx_.op.askYesNo(RestoreQuestion(line, *path, inside, LastSerialRead(ctx_.settings, line)),
                              kTitleRestoreBackup, Icon::Question))
            return;
    } else if (const QString known = ctx_.pub.CalibrationBackupSerial;
               inside != known &&
               !ctx_.op.askYesNo(
                   (inside.isEmpty()
                        ? QStringLiteral("The backup %1 holds no serial number; ").arg(*path)
                        : QStringLiteral("The backup %1 holds the calibration of the pump with the serial "
                                         "number \"%2\"; ")
                              .arg(*path, PrintableText(inside))) +
                       QStringLiteral("the pump read last at this station has the serial number \"%1\".")
                           .arg(PrintableText(known)) +
                       QStringLiteral("\r\n") + QStringLiteral("Use it for this pump anyway?"),
                   kTitleImportFromBackup, Icon::Question)) {
        return;
    }
    // A backup read for another customer profile than this station's carries another identity layout: it
    // is used only when the operator says so ("3030", empty and any other code are the standard profile).
    const QString station = ctx_.settings.get(kAppKORRireveze, QStringLiteral("Customer"));
    // A "3030" backup at a station with an empty code is the standard profile on both sides and
    // asks nothing; a NORDAX backup at a standard station asks.
    if (customerProfileOf(backup->customer) != customerProfileOf(station) &&
        !ctx_.op.askYesNo(
            QStringLiteral("The backup %1 was read for customer \"%2\"; this station's profile is "
                           "\"%3\".")
                    .arg(*path, backup->customer, station) +
                QStringLiteral("\r\n") + QStringLiteral("Use it for this pump anyway?"),
            kTitleImportFromBackup, Icon::Question))
        return;
    // The identity words are found by the header keys of the backup's device.
    Public loaded = ctx_.pub;
    ApplyCalibrationBackup(*backup, loaded);
    error = LoadHeaderLines(findAppFile(ctx_.appFolder, kConfigFileName), loaded.CustomerCode,
                            loaded.DeviceType, loaded);
    if (!error.isEmpty()) {
        ctx_.op.show(error, Icon::Critical);
        return;
    }
    // Only a complete load replaces the shared state, with the backup's path noted.
    ctx_.pub = loaded;
    ctx_.pub.RestoredBackupPath = *path;
    // START refuses a backup whose calibration or identity has no place in the listing it would program,
    // in one message, before the import is offered (the listing may still be chosen after the backup).
    run_->setImportCheck([this, backupPath = *path] {
        const QString listing = ctx_.pub.ParameterFilePath;
        const QString misfit = IdentityMisfitOfFile(ctx_.pub, listing);
        return misfit.isEmpty() ? QString() : BackupMisfitText(backupPath, listing, misfit);
    });
    ctx_.op.show(QStringLiteral("Calibration backup loaded:") + QStringLiteral("\r\n") + *path,
                 Icon::Information);
}

void ProgramFormNEW::onCmdParFileClick() {
    if (!chooseListing(ParTxt, kFilterParameter, kKeyParameter, ctx_.pub.ParameterFilePath)) return;
    // Only when the EEPROM option is ticked already.
    if (!ParTxt->text().isEmpty() && CheckEeprom->isChecked()) {
        StartCommand->setEnabled(true);
        // Untick and tick again: the click handler loads the new listing.
        setCheck(CheckEeprom, false);
        setCheck(CheckEeprom, true);
    }
}

void ProgramFormNEW::onCmdProgHVClick() {
    if (!chooseListing(ProgTxtHV, kFilterProgramHV, kKeyProgramHV, ctx_.pub.ProgramHVFilePath)) return;
    if (!ProgTxtHV->text().isEmpty() && CheckFlashHV->isChecked()) {
        StartCommand->setEnabled(true);
        setCheck(CheckRunAppl, true);
        CheckRunAppl->setEnabled(false);
        // The HV run option appears once an HV listing is chosen with its FLASH ticked.
        CheckRunHV->show();
    }
}

// ---------------------------------------------------------------------------------------------- buttons

void ProgramFormNEW::onExitCommandClick() {
    // The customer code goes back to the station's setting, whatever a backup import put there.
    ctx_.pub.CustomerCode = ctx_.settings.get(kAppKORRireveze, QStringLiteral("Customer"));
    done(QDialog::Accepted);
}

void ProgramFormNEW::setCalibrationImport(ProgrammingRun::CalibrationImport hook) {
    run_->setCalibrationImport(std::move(hook));
}

void ProgramFormNEW::setSaveAsRecipe(std::function<void()> hook) {
    saveAsRecipe_ = std::move(hook);
    // Enabled only with a hook and a free line; runEnded enables it again.
    CmdSaveRecipe->setEnabled(bool(saveAsRecipe_) && !lineBusy());
}

void ProgramFormNEW::onCmdSaveRecipeClick() {
    // A press without a hook or while the line is busy does nothing.
    if (lineBusy() || !saveAsRecipe_) return;
    saveAsRecipe_();
}

void ProgramFormNEW::onStartCommandClick() {
    // The CRC button's pass has the line (an option box clicked meanwhile enables START again).
    if (lineBusy()) return;
    RunOptions o;
    o.CheckFlash = CheckFlash->isChecked();
    o.CheckEeprom = CheckEeprom->isChecked();
    o.CheckRunAppl = CheckRunAppl->isChecked();
    o.CheckFlashHV = CheckFlashHV->isChecked();
    o.CheckRunHV = CheckRunHV->isChecked();
    // The run learns whether the EEPROM box was enabled, not only whether it was ticked.
    o.CheckEepromEnabled = CheckEeprom->isEnabled();
    o.VREFText = VREFText->text();
    o.VEText = VEText->text();
    // A START refused for want of an option is no unit's run; every other START is one record.
    const bool recorded = o.CheckFlash || o.CheckEeprom || o.CheckRunAppl;
    if (recorded) recorder_.begin();
    // The failure messages of a recorded run show after its record and the counts.
    struct Release {
        HoldingOperator& op;
        ~Release() { op.release(); }
    } release{runOp_};
    if (recorded) runOp_.hold();
    // The controller's waits of this run are shown on the bar of the unit they belong to.
    {
        // While this scope lasts, each wait of the controller goes to the HV bar once an HV step
        // has an outcome, otherwise to the controller's bar.
        Clock::WaitListenerScope waits([this](const QString& what, double left, double total) {
            const bool hv = run_->outcome(ResultLabel::FlashEraseHV) != Outcome::NotRun;
            (hv ? progressHV_ : progress_)->showWait(what, left, total);
        });
        run_->StartCommand(o);
    }
    // A port that failed where no step was running (at the opening, the monitor entry, the application
    // start) leaves the caption of the last step that ran: it says the port failed instead.
    if (run_->portFailed() && !anyStepFailed()) progress_->ended(kCaptionPortFailed);
    if (recorded) recordRun(o);
}

bool ProgramFormNEW::anyStepFailed() const {
    // Walks the result labels as the integers 0 to kResultLabelCount - 1.
    for (int i = 0; i < kResultLabelCount; ++i)
        if (run_->outcome(ResultLabel(i)) == Outcome::Fail) return true;
    return false;
}

void ProgramFormNEW::recordRun(const RunOptions& o) {
    recorder_.addPersonSeconds(run_->importSeconds());
    // The EEPROM on the monitor path: ticked with a bootloader that lacks the EEPROM commands.
    const bool monitorPath = o.CheckEeprom && !ctx_.pub.BootOffersEeprom;
    const MonitorEntry m = run_->monitorEntry();
    // A monitor that is ready or unconfirmed leaves the record open for the CRC pass, with this
    // START's options kept; any other entry is recorded now, without a verification.
    if (monitorPath && (m == MonitorEntry::Ready || m == MonitorEntry::Unconfirmed)) {
        // The unit's run goes on at the CRC button: its pass completes this record.
        pendingOptions_ = o;
        return;
    }
    recordRunOutcomes(recorder_.record(), o, monitorPath, *run_, nullptr);
    appendRecord();
}

void ProgramFormNEW::recordCrcPass() {
    // The options kept by the START that reached the monitor, with the verification's outcome.
    recordRunOutcomes(recorder_.record(), pendingOptions_, true, *run_, verification_.get());
    appendRecord();
}

void ProgramFormNEW::recordUnfinishedRun() {
    // A START on the monitor path whose CRC pass never came: the unit was not finished.
    if (!recorder_.isRecording()) return;
    recordRunOutcomes(recorder_.record(), pendingOptions_, true, *run_, nullptr);
    appendRecord();
}

void ProgramFormNEW::appendRecord() {
    QString error;
    // A log that cannot be written is reported; the counts are refreshed all the same.
    if (!recorder_.end(&error))
        ctx_.op.show(
            QStringLiteral("The run log %1 could not be written: %2").arg(recorder_.logPath(), error),
            Icon::Exclamation);
    showCounts();
}

void ProgramFormNEW::showCounts() {
    LabelCounts->setText(TodaysCountsText(recorder_.todaysCounts()));
}

void ProgramFormNEW::onCRCCommandClick() {
    // Any caption other than "OK" (it reads "LOG" after restartTheController) opens the log
    // window, modally.
    if (CRCCommand->text() != QLatin1String("OK")) {
        monitorForm()->exec();
        return;
    }
    // A press while a pass is in progress is refused: one pass at a time on the line.
    if (lineBusy()) return;
    // The record of the START that reached the monitor, unless an earlier pass completed it already.
    if (!recorder_.isRecording()) recorder_.begin();
    try {
        // The pass raises RunStopped when a signal cuts it; anything else it throws leaves this
        // method.
        verification_->CRCCommand(CRCParText->text());
    } catch (const RunStopped&) {
        // A signal cut the pass: the parameters written so far stay, the rest are not sent. The step it
        // cut reads FAIL (the EEPROM was not verified), no failure is noted: the run is ABORTED.
        try {
            // A port that fails to close is ignored, so the record is written anyway.
            MSComm1->close();
        } catch (const PortError&) {
        }
        recordRunOutcomes(recorder_.record(), pendingOptions_, true, *run_, verification_.get());
        // This overrides whatever recordRunOutcomes put in the EEPROM verification column.
        recorder_.record().outcome(RunColumn::EepromVerify) = outcomeWord(Outcome::Fail);
        appendRecord();
        return;
    }
    // A pass that returns normally completes the open record.
    recordCrcPass();
}

MonitorForm* ProgramFormNEW::monitorForm() {
    // Created on first use as a child of the window; it keeps its lines for as long as the window
    // lives.
    if (!monitorForm_) monitorForm_ = new MonitorForm(this);
    return monitorForm_;
}

bool ProgramFormNEW::eventFilter(QObject* watched, QEvent* event) {
    if (watched == VEText && event->type() == QEvent::KeyPress) {
        // VE takes digits and backspace only; keys that type nothing (arrows, Delete, Tab) are not typing.
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // "7", Backspace (8), Tab (9) and Delete (0x7F) pass; "-" or "." is swallowed by returning
        // true. Text of several characters is swallowed, empty text passes.
        if (text.size() == 1) {
            const QChar c = text[0];
            const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
            const bool passes = digit || c == QChar(8) || c == QChar(9) || c == QChar(0x7F);
            if (!passes) return true;
        } else if (!text.isEmpty()) {
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------- timers

void ProgramFormNEW::onTimer1Tick() {
    // Each tick flips the look, so one blink lasts two intervals: bold and coloured, then plain on
    // white.
    timer1Lit_ = !timer1Lit_;
    if (timer1Lit_)
        setBoxLook(TextOperation, true, ctx_.pub.VerifyErrorCount == 0 ? kGreen : kRed);
    else
        setBoxLook(TextOperation, false, Qt::white);
}

void ProgramFormNEW::onTimer3Tick() {
    timer3Lit_ = !timer3Lit_;
    if (!timer3Lit_) {
        setBoxLook(TextOperationHV, false, Qt::white);
        return;
    }
    QColor c = kGreen;
    // Green once the link is not pending; while pending, yellow as long as the box reads
    // "connecting", red otherwise (the connection error).
    if (HvLinkPending) c = TextOperationHV->text() == kConnectingHvModule ? kYellow : kRed;
    setBoxLook(TextOperationHV, true, c);
}

void ProgramFormNEW::onTimer2Tick() {
    const int n = LinkAnimationStep;
    const auto lines = connectionLines();
    for (int group = 1; group <= 4; ++group) {
        // Step n shows segment group g when g <= n < g + 4: step 1 shows the first segment of both
        // wires, step 4 all four, step 7 only the last, steps 8 to 10 none.
        const bool shown = n >= group && n < group + 4;
        lines[size_t(group - 1)]->setVisible(shown);
        lines[size_t(group + 3)]->setVisible(shown);
    }
    ++LinkAnimationStep;
    // After step 10 the wires are cleared and the cycle starts again at 0, so a cycle is 11 ticks.
    if (LinkAnimationStep > 10) {
        for (DrawnLine* l : lines)
            l->hide();
        LinkAnimationStep = 0;
    }
    // Checked after the increment: the two shapes swap fills as the step becomes 4, becomes 8 and
    // resets to 0, three times a cycle.
    if (LinkAnimationStep % 4 == 0) {
        const auto f1 = Shape1->fill();
        Shape1->setFill(Shape2->fill());
        Shape2->setFill(f1);
    }
}

// ---------------------------------------------------------------------------------------------- monitor mode

bool ProgramFormNEW::inviacom(const QByteArray& command) {
    // A MonitorCommands object keeps nothing between calls; one is made per call on MSComm1 with
    // the default answer bound.
    return MonitorCommands(*MSComm1).inviacom(command);
}

std::optional<QString> ProgramFormNEW::leggi(int length, int address) {
    return MonitorCommands(*MSComm1).leggi(length, address);
}

// ---------------------------------------------------------------------------------------------- the run's
// view

OperationProgress& ProgramFormNEW::progress(Unit unit) {
    // The HV unit's bar and caption, otherwise the controller's.
    return unit == Unit::Hv ? *progressHV_ : *progress_;
}

void ProgramFormNEW::outcomeChanged(ResultLabel label, Outcome outcome) {
    // Every outcome shows on its label; only a failure also rewrites the caption and resets the
    // bar.
    showOutcome(esitoLabel(label), outcome);
    // A step that failed leaves its "in progress" caption and its bar where it stopped: the caption says
    // it failed instead.
    if (outcome == Outcome::Fail) {
        // Only the two HV results belong to the HV bar.
        const bool hv = label == ResultLabel::FlashEraseHV || label == ResultLabel::FlashProgramHV;
        (hv ? progressHV_ : progress_)->ended(failedStepCaption(label));
    }
}

QString ProgramFormNEW::failedStepCaption(ResultLabel label) {
    switch (label) {
    case ResultLabel::FlashErase:
        return QStringLiteral("FLASH Erase failed");
    case ResultLabel::FlashProgram:
        return QStringLiteral("FLASH Program failed");
    case ResultLabel::EepromErase:
        return QStringLiteral("EEPROM Erase failed");
    case ResultLabel::EepromProgram:
        return QStringLiteral("EEPROM Program failed");
    case ResultLabel::FlashEraseHV:
        return QStringLiteral("HV FLASH Erase failed");
    case ResultLabel::FlashProgramHV:
        return QStringLiteral("HV FLASH Program failed");
    }
    return QString();
}

void ProgramFormNEW::lockControls() {
    // Each of these comes back in runEnded: most under restoreOptions, the parameter chooser under
    // enableParameterChooser, the others unconditionally.
    for (QWidget* w : {static_cast<QWidget*>(CheckFlash), static_cast<QWidget*>(CheckEeprom),
                       static_cast<QWidget*>(CheckRunAppl), static_cast<QWidget*>(VREFText),
                       static_cast<QWidget*>(VEText), static_cast<QWidget*>(CmdParFile),
                       static_cast<QWidget*>(CmdProgFile), static_cast<QWidget*>(CmdProgHV),
                       static_cast<QWidget*>(StartCommand), static_cast<QWidget*>(ExitCommand),
                       static_cast<QWidget*>(CmdImportBackup), static_cast<QWidget*>(CmdSaveRecipe)})
        w->setEnabled(false);
}

void ProgramFormNEW::applicationRunning(Unit unit, bool startDisabled) {
    // The HV unit only swaps its bar for its box; its blinking belongs to Timer3 through
    // hvLinkChanged.
    if (startDisabled) StartCommand->setEnabled(false);
    if (unit == Unit::Hv) {
        PBarOperationHV->hide();
        TextOperationHV->show();
        return;
    }
    PBarOperation->hide();
    TextOperation->show();
    Timer1->start();
}

void ProgramFormNEW::runEnded(const RunEnd& end) {
    // Ticked FLASH and EEPROM boxes stay disabled; only unticked ones come back, and START only
    // when enableStart is set.
    if (end.restoreOptions) {
        CheckRunAppl->setEnabled(true);
        if (!CheckFlash->isChecked()) CheckFlash->setEnabled(true);
        if (!CheckEeprom->isChecked()) CheckEeprom->setEnabled(true);
        if (end.enableStart) StartCommand->setEnabled(true);
    }
    if (end.enableParameterChooser) CmdParFile->setEnabled(true);
    ExitCommand->setEnabled(true);
    // The backup can be imported again once the line is free (it was refused while the run held it).
    CmdImportBackup->setEnabled(true);
    // The recipe button comes back only when a hook is set.
    CmdSaveRecipe->setEnabled(bool(saveAsRecipe_));
}

void ProgramFormNEW::parameterListingChanged(const QString& path, const QString& vref, const QString& ve) {
    // The run changed the listing: its path and its VREF and VE values are shown.
    showPath(ParTxt, path);
    VREFText->setText(vref);
    VEText->setText(ve);
}

void ProgramFormNEW::hideWindow() {
    hide();
}

void ProgramFormNEW::monitorReady(const QString& crcParText) {
    // Shown and enabled with the CRC text selected and focused, so typing replaces it.
    CRCParText->setText(crcParText);
    for (QWidget* w : {static_cast<QWidget*>(CRCParLabel), static_cast<QWidget*>(CRCParText),
                       static_cast<QWidget*>(CRCCommand)}) {
        w->setEnabled(true);
        w->show();
    }
    CRCParText->setFocus();
    CRCParText->selectAll();
}

void ProgramFormNEW::hideConnectionLines() {
    for (DrawnLine* l : connectionLines())
        l->hide();
}

void ProgramFormNEW::hvLinkChanged(HvLink link) {
    switch (link) {
    case HvLink::Connecting:
        // Pending with the connecting text: Timer3 blinks the box yellow.
        HvLinkPending = true;
        TextOperationHV->setText(kConnectingHvModule);
        TextOperationHV->show();
        Timer3->start();
        break;
    case HvLink::Connected:
        TextOperationHV->setText(kHvModuleConnected);
        HvLinkPending = false;
        Timer3->stop();
        // The blinking stops on the dark phase, and the box is left hidden with the
        // application-running text, white and plain.
        timer3Lit_ = false;
        TextOperationHV->setText(kApplicationRunningBox);
        setBoxLook(TextOperationHV, false, Qt::white);
        TextOperationHV->hide();
        break;
    case HvLink::ApplicationStep:
        Timer3->start();
        // The wire animation stops and its lines are hidden while the HV box blinks.
        Timer2->stop();
        hideConnectionLines();
        break;
    case HvLink::Failed:
        Timer2->stop();
        HvLinkPending = true;
        TextOperationHV->setText(kHvModuleConnectionError);
        TextOperationHV->show();
        // Starting an active timer restarts it; the check keeps a blink that is already running in
        // phase. The text is not the connecting one, so the blink is red.
        if (!Timer3->isActive()) Timer3->start();
        break;
    }
}

void ProgramFormNEW::hvPortOpened(const QString& settings) {
    // The HV caption uses the controller's port number and address with the HV line's settings.
    ComPortHV->setText(comPortCaption(ctx_.pub.PortNumberText, settings, ctx_.pub.SerialAddress));
}

void ProgramFormNEW::hvAnimationStarted() {
    // Timer2 steps the wire animation until hvLinkChanged stops it.
    Timer2->start();
}

} // namespace kor
