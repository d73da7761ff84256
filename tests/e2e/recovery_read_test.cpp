// The read after a failed update: the controller waits in its bootloader, its application gone. The
// reading run tells it apart from a silent line and offers the recovery from the backup of that update,
// which the station still names.

#include "check_fixture.h"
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
    pub.CalibrationBackupPath = backup; // the backup the failed update took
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
    // Yes: on as "program without reading"; the station still names the backup for the import.
    EXPECT_EQ(pub.ProgrammingOption, 0);
    EXPECT_EQ(pub.CalibrationBackupPath, backup);
    // Nothing was started or written: the controller still waits in its bootloader.
    const test::SimMemory m = sim->stop();
    EXPECT_EQ(m.state.value("mode"), QStringLiteral("bootloader"));
    EXPECT_EQ(m.state.value("app_starts"), QStringLiteral("0"));
    EXPECT_EQ(m.state.value("flash_erases"), QStringLiteral("0"));
}

// The file dialog of "Import from backup…": the failed update's backup while it exists, else the newest
// of the folder (by the time written, not the name), else the folder.
TEST(BackupChoice, PreselectsTheUpdatesBackupElseTheNewest) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("backups"));
    QDir().mkpath(folder);
    EXPECT_EQ(BackupToPreselect(folder, QString()), folder);
    const QString older = QDir(folder).filePath(QStringLiteral("ZZ_20261201-080000.txt"));
    const QString newer = QDir(folder).filePath(QStringLiteral("AA_20261213-080000.txt"));
    writeFile(older, "customer: 3030\n");
    QThread::msleep(20);
    writeFile(newer, "customer: 3030\n");
    QFile(older).open(QIODevice::ReadOnly); // reading does not make it newer
    const struct {
        const char* what;
        QString station;
        QString chosen;
    } cases[] = {
        {"no update backup", QString(), newer},
        {"the update's backup", older, older},
        {"the update's backup was removed", QDir(folder).filePath(QStringLiteral("gone.txt")), newer},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BackupToPreselect(folder, c.station), c.chosen) << c.what;
}

} // namespace
} // namespace kor
