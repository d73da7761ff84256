// The read after a failed update: the controller waits in its bootloader, its application gone. The
// reading run tells it apart from a silent line and offers the recovery from the backup of that update,
// which the station remembers for the line.

#include "check_fixture.h"
#include "core/line_memory.h"
#include "core/recovery_text.h"
#include "reading/backup_choice.h"
#include "reading/reading_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace kor {
namespace {

void writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

struct RecoveryRead : test::SimFixture {
    RecoveryRead() {
        ctx.appFolder = QCoreApplication::applicationDirPath();
        store.set(kAppKORupgrader, QStringLiteral("BackupFolder"), dir.filePath(QStringLiteral("backups")));
        QDir().mkpath(dir.filePath(QStringLiteral("backups")));
    }
};

TEST_F(RecoveryRead, AControllerInItsBootloaderIsRecognisedAndTheRecoveryOffered) {
    ASSERT_TRUE(startSimText(QStringLiteral("[controller]\nstart = bootloader\nthrottle = true\n")))
        << qPrintable(sim->error());
    const QString backup = dir.filePath(QStringLiteral("backups/00004711_20261213-070102.txt"));
    writeFile(backup, "customer: 3030\ndevice-type: GP 300\n");
    RememberFailedUpdate(store, QStringLiteral("COM1"), backup, QStringLiteral("00004711"));
    // Another line's failed update is never named here.
    const QString another = dir.filePath(QStringLiteral("backups/00004712_20261213-070102.txt"));
    writeFile(another, "customer: 3030\ndevice-type: GP 300\n");
    RememberFailedUpdate(store, QStringLiteral("COM2"), another, QStringLiteral("00004712"));
    pub.CustomerCode = QStringLiteral("3030");
    pub.ProgrammingOption = 2;
    // The bootloader is named at once: no power-on countdown is shown for a pump that is on.
    struct View : ReadingView {
        int countdownsShown = 0;
        void connectionShown(bool shown) override { countdownsShown += shown ? 1 : 0; }
    } view;
    ReadingRun run(ctx, &view);
    run.setCheckConnectionPauseMs(0);
    ASSERT_TRUE(run.load());
    op.queueAnswer(Answer::Yes); // read first
    op.queueAnswer(Answer::Yes); // go on to the programming window
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(run.run(int(run.deviceCaptions().indexOf(QStringLiteral("GP 300")))),
              ReadingRun::End::Bootloader);
    EXPECT_LT(took.elapsed(), 8000);
    EXPECT_EQ(view.countdownsShown, 0);
    ASSERT_EQ(op.shown.size(), 2u) << qPrintable(op.texts().join(" | "));
    const QString& text = op.shown[1].text;
    EXPECT_TRUE(text.startsWith(QLatin1String("The controller answers as its bootloader")))
        << qPrintable(text);
    EXPECT_TRUE(text.contains(kRecoveryFromBackup)) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("Calibration backup of this update: ") + backup))
        << qPrintable(text);
    EXPECT_EQ(op.shown[1].icon, Icon::Exclamation);
    EXPECT_FALSE(text.contains(another)) << qPrintable(text);
    // Yes: on as "program without reading"; the station still names the backup for the import.
    EXPECT_EQ(pub.ProgrammingOption, 0);
    EXPECT_EQ(RememberedBackup(store, QStringLiteral("COM1")), backup);
    // Nothing was started or written: the controller still waits in its bootloader.
    const test::SimMemory m = sim->stop();
    EXPECT_EQ(m.state.value("mode"), QStringLiteral("bootloader"));
    EXPECT_EQ(m.state.value("app_starts"), QStringLiteral("0"));
    EXPECT_EQ(m.state.value("flash_erases"), QStringLiteral("0"));
}

// The file dialog of "Import from backup…": the line's remembered backup while it exists, else the folder
// with nothing chosen, however new the files in it.
TEST(BackupChoice, PreselectsTheLinesBackupElseTheFolder) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("backups"));
    QDir().mkpath(folder);
    const QString older = QDir(folder).filePath(QStringLiteral("ZZ_20261201-080000.txt"));
    const QString newer = QDir(folder).filePath(QStringLiteral("AA_20261213-080000.txt"));
    writeFile(older, "customer: 3030\n");
    QThread::msleep(20);
    writeFile(newer, "customer: 3030\n");
    const struct {
        const char* what;
        QString remembered;
        QString chosen;
    } cases[] = {
        {"no remembered backup", QString(), folder},
        {"the line's backup", older, older},
        {"the line's backup was removed", QDir(folder).filePath(QStringLiteral("gone.txt")), folder},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BackupToPreselect(folder, c.remembered), c.chosen) << c.what;
}

// What the station keeps per line: the backup of its failed update until the line reads another pump
// (another serial number, or none to tell it by), and the serial number read last; lines never share.
TEST(LineMemory, ABackupStaysWithItsLineUntilAnotherPumpIsRead) {
    QTemporaryDir dir;
    const QString backup = dir.filePath(QStringLiteral("00004711_x.txt"));
    writeFile(backup, "customer: 3030\n");
    SettingsStore store(dir.filePath(QStringLiteral("s.ini")));
    const QString device = QStringLiteral("/dev/serial/by-id/usb-FTDI_A1-if00");
    EXPECT_EQ(LastSerialRead(store, QStringLiteral("COM1")), std::nullopt);
    NoteCompleteRead(store, QStringLiteral("COM1"), QStringLiteral("00004711"));
    RememberFailedUpdate(store, QStringLiteral("COM1"), backup, QStringLiteral("00004711"));
    RememberFailedUpdate(store, device, backup, QString());
    // Another program finds it; another line does not.
    const SettingsStore other(dir.filePath(QStringLiteral("s.ini")));
    EXPECT_EQ(RememberedBackup(other, QStringLiteral("COM1")), backup);
    EXPECT_EQ(RememberedBackup(other, device), backup);
    EXPECT_EQ(RememberedBackup(other, QStringLiteral("COM2")), QString());
    EXPECT_EQ(LastSerialRead(other, QStringLiteral("COM1")), QStringLiteral("00004711"));
    const struct {
        const char* what;
        QString line;
        QString serial;
        bool kept;
    } reads[] = {
        {"the same pump read again", QStringLiteral("COM1"), QStringLiteral("00004711"), true},
        {"a pump of another serial number", QStringLiteral("COM1"), QStringLiteral("00004712"), false},
        {"a pump without a serial number", device, QString(), false},
    };
    for (const auto& r : reads) {
        NoteCompleteRead(store, r.line, r.serial);
        EXPECT_EQ(RememberedBackup(store, r.line), r.kept ? backup : QString()) << r.what;
        EXPECT_EQ(LastSerialRead(store, r.line), r.serial) << r.what;
    }
}

} // namespace
} // namespace kor
