// The reading window's OK run (engine) against simulated pumps, with the config.cfg and read lists the
// build puts beside the programs; every byte in its line time (the simulator throttled).

#include "calibration/calibration_update.h"
#include "check_fixture.h"
#include "programming/parameter_listing.h"
#include "reading/reading_run.h"
#include "tests/platform/qt_print.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace kor {
namespace {

struct CaptionView : ReadingView {
    QStringList captions;
    void comPortCaption(const QString& caption) override { captions << caption; }
};

struct ReadFixture : test::SimFixture {
    ReadFixture() {
        ctx.appFolder = QCoreApplication::applicationDirPath();
        store.set(kAppKORupgrader, QStringLiteral("BackupFolder"), backups());
    }
    QString backups() const { return dir.filePath(QStringLiteral("backups")); }
    QStringList backupFiles() const { return QDir(backups()).entryList(QDir::Files); }
    QByteArray backupText() const {
        const QStringList files = backupFiles();
        if (files.size() != 1) return QByteArray();
        QFile f(QDir(backups()).filePath(files[0]));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The OK run for `device` under `customer`, the backup question answered Yes.
    ReadingRun::End read(const QString& customer, const QString& device) {
        pub.CustomerCode = customer;
        pub.ProgrammingOption = 2;
        run = std::make_unique<ReadingRun>(ctx, &view);
        run->setCheckConnectionPauseMs(0);
        if (!run->load()) return ReadingRun::End::NotRun;
        op.queueAnswer(Answer::Yes);
        return run->run(int(run->deviceCaptions().indexOf(device)));
    }

    CaptionView view;
    std::unique_ptr<ReadingRun> run;
};

using ReadAgainstSim = ReadFixture;

// NORDAX, general model: the list in order with its write record, every identification window, the
// backup holding exactly what was read, then the adjustments (8 and 0 set to "0", 108 from "000006" to
// "000004").
TEST_F(ReadAgainstSim, ACompleteNordaxReadIsBackedUpAndAdjusted) {
    ASSERT_TRUE(startSim(QStringLiteral("reading.ini"), {"--throttle"})) << qPrintable(sim->error());
    pub.CalParamNames[4] = QStringLiteral("CAL_OF_AN_EARLIER_READ");
    EXPECT_EQ(read(QStringLiteral("7477"), QStringLiteral("GP 300")), ReadingRun::End::Finished)
        << qPrintable(op.texts().join(" | "));
    EXPECT_EQ(pub.ProgrammingOption, 1);
    EXPECT_EQ(view.captions, QStringList({"READING CALIBRATION"}));
    EXPECT_EQ(pub.DeviceType, QStringLiteral("GP 300"));
    EXPECT_EQ(pub.ReadListFile, QStringLiteral("gp300.lst"));
    EXPECT_EQ(pub.HeaderLines[10], QStringLiteral(",ID_WORD,"));
    EXPECT_EQ(pub.CalEntryLast, 4);
    // The write record is not a name: the reads after it move up, and the entry it adds has no name.
    EXPECT_EQ(pub.CalParamNames.mid(0, 5),
              QVector<QString>({"CAL_P_GAIN", "CAL_P_OFFSET", "CAL_TEMP_GAIN", "CAL_TEMP_OFFSET", ""}));
    EXPECT_EQ(pub.CalParamValues.mid(0, 4), QVector<QString>({"1.2345", "250", "0.875", "3"}));
    EXPECT_EQ(pub.Window319Text, QStringLiteral("80012345"));
    EXPECT_EQ(pub.Window326Text, QStringLiteral("OP01"));
    EXPECT_EQ(pub.Window335Text, QStringLiteral("2.50"));
    EXPECT_EQ(pub.FirmwareCrcText, QStringLiteral("1234"));
    EXPECT_EQ(pub.Window407Text, QStringLiteral("P1.03"));

    ASSERT_EQ(op.shown.size(), 2u) << qPrintable(op.texts().join(" | "));
    EXPECT_EQ(op.shown[1].text, QStringLiteral("Backup Calibration OK"));
    EXPECT_EQ(op.shown[1].icon, Icon::Information);
    EXPECT_EQ(op.shown[1].title, kAppTitle);
    EXPECT_EQ(op.shown[1].details, run->backupPath());
    ASSERT_EQ(backupFiles().size(), 1);
    EXPECT_TRUE(backupFiles()[0].startsWith(QLatin1String("00004711_"))) << qPrintable(backupFiles()[0]);
    const QList<QByteArray> lines = backupText().split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], "customer: 7477");
    EXPECT_EQ(lines[1], "device-type: GP 300");
    EXPECT_TRUE(lines[2].startsWith("tool: "));
    EXPECT_TRUE(lines[3].startsWith("read-at: 20"));
    EXPECT_EQ(lines.mid(4), QList<QByteArray>({"param 120 CAL_P_GAIN: 1.2345",
                                               "param 121 CAL_P_OFFSET: 250",
                                               "param 124 CAL_TEMP_GAIN: 0.875",
                                               "param 125 CAL_TEMP_OFFSET: 3",
                                               "window 319: 80012345",
                                               "window 323: 00004711",
                                               "window 325: A",
                                               "window 320: KP415",
                                               "window 321: S07",
                                               "window 322: PS000123",
                                               "window 324: B",
                                               "window 326: OP01",
                                               "window 327: L1B2",
                                               "window 328: 240115",
                                               "window 329: 3",
                                               "window 335: 2.50",
                                               "window 400: 1A2B",
                                               "window 401: 3C4D",
                                               "window 402: 5E6F",
                                               "window 404: 1234",
                                               "window 406: R1.10",
                                               "window 407: P1.03",
                                               ""}));

    const test::SimMemory m = sim->stop();
    EXPECT_EQ(m.state.value("window.501"), QStringLiteral("7"));
    EXPECT_EQ(m.state.value("window.8"), QStringLiteral("0"));
    EXPECT_EQ(m.state.value("window.0"), QStringLiteral("0"));
    EXPECT_EQ(m.state.value("window.108"), QStringLiteral("000004"));
}

// ORVELANDA: the access codes go to 502, 949, 506 before the list and to 949, 506 after it; only the
// identification windows of every customer are read.
TEST_F(ReadAgainstSim, OrvelandaWritesTheAccessCodesAroundTheList) {
    ASSERT_TRUE(startSim(QStringLiteral("reading-orvelanda.ini"), {"--log", "--throttle"}))
        << qPrintable(sim->error());
    EXPECT_EQ(read(QStringLiteral("9806"), QStringLiteral("GP 300")), ReadingRun::End::Finished)
        << qPrintable(op.texts().join(" | "));
    EXPECT_EQ(pub.ProgrammingOption, 1);
    EXPECT_EQ(pub.Window323Text, QStringLiteral("ORV-00042"));
    EXPECT_EQ(pub.HeaderLines[0], QStringLiteral(",ORV_IDWORD,"));
    QStringList ids;
    for (const auto& w : run->lastRead().windows)
        ids << QString::number(w.window);
    EXPECT_EQ(ids, QStringList({"319", "323", "325", "400", "401", "402", "404", "406", "407"}));
    sim->stop();
    QStringList order;
    for (const QString& line : sim->logText().split(QLatin1Char('\n'))) {
        for (const char* what : {"write win 502", "write win 949", "write win 506", "read win 120",
                                 "read win 125", "read win 319"})
            if (line.contains(QLatin1String(what)) && line.contains(QLatin1String("frame")))
                order << QLatin1String(what);
    }
    EXPECT_EQ(order, QStringList({"write win 502", "write win 949", "write win 506", "read win 120",
                                  "read win 125", "write win 949", "write win 506", "read win 319"}));
}

// "415 / 627" whose application runs at 38400: found by the first window-0 read at 38400, read for the
// standard profile "3030" (no NORDAX adjustments, only the identification windows of every customer).
TEST_F(ReadAgainstSim, A415At38400IsReadForTheStandardProfile) {
    ASSERT_TRUE(startSim(QStringLiteral("reading-415-38400.ini"), {"--throttle"}))
        << qPrintable(sim->error());
    EXPECT_EQ(read(QStringLiteral("3030"), QStringLiteral("415 / 627")), ReadingRun::End::Finished)
        << qPrintable(op.texts().join(" | "));
    EXPECT_EQ(pub.ProgrammingOption, 1);
    EXPECT_EQ(pub.CalParamValues.mid(0, 4), QVector<QString>({"0.9876", "312", "-7", "6200"}));
    EXPECT_EQ(pub.HeaderLines[31], QStringLiteral(",HW_MODIF__5,"));
    EXPECT_EQ(run->lastRead().windows.size(), 9);
    const test::SimMemory m = sim->stop();
    EXPECT_EQ(m.state.value("speed"), QStringLiteral("38400"));
    EXPECT_EQ(m.state.value("window.501"), QStringLiteral("12"));
    EXPECT_FALSE(m.state.contains("window.8"));
}

// "7QRM" is read without the window-0 check (this one does not know window 0); NORDAX then sets no
// windows 8 and 0, and reads 326..335 not at all.
TEST_F(ReadAgainstSim, A7QRMIsReadWithoutTheWindow0Check) {
    ASSERT_TRUE(startSim(QStringLiteral("reading-7qrm.ini"), {"--throttle"})) << qPrintable(sim->error());
    EXPECT_EQ(read(QStringLiteral("7477"), QStringLiteral("7QRM")), ReadingRun::End::Finished)
        << qPrintable(op.texts().join(" | "));
    EXPECT_EQ(pub.ProgrammingOption, 1);
    EXPECT_EQ(pub.CalParamValues.mid(0, 3), QVector<QString>({"100", "-250", "4095.5"}));
    EXPECT_EQ(run->lastRead().windows.size(), 13);
    const test::SimMemory m = sim->stop();
    EXPECT_FALSE(m.state.contains("window.8"));
    EXPECT_FALSE(m.state.contains("window.0"));
    EXPECT_EQ(m.state.value("window.108"), QStringLiteral("000004"));
}

// A switched-off controller: seven unanswered window-0 reads, "CHECK CONNECTION", the window closes,
// nothing read, no backup.
TEST_F(ReadAgainstSim, SevenUnansweredReadsEndInCheckConnection) {
    ASSERT_TRUE(startSimText(QStringLiteral("[controller]\npower = off\n"), {"--throttle"}))
        << qPrintable(sim->error());
    EXPECT_EQ(read(QStringLiteral("3030"), QStringLiteral("GP 300")), ReadingRun::End::NoConnection);
    EXPECT_EQ(view.captions, QStringList({"CHECK CONNECTION"}));
    EXPECT_EQ(pub.ProgrammingOption, 2);
    EXPECT_FALSE(run->readAttempted());
    EXPECT_TRUE(backupFiles().isEmpty());
    EXPECT_EQ(op.texts(), QStringList({"Read the calibration parameters before updating?"}));
}

// A parameter that comes back empty stops the read with its name; an empty window 400 does not stop it
// and leaves its text empty (nothing of the earlier read stays), with no line in the backup.
TEST_F(ReadAgainstSim, AnEmptyValueStopsTheReadAndAnEmptyWindow400DoesNot) {
    const QString pump =
        QStringLiteral("[windows]\n0 = 1\n120 = 1.5\n121 = %1\n124 = 2\n125 = 3\n501 = 0\n400 = %2\n");
    ASSERT_TRUE(startSimText(pump.arg(QStringLiteral("\"\""), QStringLiteral("1A2B")), {"--throttle"}))
        << qPrintable(sim->error());
    EXPECT_EQ(read(QStringLiteral("3030"), QStringLiteral("GP 300")), ReadingRun::End::Finished);
    EXPECT_EQ(pub.ProgrammingOption, 2);
    EXPECT_TRUE(
        op.texts().contains(QStringLiteral("Invalid Calibration Data. Parameter CAL_P_OFFSET is empty")))
        << qPrintable(op.texts().join(" | "));
    EXPECT_EQ(op.shown.back().icon, Icon::Critical);
    EXPECT_TRUE(backupFiles().isEmpty());
    EXPECT_EQ(run->lastRead().params.size(), 1);
    EXPECT_EQ(pub.CalParamNames[1], QStringLiteral("CAL_P_OFFSET")); // the names are kept all the same
    sim->stop();

    op.clear();
    pub.Window400Text = QStringLiteral("OLD");
    pub.Window319Text = QStringLiteral("OLD");
    ASSERT_TRUE(startSimText(pump.arg(QStringLiteral("7"), QStringLiteral("\"\"")), {"--throttle"}))
        << qPrintable(sim->error());
    EXPECT_EQ(read(QStringLiteral("3030"), QStringLiteral("GP 300")), ReadingRun::End::Finished);
    EXPECT_EQ(pub.ProgrammingOption, 1);
    EXPECT_EQ(pub.Window400Text, QString());
    EXPECT_EQ(pub.Window319Text, QStringLiteral("80012345"));
    // The window the read asked keeps its line, empty: restored, it gives no value.
    EXPECT_TRUE(backupText().contains("\nwindow 400:\n")) << backupText().toStdString();
    EXPECT_TRUE(backupText().contains("\nwindow 401: 3C4D\n")) << backupText().toStdString();
}

// Two pumps in one session: A (reading.ini), then B, whose windows 326, 328 and 404 answer empty. Nothing
// of A is in B's values, backup, listing or crc_fp check: B's operator and test date keep the listing's
// words, its missing firmware CRC fits no listing.
TEST_F(ReadAgainstSim, TheSecondPumpCarriesNothingOfTheFirst) {
    ASSERT_TRUE(startSim(QStringLiteral("reading.ini"), {"--throttle"})) << qPrintable(sim->error());
    ASSERT_EQ(read(QStringLiteral("7477"), QStringLiteral("GP 300")), ReadingRun::End::Finished);
    ASSERT_EQ(pub.Window326Text, QStringLiteral("OP01"));
    ASSERT_EQ(pub.FirmwareCrcText, QStringLiteral("1234"));
    sim->stop();
    QDir(backups()).removeRecursively();

    QFile scenario(QDir(test::SimProcess::scenarioFolder()).filePath(QStringLiteral("reading.ini")));
    ASSERT_TRUE(scenario.open(QIODevice::ReadOnly));
    QString pumpB = QString::fromUtf8(scenario.readAll());
    for (const char* from :
         {"\n323 = 00004711\n", "\n326 = OP01\n", "\n328 = 240115\n", "\n404 = 1234\n", "\n120 = 1.2345\n"}) {
        const QString line = QLatin1String(from);
        ASSERT_TRUE(pumpB.contains(line)) << from;
        const QString window = line.mid(1, 3);
        const QString value = window == QLatin1String("323")   ? QStringLiteral("00004712")
                              : window == QLatin1String("120") ? QStringLiteral("9.75")
                                                               : QStringLiteral("\"\"");
        pumpB.replace(line, QStringLiteral("\n%1 = %2\n").arg(window, value));
    }
    op.clear();
    ASSERT_TRUE(startSimText(pumpB, {"--throttle"})) << qPrintable(sim->error());
    ASSERT_EQ(read(QStringLiteral("7477"), QStringLiteral("GP 300")), ReadingRun::End::Finished)
        << qPrintable(op.texts().join(" | "));
    EXPECT_EQ(pub.ProgrammingOption, 1);
    EXPECT_EQ(pub.Window323Text, QStringLiteral("00004712"));
    EXPECT_EQ(pub.CalParamValues[0], QStringLiteral("9.75"));
    EXPECT_EQ(pub.Window326Text, QString());
    EXPECT_EQ(pub.Window328Text, QString());
    EXPECT_EQ(pub.FirmwareCrcText, QString());
    EXPECT_EQ(pub.Window327Text, QStringLiteral("L1B2")); // B's own
    for (int window : {326, 328, 404})
        EXPECT_FALSE(pub.IdentificationRead.contains(window)) << window;
    const QByteArray backup = backupText();
    for (const char* absent : {"OP01", "240115"})
        EXPECT_FALSE(backup.contains(absent)) << absent << "\n" << backup.toStdString();
    // B's empty answers are its own: empty lines, never A's values.
    for (const char* empty : {"\nwindow 326:\n", "\nwindow 328:\n", "\nwindow 404:\n"})
        EXPECT_TRUE(backup.contains(empty)) << empty << "\n" << backup.toStdString();
    EXPECT_TRUE(backup.contains("window 323: 00004712\n")) << backup.toStdString();

    // The listing the update is made from: its crc_fp is A's firmware CRC (4660 = 0x1234).
    QByteArray listing = "512\r\n2,CAL_P_GAIN,1\r\n2,CAL_P_OFFSET,0\r\n2,CAL_TEMP_GAIN,1\r\n"
                         "2,CAL_TEMP_OFFSET,0\r\n2,crc_fp,4660\r\n";
    for (int i = 0; i < 46; ++i)
        listing += "2,ID_WORD," + QByteArray::number(0x4100 + i) + "\r\n";
    const QString par = dir.filePath(QStringLiteral("par.txt"));
    {
        QFile f(par);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(listing);
    }
    const auto field = ParameterListing::firmwareCrcField(par);
    ASSERT_TRUE(field);
    EXPECT_FALSE(ParameterListing::firmwareCrcMatches(*field, pub.FirmwareCrcText));

    const QString saved = UpdateListingWithoutWindow(ctx, par, dir.filePath(QStringLiteral("b.txt")));
    ASSERT_FALSE(saved.isEmpty()) << qPrintable(op.texts().join(" | "));
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    QList<QByteArray> words;
    for (const QByteArray& l : lines)
        if (l.startsWith("2,ID_WORD,")) words << l.mid(10).trimmed();
    ASSERT_EQ(words.size(), 46);
    // Layout G: operator occurrences 33-37, test starting date 40-42 keep the listing's words.
    for (int occurrence : {33, 34, 35, 36, 37, 40, 41, 42})
        EXPECT_EQ(words[occurrence - 1], QByteArray::number(0x4100 + occurrence - 1)) << occurrence;
    // The serial number (18-22) and the line and bench (38-39) are B's.
    EXPECT_EQ(words[17], QByteArray::number('0' * 256 + '0'));
    EXPECT_EQ(words[20], QByteArray::number('1' * 256 + '2'));
    EXPECT_EQ(words[37], QByteArray::number('L' * 256 + '1'));
    EXPECT_TRUE(lines.contains("2, CAL_P_GAIN,9.75\r"));
}

// The first OK ends at a port that fails; the second finds the pump. The list is read once, each name
// once, and the merge finds every name (a doubled list would look for ", NAME," twice and fail).
TEST_F(ReadAgainstSim, AnOkAfterAPortFailureReadsEachRecordOnce) {
    ASSERT_TRUE(startSim(QStringLiteral("reading.ini"), {"--throttle"})) << qPrintable(sim->error());
    const QString device = sim->device();
    store.setValue(kAppKORupgrader, kSectionPorts, QStringLiteral("COM1"),
                   dir.filePath(QStringLiteral("none")));
    pub.CustomerCode = QStringLiteral("3030");
    pub.ProgrammingOption = 2;
    ReadingRun window(ctx, &view);
    window.setCheckConnectionPauseMs(0);
    ASSERT_TRUE(window.load());
    const int gp300 = int(window.deviceCaptions().indexOf(QStringLiteral("GP 300")));
    op.queueAnswer(Answer::Yes);
    EXPECT_EQ(window.run(gp300), ReadingRun::End::PortFailed);
    EXPECT_TRUE(op.texts().last().contains(QLatin1String("does not exist"))) << qPrintable(op.texts().last());

    store.setValue(kAppKORupgrader, kSectionPorts, QStringLiteral("COM1"), device);
    op.queueAnswer(Answer::Yes);
    EXPECT_EQ(window.run(gp300), ReadingRun::End::Finished) << qPrintable(op.texts().join(" | "));
    EXPECT_EQ(pub.ProgrammingOption, 1);
    EXPECT_EQ(window.cbWin, QStringList({"120", "121", "[501", "124", "125"}));
    EXPECT_EQ(pub.CalEntryLast, 4);
    EXPECT_EQ(pub.CalParamNames.mid(0, 6),
              QVector<QString>({"CAL_P_GAIN", "CAL_P_OFFSET", "CAL_TEMP_GAIN", "CAL_TEMP_OFFSET", "", ""}));

    const QString par = dir.filePath(QStringLiteral("par.txt"));
    {
        QFile f(par);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("512\r\n2,CAL_P_GAIN,1\r\n2,CAL_P_OFFSET,0\r\n2,CAL_TEMP_GAIN,1\r\n2,CAL_TEMP_OFFSET,0\r\n" +
                QByteArray("2,ID_WORD,8224\r\n").repeated(46));
    }
    op.clear();
    EXPECT_FALSE(UpdateListingWithoutWindow(ctx, par, QString()).isEmpty())
        << qPrintable(op.texts().join(" | "));
    EXPECT_EQ(pub.CalibrationDone, 0);
    EXPECT_TRUE(op.shown.empty()) << qPrintable(op.texts().join(" | "));
}

// A backup that cannot be written: the path and the reason, and no calibration to import later.
TEST_F(ReadAgainstSim, ABackupThatCannotBeWrittenTakesTheReadBack) {
    QFile blocker(dir.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    store.set(kAppKORupgrader, QStringLiteral("BackupFolder"), dir.filePath(QStringLiteral("blocked/sub")));
    ASSERT_TRUE(startSim(QStringLiteral("reading.ini"), {"--throttle"})) << qPrintable(sim->error());
    EXPECT_EQ(read(QStringLiteral("3030"), QStringLiteral("GP 300")), ReadingRun::End::Finished);
    EXPECT_EQ(pub.ProgrammingOption, 2);
    EXPECT_TRUE(run->backupFailed());
    EXPECT_FALSE(op.texts().contains(QStringLiteral("Backup Calibration OK")));
    EXPECT_EQ(op.shown.back().icon, Icon::Critical);
    EXPECT_TRUE(op.shown.back().text.contains(dir.filePath(QStringLiteral("blocked/sub/00004711_"))))
        << qPrintable(op.shown.back().text);
}

} // namespace
} // namespace kor
