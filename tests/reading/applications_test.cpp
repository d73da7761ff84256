// The reading window offscreen: the option buttons config.cfg makes and the geometry they move.

#include "reading/applications.h"
#include "tests/app/layout_check.h"
#include "tests/reading/reading_fixture.h"
#include "ui/twips.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>

using namespace kor;
using kor::test::crlf;
using kor::test::ReadingTest;
using kor::test::smallConfig;

namespace {

class ApplicationsTest : public ReadingTest {};

int topTwips(const QWidget* w) {
    return pixelsToTwips(w->y());
}

} // namespace

// One button per device line at 360 twips steps; each line after the first makes the window 340 twips
// taller and moves cmdOK, SSComPort and Image1 down by 360.
TEST_F(ApplicationsTest, DeviceLinesMakeTheButtonsAndGrowTheWindow) {
    const struct {
        QStringList devices;
        QList<int> tops;
    } cases[] = {{{"GP 300,gp.lst,GEN"}, {360}},
                 {{"GP 300,gp.lst,GEN", "7QRM,q.lst,GEN", "415 / 627,p.lst,P415"}, {360, 720, 1080}}};
    int designedHeight = 0;
    for (const auto& c : cases) {
        QStringList lines = smallConfig();
        lines.removeAt(3);
        lines.removeAt(3);
        for (int i = 0; i < c.devices.size(); ++i)
            lines.insert(3 + i, c.devices[i]);
        write(kConfigFileName, crlf(lines));
        pub.CustomerCode = QStringLiteral("7477");
        pub.StartupCustomerCode = QStringLiteral("7477");
        Applications window(ctx);
        window.load();
        window.show();
        EXPECT_TRUE(op.shown.empty()) << op.texts().join(" | ").toStdString();
        ASSERT_EQ(window.Option1.size(), c.devices.size());
        for (int i = 0; i < c.devices.size(); ++i) {
            QRadioButton* b = window.Option1[i];
            EXPECT_TRUE(b->isVisible());
            EXPECT_EQ(b->text(), c.devices[i].section(QLatin1Char(','), 0, 0));
            EXPECT_EQ(topTwips(b), c.tops[i]);
            EXPECT_EQ(b->x(), twipsToPixels(360));
            EXPECT_EQ(b->width(), twipsToPixels(5000));
            EXPECT_GE(b->height(), twipsToPixels(255));
        }
        const int down = 360 * int(c.devices.size() - 1);
        EXPECT_EQ(window.cmdOK->geometry().topLeft(),
                  QPoint(twipsToPixels(2640), twipsToPixels(1200 + down)));
        EXPECT_EQ(window.SSComPort->geometry().topLeft(),
                  QPoint(twipsToPixels(120), twipsToPixels(1920 + down)));
        EXPECT_EQ(window.Image1->geometry().topLeft(),
                  QPoint(twipsToPixels(120), twipsToPixels(2760 + down)));
        EXPECT_TRUE(window.Image2->isVisible());
        EXPECT_FALSE(window.Image1->isVisible());
        EXPECT_EQ(window.RichTextBox1->toPlainText(),
                  QString::fromLatin1(crlf(lines)).remove(QLatin1Char('\r')));
        EXPECT_EQ(pub.HeaderSectionNames.size(), 3);
        if (c.devices.size() == 1) {
            designedHeight = window.heightTwips();
        } else {
            EXPECT_EQ(window.heightTwips() - designedHeight, 680);
            EXPECT_EQ(window.height(), twipsToPixels(designedHeight + 680));
            EXPECT_EQ(window.cmdOK->geometry().top(), twipsToPixels(1920));
            EXPECT_EQ(pub.HeaderSectionNames, QStringList({"GEN", "GEN", "P415"}));
        }
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Applications"));
        // Above the device types, what the window wants of the operator.
        EXPECT_EQ(window.LabelChoose->text(),
                  QStringLiteral("Choose the device type of the pump, then press OK."));
        EXPECT_TRUE(window.LabelChoose->isVisibleTo(&window));
        EXPECT_EQ(kor::test::layoutProblems(&window), QStringList());
    }
}

// Without a usable config.cfg the window opens without devices, says why, and OK changes nothing.
TEST_F(ApplicationsTest, WithoutAConfigurationThereAreNoDevices) {
    pub.CustomerCode = QStringLiteral("3030");
    pub.ProgrammingOption = 2;
    Applications window(ctx);
    window.load();
    window.show();
    ASSERT_EQ(op.shown.size(), 1u);
    EXPECT_EQ(op.shown[0].text, path(kConfigFileName) + QStringLiteral(": not found"));
    EXPECT_FALSE(window.Option1[0]->isVisible());
    EXPECT_TRUE(window.Image1->isVisible());
    window.cmdOK->click();
    EXPECT_EQ(op.shown.size(), 2u);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(pub.ProgrammingOption, 2);
    EXPECT_EQ(linesMade, 0);
}

// The answer No closes the window with ProgrammingOption 0; the lists show the read list's fields.
TEST_F(ApplicationsTest, OkWithAnOptionRunsAndCloses) {
    write(kConfigFileName, crlf(smallConfig()));
    write(QStringLiteral("gp.lst"), "120,A\r\n[501,3]\r\n");
    pub.CustomerCode = QStringLiteral("3030");
    pub.ProgrammingOption = 2;
    Applications window(ctx);
    window.load();
    window.show();
    window.cmdOK->click(); // nothing chosen
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(pub.ProgrammingOption, 2);
    window.Option1[0]->setChecked(true);
    window.cmdOK->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(pub.ProgrammingOption, 0);
    EXPECT_EQ(pub.DeviceType, QStringLiteral("GP 300"));
    EXPECT_EQ(window.cbWin->count(), 2);
    EXPECT_EQ(op.texts().last(), QStringLiteral("Read the calibration parameters before updating?"));
}

// Yes with a read list of no record: the window says so and stays open, with nothing read and nothing to
// import (ProgrammingOption stays at the caller's 2); closing it now cancels the sequence.
TEST_F(ApplicationsTest, YesWithAnEmptyReadListIsToldAndTheWindowStays) {
    write(kConfigFileName, crlf(smallConfig()));
    write(QStringLiteral("gp.lst"), "");
    pub.CustomerCode = QStringLiteral("3030");
    pub.ProgrammingOption = 2;
    Applications window(ctx);
    window.load();
    window.show();
    window.Option1[0]->setChecked(true);
    op.queueAnswer(Answer::Yes);
    window.cmdOK->click();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(pub.ProgrammingOption, 2);
    EXPECT_EQ(op.texts().last(), QStringLiteral("No calibration can be read from GP 300: its read list ") +
                                     path("gp.lst") + QStringLiteral(" holds no record."));
    EXPECT_EQ(window.cbWin->count(), 0);
    EXPECT_EQ(linesMade, 0);
}
