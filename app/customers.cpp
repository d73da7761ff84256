/*
 * Implements the customer dialog: three options in a frame, OK and Exit buttons, a port label with
 * a hidden caption and progress bar in the same place, and two profile pictures. All of these are
 * placed by hand from designed positions in twips. load lays the dialog out for the stored
 * customer code. A code matching the first or second option shows just that option, checked; any
 * other code shows all three unchecked and grows the frame and the window. cmdOK writes the chosen
 * code into the shared profile and then either opens the reading window given to the constructor
 * or, when the operator declines, records that no reading was done.
 */
#include "customers.h"

#include "core/context.h"
#include "core/customer_profile.h"
#include "ui/pictures.h"
#include "ui/twips.h"
#include "ui/window_placement.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

namespace kor {

namespace {

// Designed places (twips).
constexpr int kFrameLeft = 120, kFrameTop = 120, kFrameWidth = 3000;
constexpr int kOptionLeft = 240, kOptionWidth = 2520, kOptionHeight = 255;
constexpr int kOptionTops[] = {300, 630, 960};
constexpr int kButtonLeft = 3300, kOkTop = 240, kCloseTop = 720, kButtonWidth = 1215, kButtonHeight = 375;
constexpr int kComPortLeft = 120, kComPortTop = 1320, kComPortWidth = 4455, kComPortHeight = 375;
constexpr int kImageLeft = 120, kImageTop = 1800, kImageWidth = 3000, kImageHeight = 1800;

// Stored in ProgrammingOption when the operator declines to read the calibration first.
constexpr quint8 kOptionWithoutReading = 0;

QRadioButton* option(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QRadioButton(QLatin1String(caption), parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

} // namespace

// readingWindow_ may be empty, and every call site checks it before calling.
Customers::Customers(const Context& ctx, std::function<void()> readingWindow, QWidget* parent)
    : QDialog(parent), ctx_(ctx), readingWindow_(std::move(readingWindow)) {
    setObjectName(QStringLiteral("Customers"));
    setWindowTitle(QStringLiteral("Customer"));
    setWindowIcon(QIcon(LogoPicture()));

    Frame1 = new QGroupBox(QStringLiteral("Customer identification"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Option1 = option(Frame1, "Option1", "NORDAX");
    Option2 = option(Frame1, "Option2", "ORVELANDA");
    Option3 = option(Frame1, "Option3", "TOLVEN");

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    CmdClose = new QPushButton(QStringLiteral("Exit"), this);
    CmdClose->setObjectName(QStringLiteral("CmdClose"));
    CmdClose->setAutoDefault(false);

    SSComPort = new QLabel(this);
    SSComPort->setObjectName(QStringLiteral("SSComPort"));
    SSComPort->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    SSComPort->setAlignment(Qt::AlignCenter);
    LabelComm = new QLabel(QStringLiteral("POWER ON TARGET"), this);
    LabelComm->setObjectName(QStringLiteral("LabelComm"));
    LabelComm->hide();
    ProgressBarComm = new QProgressBar(this);
    ProgressBarComm->setObjectName(QStringLiteral("ProgressBarComm"));
    ProgressBarComm->hide();

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));

    connect(cmdOK, &QPushButton::clicked, this, &Customers::cmdOK_Click);
    connect(CmdClose, &QPushButton::clicked, this, &Customers::CmdClose_Click);
}

Customers::~Customers() = default;

// Converts the widget's top, held in pixels, back to twips.
int Customers::topTwips(const QWidget* w) {
    return pixelsToTwips(w->y());
}

void Customers::place(QWidget* w, int left, int top, int width, int height) {
    // The designed height is a floor: a control is never made smaller than its text needs on this
    // platform's style (the top, which the layout steps by, stays where it was designed).
    const int pixels = qMax(twipsToPixels(height), w->minimumSizeHint().height());
    // Example: if twipsToPixels(255) gave 17 pixels and the style needed 20, the control would be
    // 20 pixels high.
    w->setGeometry(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), pixels);
}

void Customers::load() {
    const Public& pub = ctx_.pub;
    ShowProfilePicture(Image1, Image2, pub);

    int frameHeight = kCustomersFrameHeightTwips;
    int below = 0;  // controls under the frame
    int beside = 0; // the buttons
    heightTwips_ = kCustomersHeightTwips;
    QRadioButton* options[] = {Option1, Option2, Option3};
    // Every option is first put at its three-option top, so a layout that then shows all three
    // starts from the designed places.
    for (int i = 0; i < 3; ++i)
        place(options[i], kOptionLeft, kOptionTops[i], kOptionWidth, kOptionHeight);

    // Option3 is never picked here. Any code other than the first two, including an empty one,
    // shows all three options.
    QRadioButton* only = pub.CustomerCode == kCustomerNordax      ? Option1
                         : pub.CustomerCode == kCustomerOrvelanda ? Option2
                                                                  : nullptr;
    if (only) {
        // Visibility is set on all three options, so only the matched one stays shown.
        for (QRadioButton* o : options)
            o->setVisible(o == only);
        place(only, kOptionLeft, kSingleOptionTopTwips, kOptionWidth, kOptionHeight);
        // The one customer there is to confirm.
        only->setChecked(true);
        Frame1->setTitle(QStringLiteral("Customer"));
    } else {
        // Nothing is chosen for the operator: a dialog left as it opened goes on without a customer
        // profile rather than with another customer's adjustments.
        frameHeight += kThreeOptionsGrowTwips;
        // Controls below the frame move down by the whole growth, and the buttons beside it move
        // by half of it.
        below = kThreeOptionsGrowTwips;
        beside = kThreeOptionsGrowTwips / 2;
        heightTwips_ += kThreeOptionsGrowTwips;
    }
    place(Frame1, kFrameLeft, kFrameTop, kFrameWidth, frameHeight);
    place(cmdOK, kButtonLeft, kOkTop + beside, kButtonWidth, kButtonHeight);
    place(CmdClose, kButtonLeft, kCloseTop + beside, kButtonWidth, kButtonHeight);
    // The port label, caption and progress bar share one place. The latter two start hidden, so
    // the label is what shows there.
    place(SSComPort, kComPortLeft, kComPortTop + below, kComPortWidth, kComPortHeight);
    place(LabelComm, kComPortLeft, kComPortTop + below, kComPortWidth, kComPortHeight);
    place(ProgressBarComm, kComPortLeft, kComPortTop + below, kComPortWidth, kComPortHeight);
    place(Image1, kImageLeft, kImageTop + below, kImageWidth, kImageHeight);
    place(Image2, kImageLeft, kImageTop + below, kImageWidth, kImageHeight);
    // heightTwips_ already includes the growth for three options, so the window fits the frame
    // chosen above.
    setFixedSize(twipsToPixels(kCustomersWidthTwips), twipsToPixels(heightTwips_));
    CentreOnScreen(this);
}

void Customers::cmdOK_Click() {
    Public& pub = ctx_.pub;
    // The first option always opens the reading window, without asking.
    if (Option1->isChecked()) {
        pub.CustomerCode = kCustomerNordax;
        if (readingWindow_) readingWindow_();
    } else {
        // Only Option2 gets its own code. Option3, or nothing checked, leaves the code empty.
        pub.CustomerCode = Option2->isChecked() ? kCustomerOrvelanda : QString();
        if (ctx_.op.askYesNo(QStringLiteral("Read the calibration parameters before updating?"),
                             QStringLiteral("Backup Calibration"))) {
            if (readingWindow_) readingWindow_();
        } else {
            // Set only when the operator declines; when the reading window runs, ProgrammingOption
            // is not touched here.
            pub.ProgrammingOption = kOptionWithoutReading;
        }
    }
    // Every OK ends in accept, whichever branch ran. Exit rejects without touching the profile.
    accept();
}

void Customers::CmdClose_Click() {
    reject();
}

} // namespace kor
