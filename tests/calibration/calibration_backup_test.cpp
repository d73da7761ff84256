#include "calibration_fixture.h"

#include "calibration/calibration_backup.h"
#include "tests/platform/qt_print.h"

using namespace kor;
using namespace kor::test;

namespace {

const QByteArray kBackup = "customer: 7477\n"
                           "device-type: 7QRM\n"
                           "tool: 1.1.9\n"
                           "read-at: 2026-12-13T06:00:00Z\n"
                           "param 210 GAIN: 100\n"
                           "param 211 ZERO OFFSET: -250\n"
                           "window 319: PN-1\n"
                           "window 323:\n"
                           "window 404: 1A2B\n"
                           "window 400: 77\n";

class CalibrationBackupRead : public CalibrationFixture {};

} // namespace

TEST_F(CalibrationBackupRead, FillsTheValuesAsACompleteRead) {
    QString error;
    const auto b = ReadCalibrationBackup(writeFile(QStringLiteral("b.txt"), kBackup), &error);
    ASSERT_TRUE(b) << qPrintable(error);
    pub.Window323Text = QStringLiteral("old");
    ApplyCalibrationBackup(*b, pub);
    EXPECT_EQ(pub.CustomerCode, QStringLiteral("7477"));
    EXPECT_EQ(pub.DeviceType, QStringLiteral("7QRM"));
    EXPECT_EQ(pub.CalEntryLast, 1);
    EXPECT_EQ(pub.CalParamNames[0], QStringLiteral("GAIN"));
    EXPECT_EQ(pub.CalParamValues[0], QStringLiteral("100"));
    EXPECT_EQ(pub.CalParamNames[1], QStringLiteral("ZERO OFFSET"));
    EXPECT_EQ(pub.CalParamValues[1], QStringLiteral("-250"));
    EXPECT_EQ(pub.Window319Text, QStringLiteral("PN-1"));
    EXPECT_EQ(pub.Window323Text, QString()); // read empty: stored empty
    EXPECT_EQ(pub.FirmwareCrcText, QStringLiteral("1A2B"));
    EXPECT_EQ(pub.Window400Text, QStringLiteral("77"));
    EXPECT_EQ(pub.ProgrammingOption, 1);
}

TEST_F(CalibrationBackupRead, RefusesWhatIsNotABackupNamingTheLine) {
    const struct {
        const char* content;
        const char* reason;
    } cases[] = {
        {"customer: 7477\ndevice-type: 7QRM\nparam GAIN 100\n", "line 3"},
        {"customer: 7477\ndevice-type: 7QRM\nwindow 999: x\n", "line 3: window 999"},
        {"device-type: 7QRM\n", "no \"customer:\" line"},
        {"customer: 7477\n", "no \"device-type:\" line"},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(ReadCalibrationBackup(writeFile(QStringLiteral("b.txt"), c.content), &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << qPrintable(error);
    }
    QString error;
    EXPECT_FALSE(ReadCalibrationBackup(dir.filePath(QStringLiteral("absent.txt")), &error));
    EXPECT_TRUE(error.contains(QLatin1String("absent.txt")));
}

TEST_F(CalibrationBackupRead, HeaderLinesOfTheDeviceFromTheConfiguration) {
    const QString config =
        writeFile(QStringLiteral("config.cfg"),
                  "[CUSTOMER]\r\n1\r\n[NORDAX]\r\n7QRM,qrm.txt,HQRM\r\nGeneral,gen.txt,HGEN\r\n"
                  "[HEADER]\r\n2\r\n[HGEN]\r\n,ID_WORD,\r\n[HQRM]\r\n,Q_WORD1,\r\n,Q_WORD2,\r\n[END]\r\n");
    EXPECT_EQ(LoadHeaderLines(config, QStringLiteral("7QRM"), pub), QString());
    EXPECT_EQ(pub.HeaderLines.size(), kHeaderLineCount);
    EXPECT_EQ(pub.HeaderLines[0], QStringLiteral(",Q_WORD1,"));
    EXPECT_EQ(pub.HeaderLines[1], QStringLiteral(",Q_WORD2,"));
    EXPECT_TRUE(pub.HeaderLines[2].isEmpty());
    EXPECT_TRUE(pub.HeaderLinesPending);
    EXPECT_TRUE(LoadHeaderLines(config, QStringLiteral("Other"), pub).contains(QLatin1String("no device")));
    EXPECT_FALSE(
        LoadHeaderLines(dir.filePath(QStringLiteral("none.cfg")), QStringLiteral("7QRM"), pub).isEmpty());
}
