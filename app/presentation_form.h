#pragma once
// The splash window: shows the program, its build and the start-up profile for two seconds, then gives way
// to the main window.

#include <QWidget>

class QFrame;
class QLabel;
class QTimer;

namespace kor {

struct Context;

constexpr int kSplashShowMs = 2000;
// Without a stored profile the window is just the text; with one it grows to hold the profile picture.
constexpr int kSplashHeightTwips = 2820;
constexpr int kSplashHeightWithPictureTwips = 4170;
constexpr int kSplashWidthTwips = 6750;

class PresentationForm : public QWidget {
    Q_OBJECT
public:
    explicit PresentationForm(const Context& ctx, QWidget* parent = nullptr);

    // Splash load: reads the customer code into CustomerCode and StartupCustomerCode, fills the build
    // label, sizes the window by the profile and starts Timer1.
    void load();

    // "Build:" major "." minor " rev." revision of this build.
    static QString buildText();

    QFrame* Frame1;
    QLabel* Image0; // the program's logo
    QLabel* Image1; // standard picture
    QLabel* Image2; // customer picture
    QLabel* LabelTitle;
    QLabel* LabelProduct;
    QLabel* LabelUse;
    QLabel* BuildLbl;
    QTimer* Timer1;

signals:
    // Timer1 has fired: the main window is to be loaded and shown; the splash window closes right after.
    void finished();

private:
    void Timer1_Timer();
    const Context& ctx_;
};

} // namespace kor
