// The Station window against several kor-sim: a row per port, each running its pump's whole update on its
// own line, none stopping or changing another, and nothing asked of a person while they run.

#include "app/station_form.h"
#include "core/engineer_password_store.h"
#include "core/line_memory.h"
#include "core/run_log.h"
#include "programming/program_form_new.h"
#include "programming/programming_settings.h"
#include "programming/srecord_writer.h"
#include "tests/app/shell_fixture.h"
#include "tests/app/window_sim_fixture.h"
#include "tests/support/sim_process.h"
#include "unit/recipe.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <csignal>
#include <memory>
#include <vector>

using namespace kor;
using kor::test::ShellTest;
using kor::test::waitUntilIdle;

namespace {

QByteArray listingData(int bytes) {
    QByteArray data(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        data[i] = char(i * 5 + 1);
    return data;
}

class StationFormTest : public ShellTest {
protected:
    // `count` throttled pumps bound to COM1.., a flash listing of `bytes` with the application start ticked
    // in the programming window's settings.
    void prepare(int count, int bytes, const QString& extraScenario = QString()) {
        for (int i = 0; i < count; ++i) {
            sims.push_back(test::SimProcess::fromText(QStringLiteral("[controller]\nthrottle = true\n") +
                                                      (i == 1 ? extraScenario : QString())));
            ASSERT_TRUE(sims.back()->started()) << qPrintable(sims.back()->error());
            bind(i + 1, sims.back()->device());
        }
        listingBytes = bytes;
        const QString listing = dir.filePath(QStringLiteral("app.s19"));
        QFile f(listing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(SRecordWriter::header("app") + "\r\n");
        for (const auto& r : SRecordWriter::dataRecords(0x4000, listingData(bytes)))
            f.write(r + "\r\n");
        f.write(SRecordWriter::end('9', 0) + "\r\n");
        f.close();
        settings.set(kAppKORupgrader, kKeyProgram, listing);
        settings.set(kAppKORupgrader, kKeyCFEP, QStringLiteral("1"));
        settings.set(kAppKORupgrader, kKeyCRAppl, QStringLiteral("1"));
    }
    std::unique_ptr<StationForm> open(int rows) {
        auto form = std::make_unique<StationForm>(ctx);
        form->setPortLister([] { return QList<SerialPortEntry>(); });
        for (int port = 1; port <= rows; ++port) {
            EXPECT_TRUE(form->PortChecks[port - 1]->isEnabled()) << port;
            form->PortChecks[port - 1]->setChecked(true);
        }
        EXPECT_EQ(form->rowCount(), rows);
        form->show();
        return form;
    }
    QList<QStringList> records() const { return RunLog(dir.filePath(QStringLiteral("runs.csv"))).records(); }
    static int column(const char* name) { return int(runLogColumns().indexOf(QLatin1String(name))); }

    std::vector<std::unique_ptr<test::SimProcess>> sims;
    int listingBytes = 0;
};

TEST_F(StationFormTest, StartAllPassesEveryRowAndOneRowRunsAgain) {
    prepare(3, 1024);
    auto form = open(3);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Station"));
    EXPECT_TRUE(form->LabelJob->text().contains(QLatin1String("app.s19")))
        << qPrintable(form->LabelJob->text());
    EXPECT_TRUE(form->row(1).LabelDevice->text().startsWith(sims[1]->device()));
    form->CmdStartAll->click();
    EXPECT_TRUE(form->running());
    EXPECT_FALSE(form->CmdStartAll->isEnabled());
    ASSERT_TRUE(waitUntilIdle(*form));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(form->row(i).result, QStringLiteral("PASS"))
            << i << qPrintable(form->row(i).log.join('\n'));
        EXPECT_TRUE(form->row(i).LabelResult->text().contains(QLatin1String("PASS")));
        EXPECT_TRUE(form->row(i).LabelFailure->text().isEmpty());
        EXPECT_TRUE(form->row(i).log.contains(QStringLiteral("flash-program: PASS")))
            << qPrintable(form->row(i).log.join('\n'));
    }
    EXPECT_TRUE(op.shown.empty()) << qPrintable(op.texts().join('\n'));
    EXPECT_TRUE(form->CmdStartAll->isEnabled());
    EXPECT_EQ(form->LabelCounts->text(), QStringLiteral("Today at this station: 3 PASS, 0 FAIL"));
    auto recs = records();
    ASSERT_EQ(recs.size(), 3);
    QStringList slotsSeen;
    for (const QStringList& r : recs) {
        slotsSeen << r[column("slot")];
        EXPECT_EQ(r[column("customer")], QStringLiteral("3030"))
            << "a station without a code: the standard profile";
    }
    slotsSeen.sort();
    EXPECT_EQ(slotsSeen, QStringList({"1", "2", "3"}));

    // START of one row runs that pump again, and only that one.
    form->row(1).CmdStart->click();
    ASSERT_TRUE(waitUntilIdle(*form));
    EXPECT_EQ(form->row(1).result, QStringLiteral("PASS"));
    recs = records();
    ASSERT_EQ(recs.size(), 4);
    EXPECT_EQ(recs.last()[column("slot")], QStringLiteral("2"));
    EXPECT_EQ(recs.last()[column("device_path")], sims[1]->device());

    for (int i = 0; i < 3; ++i) {
        const test::SimMemory m = sims[size_t(i)]->stop();
        EXPECT_EQ(test::SimMemory::bytes(m.flash, 0x4000, listingBytes), listingData(listingBytes)) << i;
        EXPECT_EQ(m.state.value("app_starts"), i == 1 ? QStringLiteral("2") : QStringLiteral("1")) << i;
    }
}

// Long reports of a row (operation, serial number, first failure) stay inside the window's width.
TEST_F(StationFormTest, LongRowTextsDoNotWidenTheWindow) {
    prepare(1, 1024);
    auto form = open(1);
    QCoreApplication::processEvents();
    const int width = form->width();
    const QString longText = QStringLiteral("flash_program: ") + QString(300, QLatin1Char('x'));
    form->row(0).LabelOperation->setText(QString(120, QLatin1Char('o')));
    form->row(0).LabelSerial->setText(QString(64, QLatin1Char('7')));
    form->row(0).LabelFailure->setText(longText);
    form->layout()->activate();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->width(), width);
}

// Close asked while a row runs, and answered Yes only after the row has ended: the window closes (nothing is
// left to wait for) rather than staying open with every button disabled.
TEST_F(StationFormTest, CloseAnsweredAfterTheRowsEndedClosesTheWindow) {
    prepare(1, 1024);
    auto form = open(1);
    form->CmdStartAll->click();
    ASSERT_TRUE(form->running());
    op.queueAnswer(Answer::Yes);
    op.setEcho([&](const ScriptedOperator::Shown&) { EXPECT_TRUE(waitUntilIdle(*form)); });
    form->close();
    op.setEcho({});
    ASSERT_EQ(op.shown.size(), 1u);
    EXPECT_TRUE(op.shown[0].text.startsWith(QLatin1String("Pumps are still being programmed.")));
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->running());
}

// One pump's simulator dies in the middle of its flash: that row is an ERROR with its reason under it, the
// other rows PASS.
TEST_F(StationFormTest, AKilledSimulatorIsAnErrorOfItsRowAlone) {
    prepare(3, 12 * 1024);
    auto form = open(3);
    form->CmdStartAll->click();
    QElapsedTimer t;
    t.start();
    // Killed once its flash is under way, as the row shows it.
    while (t.elapsed() < 30000 && (form->row(1).LabelOperation->text() != QLatin1String("flash-program") ||
                                   form->row(1).Progress->value() < 20)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    EXPECT_EQ(form->row(1).LabelOperation->text(), QStringLiteral("flash-program"));
    EXPECT_GT(form->row(1).Progress->value(), 0);
    EXPECT_TRUE(form->row(1).Progress->format().contains(QLatin1Char('%')));
    ::kill(sims[1]->pid(), SIGKILL);
    ASSERT_TRUE(waitUntilIdle(*form));
    EXPECT_EQ(form->row(1).result, QStringLiteral("ERROR")) << qPrintable(form->row(1).log.join('\n'));
    EXPECT_TRUE(form->row(1).LabelFailure->text().startsWith(QLatin1String("flash_program: ")))
        << qPrintable(form->row(1).LabelFailure->text());
    EXPECT_EQ(form->row(0).result, QStringLiteral("PASS")) << qPrintable(form->row(0).log.join('\n'));
    EXPECT_EQ(form->row(2).result, QStringLiteral("PASS")) << qPrintable(form->row(2).log.join('\n'));
    EXPECT_TRUE(op.shown.empty()) << qPrintable(op.texts().join('\n'));
    EXPECT_EQ(form->LabelCounts->text(),
              QStringLiteral("Today at this station: 2 PASS, 0 FAIL, 1 not finished"));
}

// Inputs every row would refuse are refused once, before any byte to any pump.
TEST_F(StationFormTest, RefusedInputsStartNothing) {
    prepare(2, 256);
    const QString bad = dir.filePath(QStringLiteral("bad.s19"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("S1040000AA51\r\nhello\r\n");
    f.close();
    settings.set(kAppKORupgrader, kKeyProgram, bad);
    auto form = open(2);
    form->CmdStartAll->click();
    EXPECT_FALSE(form->running());
    ASSERT_EQ(op.shown.size(), 1u);
    EXPECT_TRUE(op.shown[0].text.contains(QLatin1String("bad.s19, line 2"))) << qPrintable(op.shown[0].text);
    // Nothing ticked in the programming window: nothing to run, and the window says where to tick it.
    settings.set(kAppKORupgrader, kKeyCFEP, QStringLiteral("0"));
    settings.set(kAppKORupgrader, kKeyCRAppl, QStringLiteral("0"));
    form->row(0).CmdStart->click();
    EXPECT_FALSE(form->running());
    ASSERT_EQ(op.shown.size(), 2u);
    EXPECT_TRUE(op.shown[1].text.contains(QLatin1String("programming window")))
        << qPrintable(op.shown[1].text);
    for (auto& s : sims)
        EXPECT_EQ(s->stop().state.value("bytes_received"), QStringLiteral("0"));
}

// Closing while pumps run asks; on Yes every pump ends its run (and its record) before the window goes.
TEST_F(StationFormTest, ClosingDuringARunLetsEveryPumpEndItsRun) {
    prepare(2, 1024);
    auto form = open(2);
    form->CmdStartAll->click();
    op.queueAnswer(Answer::Yes);
    form->close();
    ASSERT_EQ(op.shown.size(), 1u);
    EXPECT_EQ(op.shown[0].buttons, Buttons::YesNo);
    EXPECT_TRUE(form->isVisible());
    ASSERT_TRUE(waitUntilIdle(*form));
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(records().size(), 2);
    EXPECT_EQ(form->row(0).result, QStringLiteral("PASS"));
    EXPECT_EQ(form->row(1).result, QStringLiteral("PASS"));
}

// The station's recipe: pinned by its SHA-256 in the settings, it is what every row runs, whatever the
// programming window is set for.
class StationRecipeTest : public StationFormTest {
protected:
    // A recipe of the prepared listing with the application start, chosen as the station's.
    QString pinRecipe() {
        UnitJob job;
        job.flash = settings.get(kAppKORupgrader, kKeyProgram);
        job.run = true;
        QString wrong;
        std::optional<Recipe> recipe = Recipe::ofJob(job, &wrong);
        EXPECT_TRUE(recipe) << qPrintable(wrong);
        recipe->name = QStringLiteral("Pump line A");
        recipe->revision = QStringLiteral("3");
        recipe->approvedBy = QStringLiteral("j.doe");
        recipe->approvedAt = QDateTime::currentDateTimeUtc();
        const QString path = dir.filePath(QStringLiteral("line-a.recipe"));
        EXPECT_TRUE(recipe->write(path, &wrong)) << qPrintable(wrong);
        EXPECT_TRUE(PinStationRecipe(settings, path, &wrong)) << qPrintable(wrong);
        // The programming window set for something else entirely: a listing that does not exist.
        settings.set(kAppKORupgrader, kKeyProgram, dir.filePath(QStringLiteral("other.s19")));
        return path;
    }
    static void append(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(bytes);
    }
};

TEST_F(StationRecipeTest, ThePinnedRecipeIsWhatARowRuns) {
    prepare(1, 1024);
    const QString listing = settings.get(kAppKORupgrader, kKeyProgram);
    const QString recipe = pinRecipe();
    // Who runs the line and the work order, as operator mode keeps them.
    settings.setValue(kAppKORupgrader, kSectionProduction, kProductionOperatorKey, QStringLiteral("OP-7"));
    settings.setValue(kAppKORupgrader, kSectionProduction, kProductionWorkOrderKey, QStringLiteral("WO-17"));
    auto form = open(1);
    const QString shown = form->LabelJob->text();
    EXPECT_TRUE(shown.contains(QLatin1String("operator OP-7")) &&
                shown.contains(QLatin1String("work order WO-17")))
        << qPrintable(shown);
    EXPECT_TRUE(shown.contains(QLatin1String("recipe Pump line A rev 3")) &&
                shown.contains(QStringLiteral("flash ") + listing) &&
                shown.contains(fileSha256(recipe).left(12)) && !shown.contains(QLatin1String("other.s19")))
        << qPrintable(shown);
    // The recipe holds the calibration and the device type.
    EXPECT_FALSE(form->CheckKeepCalibration->isEnabled());
    EXPECT_FALSE(form->CheckKeepCalibration->isChecked());
    EXPECT_FALSE(form->ComboDeviceType->isEnabled());
    form->CmdStartAll->click();
    ASSERT_TRUE(waitUntilIdle(*form));
    EXPECT_EQ(form->row(0).result, QStringLiteral("PASS")) << qPrintable(form->row(0).log.join('\n'));
    EXPECT_TRUE(op.shown.empty()) << qPrintable(op.texts().join('\n'));
    EXPECT_FALSE(form->CheckKeepCalibration->isEnabled()) << "still the recipe's after the run";
    const auto recs = records();
    ASSERT_EQ(recs.size(), 1);
    EXPECT_EQ(recs[0][column("result")], QStringLiteral("PASS"));
    EXPECT_EQ(recs[0][column("recipe")], QStringLiteral("Pump line A rev 3"));
    EXPECT_EQ(recs[0][column("recipe_sha256")], fileSha256(recipe));
    EXPECT_EQ(recs[0][column("operator")], QStringLiteral("OP-7"));
    EXPECT_EQ(recs[0][column("work_order")], QStringLiteral("WO-17"));
    const test::SimMemory m = sims[0]->stop();
    EXPECT_EQ(test::SimMemory::bytes(m.flash, 0x4000, listingBytes), listingData(listingBytes));
    EXPECT_EQ(m.state.value("app_starts"), QStringLiteral("1"));
}

// A recipe edited after it was chosen is refused, in one message, until it is chosen again; a listing edited
// after the recipe pinned it is refused as well. Neither sends a byte.
TEST_F(StationRecipeTest, AnEditedRecipeOrListingStartsNoRow) {
    prepare(1, 1024);
    const QString listing = settings.get(kAppKORupgrader, kKeyProgram);
    const QString recipe = pinRecipe();
    const QString pinned = fileSha256(recipe);
    append(recipe, "# edited after it was chosen\n");
    auto form = open(1);
    EXPECT_TRUE(form->LabelJob->text().contains(QLatin1String("was changed after it was chosen")))
        << qPrintable(form->LabelJob->text());
    for (QPushButton* start : {form->CmdStartAll, form->row(0).CmdStart}) {
        op.clear();
        start->click();
        EXPECT_FALSE(form->running());
        ASSERT_EQ(op.shown.size(), 1u) << qPrintable(op.texts().join('\n'));
        EXPECT_EQ(op.shown[0].icon, Icon::Critical);
        const QString text = op.shown[0].text;
        EXPECT_TRUE(text.startsWith(QLatin1String("Nothing was started: ")) && text.contains(recipe) &&
                    text.contains(pinned.left(12)) && text.contains(fileSha256(recipe).left(12)))
            << qPrintable(text);
    }

    // Chosen again, the recipe is good; its listing edited since is refused, naming the file.
    QString wrong;
    ASSERT_TRUE(PinStationRecipe(settings, recipe, &wrong)) << qPrintable(wrong);
    const QString listingSha = fileSha256(listing);
    append(listing, "S9030000FC\r\n");
    op.clear();
    form->CmdStartAll->click();
    EXPECT_FALSE(form->running());
    ASSERT_EQ(op.shown.size(), 1u) << qPrintable(op.texts().join('\n'));
    EXPECT_TRUE(op.shown[0].text.contains(listing) && op.shown[0].text.contains(listingSha.left(12)))
        << qPrintable(op.shown[0].text);
    EXPECT_FALSE(form->LabelJob->text().contains(QLatin1String("Nothing to run")))
        << qPrintable(form->LabelJob->text());
    EXPECT_EQ(sims[0]->stop().state.value("bytes_received"), QStringLiteral("0"));
}

} // namespace

namespace {

// Two ORVELANDA pumps of their own serial numbers and gains on COM1 and COM2, updated in the Station with
// the calibration kept; COM1's EEPROM refuses a record after its erase. Its row says what happened and how
// to recover, naming its backup; the programming window's import offers that backup on COM1 (never
// COM2's newer file) and asks, naming both serial numbers; the row's START on the erased pump restores
// it, and its EEPROM holds its own values.
class StationRecoveryTest : public StationFormTest {
protected:
    static QString pump(const QString& serial, const QString& gain, const QString& extra = QString()) {
        return test::orvelandaPump(serial, gain, extra);
    }
};

} // namespace

TEST_F(StationRecoveryTest, AFailedRowIsRestoredFromItsOwnBackup) {
    const QDir data(QCoreApplication::applicationDirPath());
    for (const QString& f : data.entryList({QStringLiteral("config.cfg"), QStringLiteral("*.lst")}))
        ASSERT_TRUE(QFile::copy(data.filePath(f), dir.filePath(f))) << qPrintable(f);
    const QString backups = dir.filePath(QStringLiteral("backups"));
    settings.set(kAppKORupgrader, QStringLiteral("BackupFolder"), backups);
    settings.set(kAppKORRireveze, QStringLiteral("Customer"), QStringLiteral("9806"));
    pub.DeviceType = QStringLiteral("GP 300");
    const QByteArray listing = test::orvelandaListing();
    const QString par = dir.filePath(QStringLiteral("par.txt"));
    {
        QFile f(par);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(listing);
    }
    settings.set(kAppKORupgrader, kKeyParameter, par);
    settings.set(kAppKORupgrader, kKeyCEEP, QStringLiteral("1"));
    sims.push_back(test::SimProcess::fromText(
        pump(QStringLiteral("00004711"), QStringLiteral("3.0000"),
             QStringLiteral("\n[faults]\nrecord_target = eeprom\nrecord_nack = 2\n"))));
    sims.push_back(test::SimProcess::fromText(pump(QStringLiteral("00004712"), QStringLiteral("7.0000"))));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(sims[size_t(i)]->started()) << qPrintable(sims[size_t(i)]->error());
        bind(i + 1, sims[size_t(i)]->device());
    }
    settings.set(kAppKORupgrader, kPortKey, QStringLiteral("1"));

    auto form = open(2);
    ASSERT_EQ(form->ComboDeviceType->currentText(), QStringLiteral("GP 300"));
    form->CheckKeepCalibration->setChecked(true);
    form->CmdStartAll->click();
    ASSERT_TRUE(waitUntilIdle(*form));
    ASSERT_EQ(form->row(0).result, QStringLiteral("FAIL")) << qPrintable(form->row(0).log.join('\n'));
    ASSERT_EQ(form->row(1).result, QStringLiteral("PASS")) << qPrintable(form->row(1).log.join('\n'));
    const QString backup = form->row(0).backup;
    ASSERT_FALSE(backup.isEmpty());
    EXPECT_TRUE(form->row(1).backup.isEmpty());
    const QString failure = form->row(0).LabelFailure->text();
    EXPECT_TRUE(failure.startsWith(QLatin1String("eeprom_program: "))) << qPrintable(failure);
    EXPECT_TRUE(failure.contains(QLatin1String("The controller waits in its bootloader with an incomplete "
                                               "program")))
        << qPrintable(failure);
    EXPECT_TRUE(failure.contains(QLatin1String("START on this row restores its calibration backup.")))
        << qPrintable(failure);
    EXPECT_TRUE(failure.endsWith(QStringLiteral("Calibration backup of this update: ") + backup))
        << qPrintable(failure);
    QFile own(backup);
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    const QByteArray ownText = own.readAll();
    EXPECT_TRUE(ownText.contains("window 323: 00004711\n") && ownText.contains(": 3.0000\n"))
        << ownText.toStdString();
    EXPECT_EQ(RememberedBackup(settings, QStringLiteral("COM1")), backup);
    EXPECT_EQ(RememberedBackup(settings, QStringLiteral("COM2")), QString());

    // Device Program on COM1 → No → Import from backup…: it starts at COM1's backup, not at COM2's newer
    // file, and the restore is asked with both serial numbers.
    {
        pub.PortSettings = QStringLiteral("9600,N,8,1");
        pub.BootType = QStringLiteral("NEWBOOT");
        pub.CalibrationBackupPath.clear(); // this sequence read nothing
        ProgramFormNEW window(ctx);
        window.show();
        op.clear();
        op.fileInitialPaths.clear();
        op.queueFile(std::nullopt);
        window.CmdImportBackup->click();
        EXPECT_EQ(op.fileInitialPaths, QStringList{backup});
        op.queueFile(backup);
        op.queueAnswer(Answer::No);
        window.CmdImportBackup->click();
        ASSERT_EQ(op.shown.size(), 1u) << qPrintable(op.texts().join('\n'));
        EXPECT_EQ(op.shown[0].title, QStringLiteral("Restore Calibration"));
        EXPECT_TRUE(op.shown[0].text.contains(QLatin1String("Serial number in the backup: \"00004711\"")) &&
                    op.shown[0].text.contains(QLatin1String("Serial number read last on COM1: \"00004711\"")))
            << qPrintable(op.shown[0].text);
        window.close();
    }

    // The pump as it waits: erased, in its bootloader. The row's START offers its backup in place of a read.
    sims[0]->stop();
    sims[0] =
        test::SimProcess::fromText(QStringLiteral("[controller]\nthrottle = true\nstart = bootloader\n"));
    ASSERT_TRUE(sims[0]->started()) << qPrintable(sims[0]->error());
    bind(1, sims[0]->device());
    op.clear();
    op.queueAnswer(Answer::Yes);
    form->row(0).CmdStart->click();
    ASSERT_EQ(op.shown.size(), 1u) << qPrintable(op.texts().join('\n'));
    EXPECT_TRUE(op.shown[0].text.contains(QStringLiteral("Backup: ") + backup))
        << qPrintable(op.shown[0].text);
    ASSERT_TRUE(waitUntilIdle(*form));
    EXPECT_EQ(form->row(0).result, QStringLiteral("PASS")) << qPrintable(form->row(0).log.join('\n'));
    const test::SimMemory m = sims[0]->stop();
    // CAL_P_GAIN 3 (the pump's own 3.0000) right after VREF.
    EXPECT_EQ(test::SimMemory::bytes(m.eeprom, 0x200, 4).toHex(), QByteArray("10000003"));
}
