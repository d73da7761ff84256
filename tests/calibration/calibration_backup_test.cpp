/*
 * Checks how a calibration backup text file is read, how it is applied to the shared Public state
 * as if it were a complete read, and how a device's header lines are loaded from a configuration
 * file. Each test writes its input with writeFile into the fixture's directory, calls the reader,
 * and then inspects Public. Failures are checked through the returned error text, which must name
 * the offending line, file or section.
 */
#include "calibration_fixture.h"

#include "calibration/calibration_backup.h"
#include "tests/platform/qt_print.h"

#include <QCoreApplication>
#include <QDir>

using namespace kor;
using namespace kor::test;

namespace {

// The backup has two param lines and four window lines. Window 323 has an empty value, and the
// value of window 404 is expected in FirmwareCrcText rather than in a window field.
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

// CalEntryLast is the index of the last parameter filled, so two param lines give 1. Applying the
// backup also sets ProgrammingOption to 1, as a completed read would.
TEST_F(CalibrationBackupRead, FillsTheValuesAsACompleteRead) {
    QString error;
    const auto b = ReadCalibrationBackup(writeFile(QStringLiteral("b.txt"), kBackup), &error);
    ASSERT_TRUE(b) << qPrintable(error);
    // This is pre-filled so the test can show that an empty window line clears the value instead
    // of leaving it.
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

// A backup stands for a read of its own pump: what an earlier read left is gone, and only the windows
// with a line (an empty one counting for 319 to 325 alone) count as read.
TEST_F(CalibrationBackupRead, ReplacesWhatAnEarlierReadLeft) {
    QString error;
    const auto b = ReadCalibrationBackup(
        writeFile(QStringLiteral("b.txt"), kBackup + "window 326:\nwindow 327: LB\n"), &error);
    ASSERT_TRUE(b) << qPrintable(error);
    // These are leftovers of an earlier read in parameter slot 5 and in windows 326, 328 and 406.
    // The backup sets none of them, so they must come out empty.
    pub.CalParamNames[5] = QStringLiteral("EARLIER");
    pub.Window326Text = QStringLiteral("OP-A");
    pub.Window328Text = QStringLiteral("240115");
    pub.Window406Text = QStringLiteral("R1.10");
    pub.IdentificationRead = {326, 328, 406};
    ApplyCalibrationBackup(*b, pub);
    EXPECT_TRUE(pub.CalParamNames[5].isEmpty());
    EXPECT_TRUE(pub.Window326Text.isEmpty());
    EXPECT_TRUE(pub.Window328Text.isEmpty());
    EXPECT_TRUE(pub.Window406Text.isEmpty());
    EXPECT_EQ(pub.Window327Text, QStringLiteral("LB"));
    // 319 and 323 count as read (323 is empty but lies within 319 to 325), and so do 327, 400 and
    // 404. 326 is left out because it is empty and outside that range.
    EXPECT_EQ(pub.IdentificationRead, QSet<int>({319, 323, 327, 400, 404}));
}

// The read fails on a param line without the number-and-colon form, on an unknown window number,
// or when the customer or device-type line is missing. The error names the line number or the
// missing key, and for an unreadable file it names the file.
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
    // [CUSTOMER] gives one customer section, NORDAX, whose lines map a device to a file and a
    // header section. [HEADER] gives the section count, and 7QRM's header section, HQRM, holds two
    // keys.
    const QString config =
        writeFile(QStringLiteral("config.cfg"),
                  "[CUSTOMER]\r\n1\r\n[NORDAX]\r\n7QRM,qrm.txt,HQRM\r\nGeneral,gen.txt,HGEN\r\n"
                  "[HEADER]\r\n2\r\n[HGEN]\r\n,ID_WORD,\r\n[HQRM]\r\n,Q_WORD1,\r\n,Q_WORD2,\r\n[END]\r\n");
    const QString nordax = QStringLiteral("7477");
    // Slot 2 lies beyond HQRM's two keys, so it must come out empty, which shows that loading
    // replaces the whole list rather than overlaying it.
    pub.HeaderLines[2] = QStringLiteral(",OF_AN_EARLIER_DEVICE,");
    EXPECT_EQ(LoadHeaderLines(config, nordax, QStringLiteral("7QRM"), pub), QString());
    EXPECT_EQ(pub.HeaderLines.size(), kHeaderLineCount);
    EXPECT_EQ(pub.HeaderLines[0], QStringLiteral(",Q_WORD1,"));
    EXPECT_EQ(pub.HeaderLines[1], QStringLiteral(",Q_WORD2,"));
    EXPECT_TRUE(pub.HeaderLines[2].isEmpty());
    EXPECT_TRUE(pub.HeaderLinesPending);

    const struct {
        const char* what;
        QString config, customer, device;
        const char* says;
    } refused[] = {
        {"unknown device", config, nordax, QStringLiteral("Other"), "no device \"Other\""},
        {"device of no section of this customer", config, QStringLiteral("9806"), QStringLiteral("7QRM"),
         "no customer section"},
        {"no file", dir.filePath(QStringLiteral("none.cfg")), nordax, QStringLiteral("7QRM"), "none.cfg"},
        {"a header section that does not occur",
         writeFile(QStringLiteral("bad.cfg"),
                   "[CUSTOMER]\r\n1\r\n[NORDAX]\r\n7QRM,qrm.txt,HX\r\n[HEADER]\r\n1\r\n"
                   "[HQRM]\r\n,Q,\r\n[END]\r\n"),
         nordax, QStringLiteral("7QRM"), "[HX] does not occur"},
    };
    // Each refusal returns a non-empty error and leaves HeaderLinesPending and the lines from the
    // successful load above unchanged.
    for (const auto& c : refused) {
        pub.HeaderLinesPending = false;
        const QString error = LoadHeaderLines(c.config, c.customer, c.device, pub);
        EXPECT_TRUE(error.contains(QLatin1String(c.says))) << c.what << ": " << qPrintable(error);
        EXPECT_FALSE(pub.HeaderLinesPending) << c.what;
        EXPECT_EQ(pub.HeaderLines[0], QStringLiteral(",Q_WORD1,")) << c.what; // left as they were
    }
}

// The shipped config.cfg lists "GP 300" under every customer; ORVELANDA's line names the section ORVID,
// whose keys the layout of customer 9806 looks for, while NORDAX's names GENERAL. A backup gets the keys
// of its own customer's line, as the reading run that wrote it had them.
TEST_F(CalibrationBackupRead, HeaderLinesOfTheBackupsCustomerInTheShippedConfiguration) {
    // As the build copies it beside the programs.
    const QString config =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("config.cfg"));
    // lines is the number of header lines the customer's section holds, so entry lines-1 is filled
    // and entry lines is empty. An empty customer code yields the same eleven keys as 7477.
    const struct {
        const char* customer;
        const char* device;
        const char* key;
        int lines;
    } cases[] = {
        {"9806", "GP 300", ",ORV_IDWORD,", 3},    {"7477", "GP 300", ",ID_WORD,", 11},
        {"", "GP 300", ",ID_WORD,", 11},          {"3030", "415 / 627", ",SERIAL_NUM_W1,", 32},
        {"9806", "415 / 627", ",ORV_IDWORD,", 3},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh Public so that no header line left by the previous case can spoil
        // the empty-slot check.
        Public fresh;
        EXPECT_EQ(LoadHeaderLines(config, QLatin1String(c.customer), QLatin1String(c.device), fresh),
                  QString())
            << c.customer << " " << c.device;
        EXPECT_EQ(fresh.HeaderLines[0], QLatin1String(c.key)) << c.customer << " " << c.device;
        EXPECT_FALSE(fresh.HeaderLines[c.lines - 1].isEmpty()) << c.customer << " " << c.device;
        EXPECT_TRUE(fresh.HeaderLines[c.lines].isEmpty()) << c.customer << " " << c.device;
    }
}
