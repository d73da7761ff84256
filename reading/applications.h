#pragma once
// The reading window: one option button per device of the customer (from config.cfg); OK reads the
// controller's calibration and identification (ReadingRun) and closes the window. Geometry in twips, as
// the window has always been laid out: each device line beyond the first moves the controls under the
// options down by 360 twips and makes the window 340 twips taller.

#include "reading_run.h"

#include <QDialog>
#include <QList>
#include <QString>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTextEdit;

namespace kor {

struct Context;

// Designed geometry (twips): one device line.
constexpr int kApplicationsWidthTwips = 5700;
inline const QString kChooseDeviceType = QStringLiteral("Choose the device type of the pump, then press OK.");
constexpr int kApplicationsHeightTwips = 4860;
constexpr int kOptionLeftTwips = 360;
constexpr int kOptionStepTwips = 360;
constexpr int kOptionWidthTwips = 5000;
constexpr int kOptionHeightTwips = 255;
constexpr int kApplicationsGrowTwips = 340;

class Applications : public QDialog, private ReadingView {
    Q_OBJECT
public:
    explicit Applications(const Context& ctx, QWidget* parent = nullptr);
    ~Applications() override;

    // The load handler: profile picture, config.cfg, one option button per device line.
    void load();
    // The OK run.
    void cmdOK_Click();

    ReadingRun& run() { return run_; }
    // The window's height in twips (grows with the device lines).
    int heightTwips() const { return heightTwips_; }

    QList<QRadioButton*> Option1;
    QPushButton* cmdOK;
    QListWidget* cbWin;
    QListWidget* cbParam;
    QTextEdit* RichTextBox1;
    QLabel* LabelChoose; // what to do, above the device types
    QLabel* LabelComm;
    QProgressBar* ProgressBarComm;
    QLabel* SSComPort;
    QLabel* Image1; // standard picture
    QLabel* Image2; // customer picture

private:
    void connectionShown(bool shown) override;
    void connectionCountdown(int value, int maximum) override;
    void comPortCaption(const QString& caption) override;
    void place(QWidget* w, int left, int top, int width, int height);
    void showLists();
    // LabelComm, ProgressBarComm and SSComPort as before any run.
    void clearFindings();

    const Context& ctx_;
    ReadingRun run_;
    int heightTwips_ = kApplicationsHeightTwips;
};

} // namespace kor
