// Restore from a backup in the programming window, against kor-sim: "Import from backup…", START,
// "Import the read Calibration?", the Calibration window with the revision dialog, update.txt, and the
// EEPROM programmed from it.

#include "check_fixture.h"

#include "app/application_steps.h"
#include "calibration/calibration.h"
#include "calibration/identity_fit.h"
#include "calibration/revision.h"
#include "core/line_memory.h"
#include "programming/program_form_new.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>

namespace kor {
namespace {

const QString kBootloaderAt9600 =
    QStringLiteral("[controller]\nstart = bootloader\n[bootloader]\nspeed = 9600\n");

struct CalibrationWindowE2E : test::SimFixture {
    // What the connection check leaves of a new bootloader at 9600 that programs the EEPROM itself, and a
    // config.cfg whose standard profile's device has eleven identity words (HGEN).
    void checkedAt9600WithGeneralHeader() {
        pub.PortSettings = QStringLiteral("9600,N,8,1");
        pub.BootType = QStringLiteral("NEWBOOT");
        pub.BootOffersEeprom = true;
        file(QStringLiteral("config.cfg"),
             "[CUSTOMER]\r\n1\r\n[3030]\r\nGeneral,gen.txt,HGEN\r\n[HEADER]\r\n1\r\n"
             "[HGEN]\r\n,ID_WORD,\r\n,ID_WORD,\r\n,ID_WORD,\r\n,ID_WORD,\r\n,ID_WORD,\r\n"
             ",ID_WORD,\r\n,ID_WORD,\r\n,ID_WORD,\r\n,ID_WORD,\r\n,ID_WORD,\r\n,ID_WORD,\r\n"
             "[END]\r\n");
    }
    QString file(const QString& name, const QByteArray& content) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
};

// `n` identity words of `text`, padded with blanks to the 2 * n characters they hold (at least 10).
QByteArray words(const QByteArray& text, int n) {
    const QByteArray padded = text.leftJustified(std::max(10, 2 * n), ' ');
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b += "2,ID_WORD," + QByteArray::number(quint8(padded[2 * i]) * 256 + quint8(padded[2 * i + 1])) +
             "\r\n";
    return b;
}

TEST_F(CalibrationWindowE2E, ImportFromBackupThenStartProgramsTheUpdatedListing) {
    ASSERT_TRUE(startSimText(kBootloaderAt9600)) << sim->error().toStdString();
    checkedAt9600WithGeneralHeader();
    const QByteArray listing =
        "512\r\n2,VREF,4096\r\n2,GAIN,1\r\n2,crc_fp,4660\r\n" + words("", 46) + "2,VE,250\r\n";
    const QString par = file(QStringLiteral("par.txt"), listing);
    const QString backup = file(QStringLiteral("pump.backup"),
                                "customer: 3030\ndevice-type: General\ntool: 1.1.9\nread-at: x\n"
                                "param 210 GAIN: 40000\nwindow 319: PN\nwindow 323: SN\nwindow 325: L\n"
                                "window 320: MO\nwindow 321: SP\nwindow 322: PS\nwindow 324: ME\n"
                                "window 326: OP\nwindow 327: LB\nwindow 328: 261213\nwindow 329: 3\n"
                                "window 335: 9.9bar\nwindow 404: 1234\n");
    store.set(kAppKORupgrader, QStringLiteral("Parameter"), par);
    store.set(kAppKORupgrader, QStringLiteral("CEEP"), QStringLiteral("1"));
    store.set(kAppKORRireveze, QStringLiteral("Customer"), QStringLiteral("3030")); // the backup's own

    auto f = std::make_unique<ProgramFormNEW>(ctx);
    f->setCalibrationImport(CalibrationImportFor(ctx, *f, [] { return false; }));
    f->show();
    ASSERT_TRUE(f->CheckEeprom->isChecked());
    op.queueFile(backup);
    op.queueAnswer(Answer::Yes); // restore into a pump whose serial number was not read
    QTest::mouseClick(f->CmdImportBackup, Qt::LeftButton);
    EXPECT_EQ(pub.ProgrammingOption, 1);
    // Nothing of this pump was read: the restore is asked, naming the backup's serial number and the one
    // read last on the line (none here).
    ASSERT_GE(op.shown.size(), 1u);
    EXPECT_EQ(op.shown[0].title, QStringLiteral("Restore Calibration"));
    EXPECT_TRUE(op.shown[0].text.contains(QLatin1String("Serial number in the backup: \"SN\"")) &&
                op.shown[0].text.contains(QLatin1String("Serial number read last on COM1: none read")))
        << op.shown[0].text.toStdString();
    EXPECT_EQ(pub.DeviceType, QStringLiteral("General"));
    EXPECT_EQ(pub.CalParamNames[0], QStringLiteral("GAIN"));

    // The operator in the modal windows: OK in the Calibration window, OK in the revision dialog.
    bool calibrationOk = false;
    QTimer operatorHand;
    QObject::connect(&operatorHand, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // Each click in a handler of its own: a timer's slot does not run again while it is on the stack.
        if (auto* r = qobject_cast<Revision*>(modal)) {
            QTimer::singleShot(0, r, [r] { r->onCmdOKClick(); });
        } else if (auto* c = qobject_cast<Calibration*>(modal); c && !calibrationOk) {
            calibrationOk = true;
            QTimer::singleShot(0, c, [c] { c->onCmdOKClick(); });
        }
    });
    operatorHand.start(50);
    op.queueAnswer(Answer::Yes); // Import the read Calibration?
    op.queueAnswer(Answer::No);  // Save the file ... before programming? -> update.txt
    QTest::mouseClick(f->StartCommand, Qt::LeftButton);
    operatorHand.stop();

    const QString update = dir.filePath(QStringLiteral("update.txt"));
    ASSERT_EQ(op.texts().size(), 5) << op.texts().join('|').toStdString();
    EXPECT_EQ(op.texts()[2], QStringLiteral("Import the read Calibration?"));
    EXPECT_EQ(op.shown[2].title, QStringLiteral("Import Calibration"));
    EXPECT_EQ(op.texts()[3], QStringLiteral("Save the file par_SN.txt before programming?"));
    EXPECT_EQ(op.texts()[4], QStringLiteral("The update is programmed from ") + update);
    EXPECT_TRUE(calibrationOk);
    EXPECT_EQ(pub.ParameterFilePath, update);
    EXPECT_TRUE(f->ParTxt->styleSheet().contains(QLatin1String("#FFFF00")));
    EXPECT_EQ(f->run().outcome(ResultLabel::EepromProgram), Outcome::Pass);

    const QByteArray expected = "512\r\n2,VREF,4096\r\n2, GAIN,40000\r\n2,crc_fp,4660\r\n" + words("PN", 5) +
                                words("MO", 5) + words("SP", 2) + words("PS", 5) + words("SN", 5) +
                                words("ME", 5) + words("L", 5) + words("OP", 5) + words("LB", 2) +
                                words("261213", 3) + words("39.9bar", 4) + "2,VE,250\r\n";
    QFile u(update);
    ASSERT_TRUE(u.open(QIODevice::ReadOnly));
    EXPECT_EQ(u.readAll(), expected);
    f->close();

    const test::SimMemory m = sim->stop();
    // VREF, GAIN 40000, crc_fp, then the words.
    EXPECT_EQ(test::SimMemory::bytes(m.eeprom, 0x200, 6).toHex(), QByteArray("10009c401234"));
    EXPECT_EQ(test::SimMemory::bytes(m.eeprom, 0x206, 2).toHex(), QByteArray("504e")) << "\"PN\"";
    EXPECT_EQ(m.eeprom.size(), 2 * (4 + 46));
}

// Close in the Calibration window: nothing is erased, the programming window goes, and the end of the
// sequence starts the controller's application again as EXIT does (the pump is not left in its
// bootloader) and says in one message what was and was not programmed.
TEST_F(CalibrationWindowE2E, CloseStartsTheApplicationAgainAndSaysWhatWasProgrammed) {
    ASSERT_TRUE(startSimText(kBootloaderAt9600)) << sim->error().toStdString();
    pub.PortSettings = QStringLiteral("9600,N,8,1");
    pub.BootType = QStringLiteral("NEWBOOT");
    pub.BootOffersEeprom = true;
    pub.CustomerCode = QStringLiteral("9806");
    store.set(kAppKORRireveze, QStringLiteral("Customer"), QStringLiteral("3030"));
    file(QStringLiteral("config.cfg"),
         "[CUSTOMER]\r\n1\r\n[3030]\r\nGeneral,gen.txt,HGEN\r\n[HEADER]\r\n1\r\n"
         "[HGEN]\r\n,ID_WORD,\r\n,ID_WORD,\r\n,ID_WORD,\r\n,ID_WORD,\r\n,ID_WORD,\r\n"
         ",ID_WORD,\r\n,ID_WORD,\r\n,ID_WORD,\r\n,ID_WORD,\r\n,ID_WORD,\r\n,ID_WORD,\r\n"
         "[END]\r\n");
    const QString par =
        file(QStringLiteral("par.txt"),
             "512\r\n2,VREF,4096\r\n2,GAIN,1\r\n2,crc_fp,4660\r\n" + words("", 46) + "2,VE,250\r\n");
    const QString backup = file(QStringLiteral("pump.backup"),
                                "customer: 3030\ndevice-type: General\ntool: 1.1.9\nread-at: x\n"
                                "param 210 GAIN: 40000\nwindow 319: PN\nwindow 323: SN\nwindow 325: L\n"
                                "window 404: 1234\n");
    store.set(kAppKORupgrader, QStringLiteral("Parameter"), par);
    store.set(kAppKORupgrader, QStringLiteral("CEEP"), QStringLiteral("1"));

    auto f = std::make_unique<ProgramFormNEW>(ctx);
    bool abandoned = false;
    f->setCalibrationImport(CalibrationImportFor(
        ctx, *f, [] { return false; }, &abandoned));
    f->show();
    op.queueFile(backup);
    op.queueAnswer(Answer::Yes); // restore into a pump whose serial number was not read
    QTest::mouseClick(f->CmdImportBackup, Qt::LeftButton);
    ASSERT_EQ(pub.ProgrammingOption, 1);

    QTimer operatorHand;
    QObject::connect(&operatorHand, &QTimer::timeout, [&] {
        if (auto* c = qobject_cast<Calibration*>(QApplication::activeModalWidget()))
            QTimer::singleShot(0, c, [c] { QTest::mouseClick(c->CmdClose, Qt::LeftButton); });
    });
    operatorHand.start(50);
    op.clear();
    op.queueAnswer(Answer::Yes); // Import the read Calibration?
    QTest::mouseClick(f->StartCommand, Qt::LeftButton);
    operatorHand.stop();
    EXPECT_TRUE(abandoned);
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(pub.CalibrationDone, 0);

    EndAbandonedUpdate(ctx, *f);
    ASSERT_EQ(op.texts().size(), 2) << op.texts().join('|').toStdString();
    EXPECT_EQ(op.texts()[0], QStringLiteral("Import the read Calibration?"));
    EXPECT_EQ(
        op.texts()[1],
        QStringLiteral("The calibration update was abandoned: the parameter listing with this pump's "
                       "calibration was not programmed.\r\nNothing was programmed; the controller keeps "
                       "its program and parameters.\r\nThe controller was told to start its application "
                       "again."));
    EXPECT_EQ(op.shown[1].icon, Icon::Exclamation);
    EXPECT_EQ(pub.CustomerCode, QStringLiteral("3030")); // as EXIT leaves it
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("update.txt"))));

    const test::SimMemory m = sim->stop();
    EXPECT_EQ(m.state.value("app_starts"), QStringLiteral("1"));
    EXPECT_EQ(m.state.value("eeprom_erases"), QStringLiteral("0"));
    EXPECT_TRUE(m.eeprom.isEmpty());
}

// A backup whose identity layout the listing does not hold (the listing's words sit behind another key):
// START refuses it in one message naming the backup, the listing and the first word, before the import is
// offered and before any byte; no "Parameter not found" per word.
TEST_F(CalibrationWindowE2E, ABackupThatDoesNotFitTheListingIsRefusedAtStartInOneMessage) {
    ASSERT_TRUE(startSimText(kBootloaderAt9600)) << sim->error().toStdString();
    checkedAt9600WithGeneralHeader();
    QByteArray otherLayout = "512\r\n2,VREF,4096\r\n2,GAIN,1\r\n2,crc_fp,4660\r\n";
    for (int i = 0; i < 15; ++i)
        otherLayout += "2,IDENT_WORD,8224\r\n";
    const QString par = file(QStringLiteral("par.txt"), otherLayout + "2,VE,250\r\n");
    const QString backup = file(QStringLiteral("pump.backup"),
                                "customer: 3030\ndevice-type: General\ntool: 1.1.9\nread-at: x\n"
                                "param 210 GAIN: 400\nwindow 319: PN\nwindow 323: SN\nwindow 404: 1234\n");
    store.set(kAppKORupgrader, QStringLiteral("Parameter"), par);
    store.set(kAppKORupgrader, QStringLiteral("CEEP"), QStringLiteral("1"));
    store.set(kAppKORRireveze, QStringLiteral("Customer"), QStringLiteral("3030"));

    auto f = std::make_unique<ProgramFormNEW>(ctx);
    f->setCalibrationImport(CalibrationImportFor(ctx, *f, [] { return false; }));
    f->show();
    op.queueFile(backup);
    op.queueAnswer(Answer::Yes); // restore a backup into a pump whose serial number was not read
    QTest::mouseClick(f->CmdImportBackup, Qt::LeftButton);
    ASSERT_EQ(pub.ProgrammingOption, 1);
    op.queueAnswer(Answer::Yes); // would import, were it asked
    QTest::mouseClick(f->StartCommand, Qt::LeftButton);

    // The restore question, the import's own message, then the one refusal.
    ASSERT_EQ(op.texts().size(), 3) << op.texts().join('|').toStdString();
    EXPECT_TRUE(op.texts()[0].contains(QStringLiteral("cannot be read"))) << op.texts()[0].toStdString();
    EXPECT_EQ(op.texts()[2], BackupMisfitText(backup, par,
                                              QStringLiteral("the word 1 of the identity of window 319 "
                                                             "(\",ID_WORD,\" occurrence 1)")));
    EXPECT_EQ(op.shown[2].icon, Icon::Critical);
    EXPECT_EQ(f->run().outcome(ResultLabel::EepromErase), Outcome::NotRun);
    f->close();
    const test::SimMemory m = sim->stop();
    // START sent nothing: the one byte is the "z" of closing the window without a run.
    EXPECT_EQ(m.state.value("bytes_received"), QStringLiteral("1"));
    EXPECT_EQ(m.state.value("eeprom_erases"), QStringLiteral("0"));
}

// The dialog of "Import from backup…" starts in the backup folder: at the backup of this COM number's
// failed update (kept by the station), else at the folder itself, never at the newest file there nor at
// the backup of another COM number's failed update.
TEST_F(CalibrationWindowE2E, ImportFromBackupStartsAtThisLinesBackupElseTheFolder) {
    const QString folder = dir.filePath(QStringLiteral("backups"));
    QDir().mkpath(folder);
    store.set(kAppKORupgrader, QStringLiteral("BackupFolder"), folder);
    const QString older = file(QStringLiteral("backups/SN1_20261212-080000.txt"), "customer: 3030\n");
    QThread::msleep(20);
    const QString newer = file(QStringLiteral("backups/SN2_20261213-080000.txt"), "customer: 3030\n");
    RememberFailedUpdate(store, QStringLiteral("COM2"), newer, QStringLiteral("SN2"));
    pub.PortSettings = QStringLiteral("9600,N,8,1");
    pub.BootType = QStringLiteral("NEWBOOT");
    auto f = std::make_unique<ProgramFormNEW>(ctx);
    f->show();
    op.queueFile(std::nullopt);
    QTest::mouseClick(f->CmdImportBackup, Qt::LeftButton);
    RememberFailedUpdate(store, QStringLiteral("COM1"), older, QStringLiteral("SN1"));
    op.queueFile(std::nullopt);
    QTest::mouseClick(f->CmdImportBackup, Qt::LeftButton);
    EXPECT_EQ(op.fileInitialPaths, QStringList({folder, older}));
    EXPECT_TRUE(op.shown.empty()) << op.texts().join('|').toStdString();
    f->close();
}

} // namespace
} // namespace kor

namespace kor {
namespace {

// A backup read for another customer than this station's profile is used only when the operator says so.
TEST_F(CalibrationWindowE2E, ABackupOfAnotherCustomerAsksBeforeItIsUsed) {
    pub.PortSettings = QStringLiteral("9600,N,8,1");
    pub.BootType = QStringLiteral("NEWBOOT");
    store.set(kAppKORRireveze, QStringLiteral("Customer"), QStringLiteral("7477"));
    file(QStringLiteral("config.cfg"),
         "[CUSTOMER]\r\n1\r\n[3030]\r\nGeneral,gen.txt,HGEN\r\n[HEADER]\r\n1\r\n"
         "[HGEN]\r\n,ID_WORD,\r\n,ID_WORD,\r\n,ID_WORD,\r\n,ID_WORD,\r\n,ID_WORD,\r\n"
         ",ID_WORD,\r\n,ID_WORD,\r\n,ID_WORD,\r\n,ID_WORD,\r\n,ID_WORD,\r\n,ID_WORD,\r\n"
         "[END]\r\n");
    const QString backup = file(QStringLiteral("pump.backup"),
                                "customer: 3030\ndevice-type: General\ntool: 1.1.9\nread-at: x\n"
                                "param 210 GAIN: 40000\nwindow 319: PN\nwindow 323: SN\nwindow 325: L\n"
                                "window 404: 1234\n");
    auto f = std::make_unique<ProgramFormNEW>(ctx);
    f->show();
    pub.ProgrammingOption = 0;
    for (const Answer answer : {Answer::No, Answer::Yes}) {
        op.clear();
        op.queueFile(backup);
        op.queueAnswer(Answer::Yes); // restore into a pump whose serial number was not read
        op.queueAnswer(answer);
        QTest::mouseClick(f->CmdImportBackup, Qt::LeftButton);
        ASSERT_GE(op.shown.size(), 2u);
        EXPECT_EQ(op.shown[1].buttons, Buttons::YesNo);
        EXPECT_TRUE(op.shown[1].text.contains(QLatin1String("\"3030\"")) &&
                    op.shown[1].text.contains(QLatin1String("\"7477\"")))
            << op.shown[1].text.toStdString();
        EXPECT_EQ(pub.ProgrammingOption, answer == Answer::Yes ? 1 : 0);
    }
    f->close();
}

} // namespace
} // namespace kor
