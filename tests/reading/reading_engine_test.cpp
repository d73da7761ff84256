// config.cfg, read lists, the OK run's refusals and the calibration backup, without a controller.

#include "core/bounded_file.h"
#include "reading/calibration_backup.h"
#include "reading/read_list.h"
#include "reading/reading_config.h"
#include "reading/reading_run.h"
#include "tests/reading/reading_fixture.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QThread>
#include <QTimeZone>

using namespace kor;
using kor::test::crlf;
using kor::test::ReadingTest;
using kor::test::smallConfig;

namespace {

class ReadingConfigTest : public ReadingTest {};
class ReadListTest : public ReadingTest {};
class ReadingRunTest : public ReadingTest {};

QStringList replaced(QStringList lines, int index, const QString& with) {
    lines[index] = with;
    return lines;
}
QStringList removed(QStringList lines, int index) {
    lines.removeAt(index);
    return lines;
}

} // namespace

// Every malformed configuration ends in one message naming the file (and the line where there is one);
// the program-wide values stay as they were and no port is asked for.
TEST_F(ReadingConfigTest, MalformedConfigurationIsReportedWithFileAndLine) {
    QStringList tooManyHeaderLines = smallConfig();
    for (int i = 0; i < kHeaderLineCount; ++i)
        tooManyHeaderLines.insert(10, QStringLiteral(",ID_WORD,"));
    const struct {
        const char* name;
        std::optional<QStringList> config; // nothing: no config.cfg
        QString customer;
        int device; // -2: the load itself fails; else the OK run for this option
        int line;   // 0: no line
        const char* says;
    } cases[] = {
        {"no config.cfg", std::nullopt, "7477", -2, 0, "not found"},
        {"no [CUSTOMER]", removed(smallConfig(), 0), "7477", -2, 2, "[CUSTOMER]"},
        {"a section before [CUSTOMER]", QStringList{"[X]"} + smallConfig(), "7477", -2, 1, "[CUSTOMER]"},
        {"customer count not a digit", replaced(smallConfig(), 1, "x"), "7477", -2, 2, "one digit"},
        {"customer count too big", replaced(smallConfig(), 1, "3"), "7477", -2, 2, "3 customer sections"},
        {"customer count too small", replaced(smallConfig(), 1, "1"), "7477", -2, 2, "1 customer sections"},
        {"no [HEADER]", replaced(smallConfig(), 7, "[HEAD]"), "7477", -2, 0, "[HEADER]"},
        {"header count too big", replaced(smallConfig(), 8, "4"), "7477", -2, 9, "4 header sections"},
        {"last header section not closed", removed(smallConfig(), 14), "7477", -2, 13, "not followed"},
        {"no section for the customer", smallConfig(), "9806", -2, 0, "\"9806\""},
        {"device line without fields", replaced(smallConfig(), 3, "GP 300"), "7477", -2, 4, "device line"},
        {"more devices than header names",
         QStringList(smallConfig()).mid(0, 5) + QStringList{"X,x.lst,GEN", "Y,y.lst,GEN"} +
             QStringList(smallConfig()).mid(5),
         "7477", -2, 7, "more device lines"},
        {"header section that does not occur", replaced(smallConfig(), 3, "GP 300,gp.lst,NOPE"), "7477", 0, 4,
         "[NOPE] does not occur"},
        {"header section of more than 51 lines", tooManyHeaderLines, "7477", 0, 10, "more than 51 lines"},
        {"caption whose first occurrence has no read list",
         replaced(replaced(smallConfig(), 3, "A,B,GEN"), 6, "B,b.lst,GEN"), "3030", 0, 4,
         "no read list file"},
        {"OK with no option chosen", smallConfig(), "7477", -1, 0, "no device type chosen"},
    };
    for (const auto& c : cases) {
        QFile::remove(path(kConfigFileName));
        if (c.config) write(kConfigFileName, crlf(*c.config));
        write(QStringLiteral("gp.lst"), "120,CAL_GAIN\r\n");
        Public fresh;
        fresh.CustomerCode = c.customer;
        fresh.DeviceType = QStringLiteral("before");
        fresh.HeaderLines[0] = QStringLiteral("kept");
        fresh.ProgrammingOption = 2;
        op.clear();
        linesMade = 0;
        Context local{fresh, settings, op, dir.path(), ctx.lineFactory, {}};
        ReadingRun run(local);
        const bool loaded = run.load();
        EXPECT_EQ(loaded, c.device != -2) << c.name;
        if (loaded) {
            EXPECT_EQ(run.run(c.device), ReadingRun::End::Refused) << c.name;
        }
        ASSERT_EQ(op.shown.size(), 1u) << c.name << ": " << op.texts().join(" | ").toStdString();
        const auto& shown = op.shown[0];
        EXPECT_EQ(shown.icon, Icon::Critical) << c.name;
        EXPECT_EQ(shown.title, QStringLiteral("Error")) << c.name;
        const QString where = c.line > 0 ? path(kConfigFileName) + QStringLiteral(", line %1: ").arg(c.line)
                                         : path(kConfigFileName) + QStringLiteral(": ");
        EXPECT_TRUE(shown.text.startsWith(where) || (c.device == -1 && !loaded))
            << c.name << ": " << shown.text.toStdString();
        EXPECT_TRUE(shown.text.contains(QLatin1String(c.says))) << c.name << ": " << shown.text.toStdString();
        EXPECT_EQ(fresh.DeviceType, QStringLiteral("before")) << c.name;
        EXPECT_EQ(fresh.HeaderLines[0], QStringLiteral("kept")) << c.name;
        EXPECT_FALSE(fresh.HeaderLinesPending) << c.name;
        EXPECT_EQ(fresh.ProgrammingOption, 2) << c.name;
        EXPECT_EQ(linesMade, 0) << c.name;
    }
}

// The customer's section by code, the count line's one character, HeaderSectionNames, and the read list
// of the first "<caption>," in the whole file.
TEST_F(ReadingConfigTest, SectionsCountsAndTheFirstOccurrenceRule) {
    QStringList lines = smallConfig();
    lines[1] = QStringLiteral("23"); // read as 2
    lines[6] = QStringLiteral("7QRM,other.lst,P415");
    ConfigProblem problem;
    auto nordax = ReadingConfig::parse(QString::fromLatin1(crlf(lines)), "config.cfg", "7477", &problem);
    ASSERT_TRUE(nordax) << problem.text().toStdString();
    EXPECT_EQ(nordax->captions(), QStringList({"GP 300", "7QRM"}));
    EXPECT_EQ(nordax->headerCount(), 2);
    EXPECT_EQ(nordax->headerSectionNames(), QStringList({"GEN", "GEN", ""}));

    auto standard = ReadingConfig::parse(QString::fromLatin1(crlf(lines)), "config.cfg", "3030", &problem);
    ASSERT_TRUE(standard) << problem.text().toStdString();
    EXPECT_EQ(standard->captions(), QStringList({"7QRM"}));
    const auto device = standard->device(0, &problem);
    ASSERT_TRUE(device) << problem.text().toStdString();
    // The NORDAX line comes first: its read list counts; the header section is this line's own.
    EXPECT_EQ(device->readListFile, QStringLiteral("q.lst"));
    EXPECT_EQ(device->headerSection, QStringLiteral("P415"));
    EXPECT_EQ(device->headerLines, QVector<QString>({",SERIAL_NUM_W1,"}));

    EXPECT_EQ(CustomerCodeOfSection("NORDAX"), "7477");
    EXPECT_EQ(CustomerCodeOfSection("ORVELANDA"), "9806");
    EXPECT_EQ(CustomerCodeOfSection("TOLVEN"), QString());
    EXPECT_EQ(CustomerCodeOfSection("3030"), "3030");
}

// The config.cfg shipped beside the tool (the build copies it beside the programs): every customer's devices,
// and header keys of the lengths the identity layouts replace (G 9 characters, S 12, P 15, 15, 20, 27, 21,
// 17, 13 per field).
TEST_F(ReadingConfigTest, TheShippedConfigurationFitsTheIdentityLayouts) {
    const QString shipped = QDir(QCoreApplication::applicationDirPath()).filePath("config.cfg");
    const struct {
        const char* customer;
        QStringList devices;
    } customers[] = {{"7477", {"415 / 627", "7QRM", "Splitter Box", "GP 300"}},
                     {"9806", {"GP 300", "415 / 627", "7QRM", "Splitter Box"}},
                     {"", {"GP 300", "Splitter Box", "415 / 627", "7QRM"}},
                     {"3030", {"415 / 627", "7QRM", "GP 300", "Splitter Box"}}};
    for (const auto& c : customers) {
        ConfigProblem problem;
        const auto config = ReadingConfig::load(shipped, QLatin1String(c.customer), &problem);
        ASSERT_TRUE(config) << problem.text().toStdString();
        EXPECT_EQ(config->captions(), c.devices) << c.customer;
        for (int i = 0; i < c.devices.size(); ++i) {
            const auto device = config->device(i, &problem);
            ASSERT_TRUE(device) << problem.text().toStdString();
            EXPECT_TRUE(QFile::exists(QFileInfo(shipped).dir().filePath(device->readListFile)))
                << device->readListFile.toStdString();
            QList<int> lengths;
            for (const QString& line : device->headerLines)
                lengths << int(line.size());
            QList<int> want;
            if (QLatin1String(c.customer) == QLatin1String("9806")) {
                want = QList<int>(3, 12);
            } else if (device->deviceType == QLatin1String("415 / 627")) {
                for (const auto& [length, words] :
                     {std::pair{15, 5}, {15, 5}, {20, 5}, {27, 2}, {21, 5}, {17, 5}, {13, 5}})
                    want += QList<int>(words, length);
            } else {
                want = QList<int>(11, 9);
            }
            EXPECT_EQ(lengths, want) << c.customer << " " << device->deviceType.toStdString();
            QStringList win, param;
            EXPECT_TRUE(
                LoadReadList(QFileInfo(shipped).dir().filePath(device->readListFile), win, param, &problem))
                << problem.text().toStdString();
            EXPECT_TRUE(win.size() > 0);
        }
    }
}

TEST_F(ReadListTest, FieldsRecordsAndRefusals) {
    EXPECT_EQ(SplitDelimitedLine(" 120 , \"CAL, GAIN\" "), QStringList({"120", "CAL, GAIN"}));
    EXPECT_EQ(SplitDelimitedLine("[501,12]"), QStringList({"[501", "12]"}));

    const struct {
        const char* name;
        QByteArray list;
        int line; // 0: accepted
        const char* says;
    } cases[] = {
        {"reads and a write", "120,CAL_GAIN\r\n[501,12]\r\n\r\n121 , \"CAL_OFFSET\"\n", 0, ""},
        {"a window field that is not a number", "120,A\r\n12a,B\r\n", 2, "\"12a\" is not a window number"},
        {"a window beyond 999", "1000,A\r\n", 1, "not a window number"},
        {"a write record's window not a number", "[5x1,12]\r\n", 1, "is not \"[\" and a window number"},
        {"a write record without \"]\"", "[501,12\r\n", 1, "ends with \"]\""},
        {"three fields", "120,A,B\r\n", 1, "not 3"},
        {"one field", "120\r\n", 1, "not 1"},
        {"the last record cut", "120,CAL_GAIN\r\n121,CAL_OFF", 2, "the last record has no line end"},
        {"the last record cut after its CR", "120,CAL_GAIN\r\n121,CAL_OFFSET\r", 2,
         "the last record has no line end"},
        {"a line longer than 1024 characters", "120,A\r\n121," + QByteArray(1021, 'B') + "\r\n", 2,
         "a line longer than 1024 characters"},
    };
    for (const auto& c : cases) {
        write(QStringLiteral("list.lst"), c.list);
        QStringList win{"7"}, param{"OLD"};
        ConfigProblem problem;
        const bool ok = LoadReadList(path("list.lst"), win, param, &problem);
        EXPECT_EQ(ok, c.line == 0) << c.name;
        if (c.line == 0) {
            EXPECT_EQ(win, QStringList({"7", "120", "[501", "121"})) << c.name;
            EXPECT_EQ(param, QStringList({"OLD", "CAL_GAIN", "12]", "CAL_OFFSET"})) << c.name;
            continue;
        }
        EXPECT_EQ(problem.line, c.line) << c.name;
        EXPECT_TRUE(problem.text().startsWith(path("list.lst") + QStringLiteral(", line %1: ").arg(c.line)))
            << problem.text().toStdString();
        EXPECT_TRUE(problem.what.contains(QLatin1String(c.says)))
            << c.name << ": " << problem.what.toStdString();
        EXPECT_EQ(win, QStringList({"7"})) << c.name; // nothing appended
    }
}

// CalParamNames and CalParamValues hold 1001 read records: exactly that many are taken (write records do
// not count), one more is refused at the line that makes it one too many, also when the list is loaded
// a second time onto what the window already holds.
TEST_F(ReadListTest, AtMost1001ReadRecords) {
    QByteArray list = "[501,1]\r\n";
    for (int i = 0; i < kMaxReadRecords; ++i)
        list += QByteArray::number(100 + i % 800) + ",P" + QByteArray::number(i) + "\r\n";
    write(QStringLiteral("full.lst"), list);
    QStringList win, param;
    ConfigProblem problem;
    ASSERT_TRUE(LoadReadList(path("full.lst"), win, param, &problem)) << problem.text().toStdString();
    EXPECT_EQ(win.size(), kMaxReadRecords + 1);

    write(QStringLiteral("over.lst"), list + "120,ONE_MORE\r\n");
    win.clear();
    param.clear();
    EXPECT_FALSE(LoadReadList(path("over.lst"), win, param, &problem));
    EXPECT_EQ(problem.line, kMaxReadRecords + 2);
    EXPECT_TRUE(problem.what.contains(QLatin1String("more than 1001 read records")));
    EXPECT_TRUE(win.isEmpty());

    QByteArray half;
    for (int i = 0; i < 600; ++i)
        half += "120,P\r\n";
    write(QStringLiteral("half.lst"), half);
    ASSERT_TRUE(LoadReadList(path("half.lst"), win, param, &problem));
    EXPECT_FALSE(LoadReadList(path("half.lst"), win, param, &problem));
    EXPECT_EQ(problem.line, 402); // 600 + 402 = 1002
    EXPECT_EQ(win.size(), 600);
}

// The mends: a read list the read could not go through is refused when OK loads it, before the question
// and before any port; the values of the program stay.
TEST_F(ReadingRunTest, AMalformedReadListIsRefusedBeforeTheQuestionAndAnyPort) {
    write(kConfigFileName, crlf(smallConfig()));
    for (const QByteArray& list :
         {QByteArray("120,A\r\nABC,B\r\n"), QByteArray("120,A\r\n").repeated(1002)}) {
        write(QStringLiteral("gp.lst"), list);
        op.clear();
        pub.CustomerCode = QStringLiteral("7477");
        pub.DeviceType.clear();
        pub.ProgrammingOption = 2;
        ReadingRun run(ctx);
        ASSERT_TRUE(run.load());
        EXPECT_EQ(run.run(0), ReadingRun::End::Refused);
        ASSERT_EQ(op.shown.size(), 1u);
        EXPECT_TRUE(op.shown[0].text.startsWith(path("gp.lst") + QStringLiteral(", line ")))
            << op.shown[0].text.toStdString();
        EXPECT_EQ(pub.ProgrammingOption, 2);
        EXPECT_TRUE(pub.DeviceType.isEmpty());
        EXPECT_TRUE(run.cbWin.isEmpty());
        EXPECT_EQ(linesMade, 0);
    }
}

TEST_F(ReadingRunTest, AMissingReadListEndsTheRunAndTheWindowStaysOpen) {
    write(kConfigFileName, crlf(smallConfig()));
    pub.CustomerCode = QStringLiteral("7477");
    pub.ProgrammingOption = 2;
    ReadingRun run(ctx);
    ASSERT_TRUE(run.load());
    EXPECT_EQ(run.run(1), ReadingRun::End::ReadListMissing);
    ASSERT_EQ(op.shown.size(), 1u);
    EXPECT_EQ(op.shown[0].text, QStringLiteral("File: ") + path("q.lst") + QStringLiteral(" not found"));
    EXPECT_EQ(op.shown[0].title, QStringLiteral("Error"));
    EXPECT_EQ(op.shown[0].icon, Icon::None);
    EXPECT_EQ(pub.DeviceType, QStringLiteral("7QRM"));
    EXPECT_EQ(pub.ReadListFile, QStringLiteral("q.lst"));
    EXPECT_TRUE(pub.HeaderLinesPending);
    EXPECT_EQ(pub.HeaderLines[1], QStringLiteral(",ID_WORD,"));
    EXPECT_EQ(pub.ProgrammingOption, 2);
}

// No: ProgrammingOption 0 and no port outside NORDAX. Every OK loads the list afresh: a second OK holds
// each record once, not the list twice.
TEST_F(ReadingRunTest, TheAnswersWithoutAController) {
    write(kConfigFileName, crlf(smallConfig()));
    write(QStringLiteral("gp.lst"), "120,A\r\n[501,3]\r\n121,B\r\n");
    pub.CustomerCode = QStringLiteral("3030");
    pub.ProgrammingOption = 2;
    ReadingRun run(ctx);
    ASSERT_TRUE(run.load());
    EXPECT_EQ(run.run(0), ReadingRun::End::Finished);
    EXPECT_EQ(pub.ProgrammingOption, 0);
    EXPECT_EQ(run.run(0), ReadingRun::End::Finished);
    EXPECT_EQ(run.cbWin, QStringList({"120", "[501", "121"}));
    EXPECT_EQ(run.cbParam, QStringList({"A", "3]", "B"}));
    ASSERT_EQ(op.shown.size(), 2u);
    EXPECT_EQ(op.shown[0].text, QStringLiteral("Read the calibration parameters before updating?"));
    EXPECT_EQ(op.shown[0].title, QStringLiteral("Backup Calibration"));
    EXPECT_EQ(op.shown[0].icon, Icon::Question);
    EXPECT_EQ(op.shown[0].buttons, Buttons::YesNo);
    EXPECT_EQ(linesMade, 0);
}

// Yes with a read list that holds no record is not a read: refused with the device and its list, no
// port (not even for the NORDAX adjustments), ProgrammingOption and the values of an earlier pump's read
// left for nothing to merge: the window stays open. No with the same list is the ordinary No.
TEST_F(ReadingRunTest, YesWithAnEmptyReadListIsRefused) {
    write(kConfigFileName, crlf(smallConfig()));
    for (const QByteArray& list : {QByteArray(), QByteArray("\r\n  \r\n")}) {
        for (const char* customer : {"3030", "7477"}) {
            SCOPED_TRACE(std::string(customer) + " list \"" + list.toStdString() + "\"");
            write(QStringLiteral("gp.lst"), list);
            op.clear();
            linesMade = 0;
            pub.CustomerCode = QLatin1String(customer);
            pub.ProgrammingOption = 2;
            ReadingRun run(ctx);
            ASSERT_TRUE(run.load());
            op.queueAnswer(Answer::Yes);
            EXPECT_EQ(run.run(0), ReadingRun::End::Refused);
            EXPECT_EQ(pub.ProgrammingOption, 2);
            ASSERT_EQ(op.shown.size(), 2u);
            EXPECT_EQ(op.shown[1].text,
                      QStringLiteral("No calibration can be read from GP 300: its read list ") +
                          path("gp.lst") + QStringLiteral(" holds no record."));
            EXPECT_EQ(op.shown[1].icon, Icon::Critical);
            EXPECT_EQ(op.shown[1].title, QStringLiteral("Error"));
            EXPECT_FALSE(run.readAttempted());
            EXPECT_TRUE(run.backupPath().isEmpty());
            EXPECT_EQ(linesMade, 0);
        }
    }
    pub.CustomerCode = QStringLiteral("3030");
    ReadingRun no(ctx);
    ASSERT_TRUE(no.load());
    EXPECT_EQ(no.run(0), ReadingRun::End::Finished);
    EXPECT_EQ(pub.ProgrammingOption, 0);
}

// A reading run starts from nothing: the names, values, CalEntryLast and identification texts of an
// earlier pump are gone as soon as this one's list is taken, whatever the run then finds.
TEST_F(ReadingRunTest, ARunForgetsWhatAnEarlierPumpGave) {
    write(kConfigFileName, crlf(smallConfig()));
    write(QStringLiteral("gp.lst"), "120,A\r\n");
    pub.CustomerCode = QStringLiteral("3030");
    pub.CalParamNames[0] = QStringLiteral("EARLIER");
    pub.CalParamValues[3] = QStringLiteral("7");
    pub.CalEntryLast = 3;
    pub.Window326Text = QStringLiteral("OP-A");
    pub.Window335Text = QStringLiteral("2.50");
    pub.FirmwareCrcText = QStringLiteral("1234");
    pub.Window400Text = QStringLiteral("1A2B");
    pub.IdentificationRead = {319, 326, 404};
    ReadingRun run(ctx);
    ASSERT_TRUE(run.load());
    EXPECT_EQ(run.run(0), ReadingRun::End::Finished); // No: nothing read
    EXPECT_TRUE(pub.CalParamNames[0].isEmpty());
    EXPECT_TRUE(pub.CalParamValues[3].isEmpty());
    EXPECT_EQ(pub.CalEntryLast, -1);
    for (const QString* text :
         {&pub.Window326Text, &pub.Window335Text, &pub.FirmwareCrcText, &pub.Window400Text})
        EXPECT_TRUE(text->isEmpty());
    EXPECT_TRUE(pub.IdentificationRead.isEmpty());
}

// An OK served while a run waits in one of its yields is refused: no second run, no second port.
TEST_F(ReadingRunTest, ASecondOkWhileARunIsInProgressIsRefused) {
    write(kConfigFileName, crlf(smallConfig()));
    write(QStringLiteral("gp.lst"), "120,A\r\n");
    // COM1 leads nowhere: the first run ends at its port.
    settings.setValue(kAppKORupgrader, kSectionPorts, QStringLiteral("COM1"), path("ttyNone"));
    struct View : ReadingView {
        ReadingRun* run = nullptr;
        std::optional<ReadingRun::End> nested;
        // The run yields before its first byte: a second OK is served there.
        void stage(const QString& what) override {
            if (what == QLatin1String("connection test") && !nested) nested = run->run(0);
        }
    } view;
    pub.CustomerCode = QStringLiteral("3030");
    ReadingRun run(ctx, &view);
    view.run = &run;
    ASSERT_TRUE(run.load());
    op.queueAnswer(Answer::Yes);
    EXPECT_EQ(run.run(0), ReadingRun::End::PortFailed);
    ASSERT_TRUE(view.nested);
    EXPECT_EQ(*view.nested, ReadingRun::End::Busy);
    EXPECT_EQ(op.beeps, 1);
    EXPECT_EQ(run.cbWin, QStringList({"120"})); // loaded once
    // The port of the outer run does not exist: said as it is, not as a port this program holds.
    EXPECT_TRUE(op.texts().last().startsWith(QLatin1String("The port COM1 (")))
        << qPrintable(op.texts().last());
    EXPECT_TRUE(op.texts().last().contains(QLatin1String(") does not exist: ")))
        << qPrintable(op.texts().last());
    EXPECT_FALSE(run.running());
}

TEST(CalibrationBackup, FileNameTextAndAFailedWrite) {
    const QDateTime at(QDate(2026, 12, 13), QTime(7, 1, 2, 45), QTimeZone(3600));
    const struct {
        const char* serial;
        const char* line;
        const char* name;
    } names[] = {
        {"00004711", "COM1", "00004711_20261213-070102.045_COM1.txt"},
        {"SPB/0815", "COM10", "SPB_0815_20261213-070102.045_COM10.txt"},
        {"", "/dev/ttyUSB0", "xxx_20261213-070102.045_ttyUSB0.txt"},
        {"..", "/dev/serial/by-id/usb-FTDI_A1 x-if00", "xxx_20261213-070102.045_usb-FTDI_A1_x-if00.txt"},
        {"a b\\c:d", "", "a_b_c_d_20261213-070102.045_xxx.txt"}};
    for (const auto& n : names)
        EXPECT_EQ(BackupFileName(QLatin1String(n.serial), at, QLatin1String(n.line)), QLatin1String(n.name))
            << n.serial;

    CalibrationRead read;
    read.params = {{120, "CAL_GAIN", "1.2345"}, {121, "CAL OFFSET", "-12"}};
    read.windows = {{319, "80012345"}, {400, ""}};
    read.complete = true;
    const QByteArray text = BackupText("7477", "415 / 627", read, at);
    const QByteArray want = "customer: 7477\n"
                            "device-type: 415 / 627\n"
                            "tool: " +
                            QByteArray::number(KOR_VERSION_MAJOR) + "." +
                            QByteArray::number(KOR_VERSION_MINOR) + "." +
                            QByteArray::number(KOR_VERSION_REVISION) +
                            "\n"
                            "read-at: 2026-12-13T07:01:02+01:00\n"
                            "param 120 CAL_GAIN: 1.2345\n"
                            "param 121 CAL OFFSET: -12\n"
                            "window 319: 80012345\n"
                            "window 400:\n";
    EXPECT_EQ(text, want);
    EXPECT_EQ(BackupText("", "GP 300", CalibrationRead(), at).left(10), QByteArray("customer:\n"));

    QTemporaryDir dir;
    const BackupResult first =
        WriteCalibrationBackup(dir.path(), "7477", "415 / 627", "00004711", "COM1", read, at);
    ASSERT_TRUE(first.ok) << first.reason.toStdString();
    QFile f(first.path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), want);
    const BackupResult second =
        WriteCalibrationBackup(dir.path(), "7477", "415 / 627", "00004711", "COM1", read, at);
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(QFileInfo(second.path).fileName(), QStringLiteral("00004711_20261213-070102.045_COM1-2.txt"));

    // A folder that cannot exist: a file stands where it would be.
    QFile blocker(dir.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const BackupResult failed =
        WriteCalibrationBackup(dir.filePath("blocked/sub"), "", "GP 300", "1", "COM1", read, at);
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failed.reason.isEmpty());
    EXPECT_TRUE(failed.path.startsWith(dir.filePath("blocked/sub/")));
}

// Pumps of one serial number read in the same millisecond on the same line name (two devices of one
// file name in two folders, or a clock that stood still): every writer gets a file of its own holding its
// own values, a file that stood at the name first is never replaced, and no temporary file stays behind.
TEST(CalibrationBackup, WritersAtOnceNeverShareOrReplaceAFile) {
    const QDateTime at(QDate(2026, 12, 13), QTime(7, 1, 2, 500), QTimeZone(3600));
    QTemporaryDir dir;
    const QString taken = dir.filePath(BackupFileName("00004711", at, "COM1"));
    {
        QFile f(taken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("someone else's\n");
    }
    constexpr int kWriters = 16;
    std::vector<BackupResult> results(kWriters);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int k = 0; k < kWriters; ++k) {
        threads.emplace_back(QThread::create([&, k] {
            CalibrationRead read;
            read.params = {{120, "CAL_GAIN", QString::number(k)}};
            read.windows = {{323, "00004711"}, {404, "1234"}};
            results[size_t(k)] =
                WriteCalibrationBackup(dir.path(), "7477", "GP 300", "00004711", "COM1", read, at);
        }));
    }
    for (auto& t : threads)
        t->start();
    for (auto& t : threads)
        t->wait();
    QStringList paths;
    for (int k = 0; k < kWriters; ++k) {
        const BackupResult& r = results[size_t(k)];
        ASSERT_TRUE(r.ok) << qPrintable(r.reason);
        EXPECT_FALSE(paths.contains(r.path)) << qPrintable(r.path);
        paths << r.path;
        QString error;
        const auto b = ReadCalibrationBackup(r.path, &error);
        ASSERT_TRUE(b) << qPrintable(error);
        EXPECT_EQ(b->params.value(0).value, QString::number(k)) << qPrintable(r.path);
    }
    QFile first(taken);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), QByteArray("someone else's\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), kWriters + 1);
}

// config.cfg and a read list are read up to 1 MiB: a file of exactly that size is taken, one byte more is
// refused with the file and the reason, whatever it holds (here blank lines after good content).
TEST_F(ReadingConfigTest, EachFileOneByteOverItsBoundIsRefused) {
    auto padded = [](QByteArray bytes, qint64 size) {
        while (bytes.size() + 2 <= size)
            bytes += "\r\n";
        if (bytes.size() < size) bytes += "\n";
        return bytes;
    };
    for (const qint64 extra : {0, 1}) {
        SCOPED_TRACE(extra);
        write(kConfigFileName, padded(crlf(smallConfig()), kTextFileMaxBytes + extra));
        ConfigProblem problem;
        const auto config = ReadingConfig::load(path(kConfigFileName), QStringLiteral("7477"), &problem);
        EXPECT_EQ(config.has_value(), extra == 0) << problem.text().toStdString();
        if (extra) {
            EXPECT_EQ(problem.text(), path(kConfigFileName) +
                                          QStringLiteral(": larger than 1 MiB, the most such a file may be"));
        }

        write(QStringLiteral("gp.lst"), padded("120,CAL_GAIN\r\n", kTextFileMaxBytes + extra));
        QStringList win, param;
        EXPECT_EQ(LoadReadList(path(QStringLiteral("gp.lst")), win, param, &problem), extra == 0);
        if (extra) {
            EXPECT_EQ(problem.text(), path(QStringLiteral("gp.lst")) +
                                          QStringLiteral(": larger than 1 MiB, the most such a file may be"));
        }
    }
}

// A serial number of any length gives a name the file systems take: cut to 64 characters, followed by
// "~" and eight hexadecimal digits of its SHA-256, so that two long serial numbers that share their first
// 64 characters get two names; the full serial number is inside the file (window 323).
TEST(CalibrationBackup, ALongSerialNumberGivesAShortUniqueName) {
    const QDateTime at(QDate(2026, 12, 13), QTime(7, 1, 2), QTimeZone(3600));
    const QString longSerial = QString(240, QLatin1Char('7'));
    const QString other = QString(239, QLatin1Char('7')) + QLatin1Char('8');
    const QString a = BackupFileName(longSerial, at, "COM1");
    const QString b = BackupFileName(other, at, "COM1");
    EXPECT_NE(a, b);
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(longSerial.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
    EXPECT_EQ(a, QString(64, QLatin1Char('7')) + QLatin1Char('~') + hash +
                     QStringLiteral("_20261213-070102.000_COM1.txt"));
    // The longest line name as well, with room for "-2" .. "-999" and the hidden temporary name.
    const QString longest = BackupFileName(longSerial, at, QString(300, QLatin1Char('x')));
    EXPECT_LE(longest.toUtf8().size() + 4 + 15, 255) << qPrintable(longest);
    // 64 characters exactly are kept as they are.
    EXPECT_EQ(BackupFileName(QString(64, QLatin1Char('5')), at, "COM1"),
              QString(64, QLatin1Char('5')) + QStringLiteral("_20261213-070102.000_COM1.txt"));

    QTemporaryDir dir;
    CalibrationRead read;
    read.params = {{120, "CAL_GAIN", "1.5"}};
    read.windows = {{323, longSerial}, {404, "1234"}};
    const BackupResult written =
        WriteCalibrationBackup(dir.path(), "7477", "GP 300", longSerial, "COM1", read, at);
    ASSERT_TRUE(written.ok) << written.reason.toStdString();
    QString error;
    const auto back = ReadCalibrationBackup(written.path, &error);
    ASSERT_TRUE(back) << error.toStdString();
    ASSERT_EQ(back->windows.size(), 2);
    EXPECT_EQ(back->windows[0].second, longSerial);
}

// What the writer writes, the reader takes back as it was; what it could not have written is refused with
// the line.
TEST(CalibrationBackup, TheReaderTakesWhatTheWriterWritesAndNothingElse) {
    const QDateTime at(QDate(2026, 12, 13), QTime(7, 1, 2), QTimeZone(3600));
    CalibrationRead read;
    read.params = {{120, "CAL_GAIN", "1.2345"}, {121, "CAL OFFSET", "-12"}, {122, "EMPTY_LATER", "~"}};
    for (const IdentificationWindow& id : IdentificationWindows())
        read.windows << CalibrationRead::Window{id.window,
                                                id.window == 400 ? QString() : QStringLiteral("W")};
    read.complete = true;
    QTemporaryDir dir;
    const BackupResult w = WriteCalibrationBackup(dir.path(), "7477", "GP 300", "1", "COM1", read, at);
    ASSERT_TRUE(w.ok);
    QString error;
    const auto b = ReadCalibrationBackup(w.path, &error);
    ASSERT_TRUE(b) << error.toStdString();
    EXPECT_EQ(b->customer, QStringLiteral("7477"));
    EXPECT_EQ(b->deviceType, QStringLiteral("GP 300"));
    ASSERT_EQ(b->params.size(), 3);
    EXPECT_EQ(b->params[1].name, QStringLiteral("CAL OFFSET"));
    EXPECT_EQ(b->params[1].value, QStringLiteral("-12"));
    EXPECT_EQ(b->params[1].line, 6);
    EXPECT_EQ(b->windows.size(), IdentificationWindows().size());

    QFile f(w.path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    const struct {
        const char* what;
        QByteArray text;
        const char* says;
    } bad[] = {
        {"cut after the header", good.left(good.indexOf("param")),
         "no \"window 404:\" line: the file is cut"},
        {"cut inside a line", good.chopped(2), "the last line has no line end: the file is cut"},
        {"a window twice", good + "window 319: W\n", "window 319 a second time"},
        {"a customer code of letters", "customer: ABCD\n" + good.mid(good.indexOf("device-type")),
         "line 1: \"ABCD\" is not a customer code"},
        {"a NUL in a value",
         QByteArray(good).replace("1.2345", QByteArray("1.2\0"
                                                       "45",
                                                       6)),
         "line 5: a character outside 32..127"},
    };
    for (const auto& c : bad) {
        const QString path = QDir(dir.path()).filePath(QStringLiteral("bad.txt"));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.text);
        out.close();
        QString why;
        EXPECT_FALSE(ReadCalibrationBackup(path, &why)) << c.what;
        EXPECT_TRUE(why.contains(QLatin1String(c.says))) << c.what << ": " << why.toStdString();
    }
}
