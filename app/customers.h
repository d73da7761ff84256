#pragma once
// The Customers dialog: the first step of the programming sequence. The operator confirms the customer
// and chooses whether the controller's calibration is read (the reading window) before it is
// reprogrammed. Geometry in twips, as designed for two options; the layout with all three options is
// 240 twips taller.

#include <QDialog>
#include <functional>

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace kor {

struct Context;

// Designed geometry (twips).
constexpr int kCustomersWidthTwips = 4695;
constexpr int kCustomersHeightTwips = 3720;
constexpr int kCustomersFrameHeightTwips = 1080;
// A single option stands here inside the frame.
constexpr int kSingleOptionTopTwips = 480;
// The three-option layout: the frame grows by this, the controls under it move by it, the buttons
// beside it by half of it.
constexpr int kThreeOptionsGrowTwips = 240;

class Customers : public QDialog {
    Q_OBJECT
public:
    // `readingWindow` shows the reading window modally.
    Customers(const Context& ctx, std::function<void()> readingWindow, QWidget* parent = nullptr);
    ~Customers() override;

    // The load: profile picture and the layout for CustomerCode.
    void load();
    void cmdOK_Click();
    void CmdClose_Click();

    // Where a control stands, in twips inside its parent.
    static int topTwips(const QWidget* w);
    int heightTwips() const { return heightTwips_; }

    QGroupBox* Frame1;
    QRadioButton* Option1; // NORDAX
    QRadioButton* Option2; // ORVELANDA
    QRadioButton* Option3; // TOLVEN
    QPushButton* cmdOK;
    QPushButton* CmdClose;
    QLabel* SSComPort;
    QProgressBar* ProgressBarComm;
    QLabel* LabelComm;
    QLabel* Image1; // standard picture
    QLabel* Image2; // customer picture

private:
    void place(QWidget* w, int left, int top, int width, int height);

    const Context& ctx_;
    std::function<void()> readingWindow_;
    int heightTwips_ = kCustomersHeightTwips;
};

} // namespace kor
