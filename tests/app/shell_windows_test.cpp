/*
 * Tests the splash window and the main window on the shell fixture, plus two helpers used by those
 * tests: the layout tidiness check and centring a window on its parent. The customer code comes
 * from the stored profile. The splash's load() reads it first, and the main window's load() then
 * acts on it, so the tests build the splash before the main window. A second program start is
 * imitated with a fresh Public and a local Context that share the same settings store. Comparing
 * the settings file's bytes before and after a run shows that a start rewrote nothing.
 */
#include "app/configuration_form.h"
#include "app/main_form.h"
#include "app/presentation_form.h"
#include "core/customer_profile.h"
#include "tests/app/layout_check.h"
#include "tests/app/shell_fixture.h"
#include "tests/support/qt_app.h"
#include "ui/pictures.h"
#include "ui/window_placement.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace kor;
using kor::test::ShellTest;

namespace {

// Empty subclasses; they only give the tests their own suite names.
class SplashTest : public ShellTest {};
class MainWindowTest : public ShellTest {};

// Stores the code under the key the splash reads: a code stored here turns up in Public's customer
// fields after load().
void storeCustomer(SettingsStore& s, const QString& code) {
    s.set(kAppKORRireveze, QStringLiteral("Customer"), code);
}

} // namespace

TEST_F(SplashTest, BuildLabelShowsMajorMinorAndRevision) {
    const QString expected = QStringLiteral("Build:") + QString::number(KOR_VERSION_MAJOR) +
                             QStringLiteral(".") + QString::number(KOR_VERSION_MINOR) +
                             QStringLiteral(" rev.") + QString::number(KOR_VERSION_REVISION);
    EXPECT_EQ(PresentationForm::buildText(), expected);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Build:\\d+\\.\\d+ rev\\.\\d+$"))
                    .match(PresentationForm::buildText())
                    .hasMatch());
#if KOR_VERSION_MAJOR == 1 && KOR_VERSION_MINOR == 1 && KOR_VERSION_REVISION == 9
    EXPECT_EQ(PresentationForm::buildText(), QStringLiteral("Build:1.1 rev.9"));
#endif
    PresentationForm splash(ctx);
    splash.load();
    EXPECT_EQ(splash.BuildLbl->text(), expected);
}

// Without a stored profile the splash is the text alone (2820 twips); with one it grows to 4170 twips
// and shows the customer picture for NORDAX, else the standard one.
TEST_F(SplashTest, HeightAndPictureFollowTheStoredProfile) {
    // The heights are in pixels at 15 twips per pixel, so 2820 twips gives 188 and 4170 twips
    // gives 278. The cases run in order on the one settings store, so the empty case must come
    // first, before any code has been stored.
    const struct {
        const char* stored;
        int height;
        bool standard, customer;
    } cases[] = {{"", 188, false, false},
                 {"7477", 278, false, true},
                 {"3030", 278, true, false},
                 {"9806", 278, true, false}};
    for (const auto& c : cases) {
        if (*c.stored) storeCustomer(settings, QLatin1String(c.stored));
        // Each case gets a fresh Public, so codes read in one case cannot show up in the next one.
        Public fresh;
        Context local{fresh, settings, op, ctx.appFolder, ctx.lineFactory, {}};
        PresentationForm splash(local);
        splash.load();
        // Showing the window and processing events lets geometry and visibility settle before they
        // are measured.
        splash.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(splash.height(), c.height) << c.stored;
        EXPECT_EQ(splash.width(), 450) << c.stored;
        EXPECT_EQ(splash.Image1->isVisible(), c.standard) << c.stored;
        EXPECT_EQ(splash.Image2->isVisible(), c.customer) << c.stored;
        EXPECT_TRUE(splash.Image0->isVisible());
        EXPECT_EQ(fresh.CustomerCode, QLatin1String(c.stored));
        EXPECT_EQ(fresh.StartupCustomerCode, QLatin1String(c.stored));
        EXPECT_EQ(kor::test::layoutProblems(&splash), QStringList()) << c.stored;
        splash.close();
    }
}

TEST_F(SplashTest, Timer1FiresOnceAfterTwoSecondsAndHandsOver) {
    PresentationForm splash(ctx);
    splash.load();
    splash.show();
    EXPECT_EQ(splash.Timer1->interval(), 2000);
    EXPECT_TRUE(splash.Timer1->isSingleShot());
    EXPECT_TRUE(splash.Timer1->isActive());

    QSignalSpy finished(&splash, &PresentationForm::finished);
    // Records whether the splash is still visible at the very moment it emits finished. This pins
    // the order: the main window arrives first, and the splash hides afterwards.
    bool splashVisibleAtHandOver = false;
    QObject::connect(&splash, &PresentationForm::finished,
                     [&] { splashVisibleAtHandOver = splash.isVisible(); });
    // Restarting with 10 ms keeps the test fast. The 2000 ms interval has already been checked
    // above.
    splash.Timer1->start(10); // the test does not wait the two seconds
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 2000));
    EXPECT_TRUE(splashVisibleAtHandOver); // the main window comes before the splash goes
    EXPECT_FALSE(splash.isVisible());
    // The extra wait would expose a second firing; the single-shot timer must emit only once.
    QTest::qWait(30);
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(MainWindowTest, FirstRunStoresTheNordaxCodeAndAsksForACustomerPassword) {
    // Set to 1 beforehand so that the reset to 0 on the first run becomes visible.
    pub.CalibrationDone = 1;
    pub.MarkedValueFailed = 1;
    PresentationForm splash(ctx);
    splash.load();
    // On a first run the splash finds no stored code, so the startup code stays empty until the
    // main window stores 7477.
    EXPECT_EQ(pub.StartupCustomerCode, QString());

    MainForm main(ctx, {});
    main.load();
    main.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(settings.get(QStringLiteral("KORRireveze"), QStringLiteral("Customer")),
              QStringLiteral("7477"));
    EXPECT_EQ(settings.get(QStringLiteral("korupgrader"), QStringLiteral("Customer")),
              QStringLiteral("7477"));
    EXPECT_EQ(pub.PasswordPurpose, QStringLiteral("Customer"));
    EXPECT_EQ(pub.CustomerCode, QStringLiteral("7477"));
    EXPECT_EQ(pub.StartupCustomerCode, QStringLiteral("7477"));
    EXPECT_EQ(pub.CalibrationDone, 0);
    EXPECT_EQ(pub.MarkedValueFailed, 0);
    EXPECT_TRUE(main.Image2->isVisible());
    EXPECT_FALSE(main.Image1->isVisible());
    EXPECT_TRUE(op.shown.empty());
}

// The first run sits in its own block with its own Public. Its windows are destroyed at the
// block's end, and only the settings carry over into the second run.
TEST_F(MainWindowTest, SecondRunAsksForTheModificationLevelPassword) {
    { // first run
        Public first;
        Context c{first, settings, op, ctx.appFolder, ctx.lineFactory, {}};
        PresentationForm splash(c);
        splash.load();
        MainForm main(c, {});
        main.load();
    }
    // This snapshot lets the test prove that the second start writes nothing to the settings file.
    const QByteArray afterFirstRun = iniBytes();
    PresentationForm splash(ctx);
    splash.load();
    EXPECT_EQ(splash.height(), 278);
    // isVisibleTo is used because these windows are never shown. It checks visibility relative to
    // the form itself.
    EXPECT_TRUE(splash.Image2->isVisibleTo(&splash));
    MainForm main(ctx, {});
    main.load();
    EXPECT_EQ(pub.PasswordPurpose, QStringLiteral("ModLevel"));
    EXPECT_EQ(pub.CustomerCode, QStringLiteral("7477"));
    EXPECT_EQ(pub.StartupCustomerCode, QStringLiteral("7477"));
    EXPECT_TRUE(main.Image2->isVisibleTo(&main));
    EXPECT_FALSE(main.Image1->isVisibleTo(&main));
    EXPECT_EQ(iniBytes(), afterFirstRun);
}

TEST_F(MainWindowTest, StandardProfileShowsStandardPicturesAndRewritesNothing) {
    for (const char* code : {"3030", "9806"}) {
        storeCustomer(settings, QLatin1String(code));
        // Snapshot per code: a standard profile must leave the file byte for byte as it was.
        const QByteArray before = iniBytes();
        Public fresh;
        Context c{fresh, settings, op, ctx.appFolder, ctx.lineFactory, {}};
        PresentationForm splash(c);
        splash.load();
        MainForm main(c, {});
        main.load();
        EXPECT_EQ(fresh.CustomerCode, QLatin1String(code));
        EXPECT_EQ(fresh.StartupCustomerCode, QLatin1String(code));
        EXPECT_EQ(fresh.PasswordPurpose, QStringLiteral("ModLevel"));
        EXPECT_TRUE(main.Image1->isVisibleTo(&main)) << code;
        EXPECT_FALSE(main.Image2->isVisibleTo(&main)) << code;
        EXPECT_TRUE(splash.Image1->isVisibleTo(&splash)) << code;
        EXPECT_EQ(iniBytes(), before) << code;
    }
}

TEST_F(MainWindowTest, CaptionsAndLayout) {
    MainForm main(ctx, {});
    main.load();
    main.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(main.windowTitle(), QStringLiteral("KOR upgrader"));
    EXPECT_EQ(main.CmdConfig->text(), QStringLiteral("Config Program"));
    EXPECT_EQ(main.CmdProg->text(), QStringLiteral("Device Program"));
    EXPECT_EQ(main.CmdExit->text(), QStringLiteral("Exit Program"));
    EXPECT_EQ(main.CmdConfig->parentWidget(), main.Frame1);
    EXPECT_EQ(main.CmdProg->parentWidget(), main.Frame2);
    EXPECT_EQ(main.CmdExit->parentWidget(), main.Frame3);
    EXPECT_EQ(kor::test::layoutProblems(&main), QStringList());
}

// The port configuration is opened while the main window hides; the main window comes back whichever way
// the dialog goes.
TEST_F(MainWindowTest, ConfigButtonHidesTheMainWindowUntilTheDialogCloses) {
    // Stored port 2 must select combo index 1, because the list counts from zero.
    settings.set(kAppKORupgrader, QStringLiteral("Port"), QStringLiteral("2"));
    MainForm main(ctx, {});
    main.load();
    main.show();
    // Pass 0 closes the dialog with its Close button and pass 1 with the window's close box. Both
    // must bring the main window back.
    for (int way = 0; way < 2; ++way) {
        main.CmdConfig->click();
        QPointer<ConfigurationForm> config = main.configurationForm();
        ASSERT_TRUE(config);
        EXPECT_FALSE(main.isVisible());
        EXPECT_TRUE(config->isVisible());
        EXPECT_EQ(config->Combo232->currentIndex(), 1);
        if (way == 0)
            config->CmdClose->click();
        else
            config->close(); // the window's close box
        EXPECT_TRUE(main.isVisible()) << way;
        // Delivering the posted deferred deletions destroys a dialog released with deleteLater,
        // without running an event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(config) << "the dialog is gone";
        EXPECT_EQ(main.configurationForm(), nullptr);
    }
    // Neither way of closing may change the stored port. The "absent" fallback would show if the
    // key had been removed.
    EXPECT_EQ(storedPort(), QStringLiteral("2"));
}

TEST_F(MainWindowTest, ExitButtonClosesTheMainWindowAndEndsTheProgram) {
    MainForm main(ctx, {});
    main.load();
    main.show();
    QSignalSpy ended(&main, &MainForm::programEnded);
    main.CmdExit->click();
    EXPECT_FALSE(main.isVisible());
    EXPECT_EQ(ended.count(), 1);
}

TEST_F(MainWindowTest, ProgramButtonRunsTheSequenceOnceAtATime) {
    int customers = 0, checks = 0;
    ProgrammingSequence::Steps steps;
    // The steps have to be handed to the constructor before main exists, so the lambdas reach it
    // through this pointer, which is set right after construction.
    MainForm* mainPtr = nullptr;
    // In the middle of the sequence the step clicks Device Program again and closes the window.
    // With one customers call, one check, no programEnded and the window still visible, the test
    // shows that neither action took effect.
    steps.customers = [&] {
        ++customers;
        mainPtr->CmdProg->click(); // a second click that reached the window meanwhile
        mainPtr->close();          // and the close box: neither may act while the sequence runs
        // The test clears ProgrammingOption inside the step and then expects the sequence to end
        // as NoBootloader.
        pub.ProgrammingOption = 0;
    };
    steps.connectionCheck = [&] { ++checks; };
    MainForm main(ctx, steps);
    mainPtr = &main;
    main.load();
    main.show();
    QSignalSpy ended(&main, &MainForm::programEnded);
    main.CmdProg->click();
    EXPECT_EQ(customers, 1);
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(ended.count(), 0);
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(main.lastSequenceEnd(), ProgrammingSequence::End::NoBootloader);
}

// The tidiness check finds what it is meant to find.
TEST(LayoutCheck, FindsOverlapsClippedTextsAndCroppedPictures) {
    // Each widget is set up to trigger one kind of problem. A 40 px label with a long caption
    // clips its text. Its rectangle, from 10 to 50 across and 10 to 30 down, overlaps the
    // button's, from 30 to 230 and 15 to 45. The picture is confined to 50 by 50. LabelOut reaches
    // to 270 by 170 in a 240 by 160 window.
    kor::test::qtApp();
    QWidget window;
    auto* wide = new QLabel(QStringLiteral("A caption far too long for its place"), &window);
    wide->setObjectName(QStringLiteral("LabelWide"));
    wide->setGeometry(10, 10, 40, 20);
    auto* button = new QPushButton(QStringLiteral("Device Program"), &window);
    button->setObjectName(QStringLiteral("CmdProg"));
    button->setGeometry(30, 15, 200, 30);
    auto* picture = new QLabel(&window);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setPixmap(kor::StandardPicture());
    picture->setGeometry(0, 100, 50, 50);
    auto* outside = new QLabel(QStringLiteral("x"), &window);
    outside->setObjectName(QStringLiteral("LabelOut"));
    window.resize(240, 160);
    outside->setGeometry(230, 150, 40, 20);
    window.show();
    QCoreApplication::processEvents();
    const QStringList problems = kor::test::layoutProblems(&window);
    for (const char* expected : {"LabelWide clips its text", "LabelWide overlaps CmdProg",
                                 "Image1 crops its picture", "LabelOut sticks out of "})
        EXPECT_TRUE(problems.contains(QLatin1String(expected)))
            << expected << " in " << problems.join(", ").toStdString();
}

// The windows of a programming sequence open in the middle of the window they come from, not at the
// screen's corner.
TEST(WindowPlacement, AWindowOpensInTheMiddleOfItsParent) {
    test::qtApp();
    QWidget parent;
    parent.setGeometry(100, 80, 700, 500);
    parent.show();
    QWidget child(&parent, Qt::Dialog);
    child.resize(240, 120);
    CentreOnParent(&child);
    child.show();
    // The comparison uses frame centres. The parent's centre lies near 100+350 = 450 across and
    // 80+250 = 330 down, moved a little by the frame.
    const QPoint want = parent.frameGeometry().center();
    const QPoint got = child.frameGeometry().center();
    // The window's frame is known only once it shows: a few pixels either way.
    EXPECT_LE((want - got).manhattanLength(), 8)
        << want.x() << "," << want.y() << " " << got.x() << "," << got.y();
    // Guards against the window being left at its default corner position.
    EXPECT_NE(child.pos(), QPoint(0, 0));
}
