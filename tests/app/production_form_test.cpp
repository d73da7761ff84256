// The Production window of a station that pins an approved recipe, against throttled kor-sim pumps: one
// click per pump with no question asked, each unit traced (recipe, operator, work order) and counted; a pump
// left in its bootloader restored in place from its own backup; and the engineer password in front of
// leaving operator mode.

#include "app/production_form.h"
#include "core/engineer_password_store.h"
#include "core/line_memory.h"
#include "core/run_log.h"
#include "reading/calibration_backup.h"
#include "tests/app/layout_check.h"
#include "tests/app/shell_fixture.h"
#include "tests/app/window_sim_fixture.h"
#include "tests/support/sim_process.h"
#include "tests/support/test_clock.h"
#include "unit/recipe.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <memory>

using namespace kor;
using kor::test::ShellTest;
using kor::test::waitUntilIdle;

namespace {

// Uses the shell fixture's settings, temporary folder, scripted operator and port bindings to open
// the Production window and read back the run log.
class ProductionFormTest : public ShellTest {
protected:
    // The station's data, settings and a pinned recipe that keeps each pump's calibration.
    void pinRecipe() {
        // Copies config.cfg and any .lst file from the test binary's folder into the temporary
        // folder; if nothing matches, nothing is copied and no assertion fails.
        const QDir data(QCoreApplication::applicationDirPath());
        for (const QString& f : data.entryList({QStringLiteral("config.cfg"), QStringLiteral("*.lst")}))
            ASSERT_TRUE(QFile::copy(data.filePath(f), dir.filePath(f))) << qPrintable(f);
        // Backups and the run log go into the temporary folder. The customer is 9806, and the port
        // is COM1, which each test then binds to a simulator's device.
        settings.set(kAppKORupgrader, kBackupFolderKey, dir.filePath(QStringLiteral("backups")));
        settings.set(kAppKORupgrader, QStringLiteral("RunLog"), dir.filePath(QStringLiteral("runs.csv")));
        settings.set(kAppKORRireveze, QStringLiteral("Customer"), QStringLiteral("9806"));
        settings.set(kAppKORupgrader, kPortKey, QStringLiteral("1"));
        const QByteArray listing = test::orvelandaListing();
        // The listing is written to par.txt; the window later shows this file's name with the
        // start of its SHA-256.
        const QString par = dir.filePath(QStringLiteral("par.txt"));
        QFile f(par);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(listing);
        f.close();
        UnitJob job;
        job.eeprom = par;
        job.calibration = CalibrationSource::KeptFromReading;
        job.deviceType = QStringLiteral("GP 300");
        job.customer = QStringLiteral("9806");
        QString wrong;
        // On failure ofJob leaves its reason in `wrong`, and the assertion prints it.
        auto recipe = Recipe::ofJob(job, &wrong);
        ASSERT_TRUE(recipe) << qPrintable(wrong);
        // These fields come back in each run record as "GP 300 line rev 2".
        recipe->name = QStringLiteral("GP 300 line");
        recipe->revision = QStringLiteral("2");
        recipe->approvedBy = QStringLiteral("engineer");
        recipe->approvedAt = QDateTime::currentDateTimeUtc();
        const QString path = dir.filePath(QStringLiteral("line.recipe"));
        ASSERT_TRUE(recipe->write(path, &wrong)) << qPrintable(wrong);
        // The written file is pinned, so recipe_sha256 in the run log can be checked against this
        // file's hash.
        ASSERT_TRUE(PinStationRecipe(settings, path, &wrong)) << qPrintable(wrong);
    }

    std::unique_ptr<ProductionForm> open() {
        auto form = std::make_unique<ProductionForm>(ctx);
        form->load();
        form->show();
        return form;
    }
    // Each call opens a new RunLog on the same path, so it returns every record written up to that
    // moment.
    QList<QStringList> records() const { return RunLog(dir.filePath(QStringLiteral("runs.csv"))).records(); }
    static QString field(const QStringList& record, const char* name) {
        // An unknown column name gives index -1, and QStringList::value(-1) returns an empty
        // string, so a wrong name shows up as a mismatch and not as a crash.
        return record.value(int(runLogColumns().indexOf(QLatin1String(name))));
    }
    QString resultText(const ProductionForm& form) const { return form.LabelResult->text(); }
};

} // namespace

TEST_F(ProductionFormTest, ShowsTheRecipeAndUpdatesThreePumpsWithOneClickEach) {
    pinRecipe();
    // A fatal ASSERT inside pinRecipe only returns from that helper, so the test has to stop here
    // itself.
    if (HasFatalFailure()) return;
    auto form = open();
    EXPECT_TRUE(form->LabelRecipe->text().contains(QLatin1String("GP 300 line")));
    EXPECT_TRUE(form->LabelRecipe->text().contains(QLatin1String("2")));
    const QString parSha = fileSha256(dir.filePath(QStringLiteral("par.txt")));
    // The expected text is the file name, two spaces, then the first 12 hex characters of its
    // hash.
    EXPECT_TRUE(form->LabelListings->text().contains(QStringLiteral("par.txt  ") + parSha.left(12)))
        << qPrintable(form->LabelListings->text());
    EXPECT_FALSE(form->CmdRestore->isVisible());
    EXPECT_EQ(kor::test::layoutProblems(form.get()), QStringList());
    QTest::keyClicks(form->TextOperator, QStringLiteral("OP-7"));
    QTest::keyClicks(form->TextWorkOrder, QStringLiteral("WO-17"));

    const QString serials[] = {QStringLiteral("00004711"), QStringLiteral("00004712"),
                               QStringLiteral("00004713")};
    // Each pump gets its own simulator and COM1 is bound to it again, so one click of CmdNextPump
    // handles exactly one pump.
    for (const QString& serial : serials) {
        auto sim = test::SimProcess::fromText(test::orvelandaPump(serial, QStringLiteral("3.0000")));
        ASSERT_TRUE(sim->started()) << qPrintable(sim->error());
        bind(1, sim->device());
        form->CmdNextPump->click();
        ASSERT_TRUE(waitUntilIdle(*form));
        EXPECT_TRUE(resultText(*form).contains(QLatin1String("PASS")))
            << qPrintable(form->LabelFailure->text());
        EXPECT_TRUE(form->LabelOperation->text().contains(serial))
            << qPrintable(form->LabelOperation->text());
        // stop() returns the simulator's final state, which shows exactly one EEPROM erase for
        // each pump.
        EXPECT_EQ(sim->stop().state.value("eeprom_erases"), QStringLiteral("1"));
    }
    // Empty here means the three updates asked the operator nothing and showed no message.
    EXPECT_TRUE(op.shown.empty()) << qPrintable(op.texts().join('\n'));
    const auto recs = records();
    ASSERT_EQ(recs.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(field(recs[i], "result"), QStringLiteral("PASS"));
        EXPECT_EQ(field(recs[i], "serial_number"), serials[i]);
        EXPECT_EQ(field(recs[i], "recipe"), QStringLiteral("GP 300 line rev 2"));
        EXPECT_EQ(field(recs[i], "recipe_sha256"), fileSha256(dir.filePath(QStringLiteral("line.recipe"))));
        EXPECT_EQ(field(recs[i], "operator"), QStringLiteral("OP-7"));
        EXPECT_EQ(field(recs[i], "work_order"), QStringLiteral("WO-17"));
    }
    EXPECT_EQ(form->LabelCounts->text(), QStringLiteral("Today at this station: 3 PASS, 0 FAIL"));
    // The operator and the work order are kept until changed.
    ProductionForm again(ctx);
    again.load();
    EXPECT_EQ(again.TextOperator->text(), QStringLiteral("OP-7"));
    EXPECT_EQ(again.TextWorkOrder->text(), QStringLiteral("WO-17"));
}

// A pump whose EEPROM failed waits in its bootloader: the window names it with Restore this pump, which asks
// (both serial numbers named) and restores the pump's own backup; its EEPROM holds its own values.
TEST_F(ProductionFormTest, APumpLeftInItsBootloaderIsRestoredInPlace) {
    pinRecipe();
    if (HasFatalFailure()) return;
    auto form = open();
    {
        // The extra [faults] section makes the EEPROM step fail, as the FAIL result and the
        // "eeprom_program: " prefix below confirm.
        auto sim = test::SimProcess::fromText(
            test::orvelandaPump(QStringLiteral("00004711"), QStringLiteral("3.0000"),
                                QStringLiteral("\n[faults]\nrecord_target = eeprom\nrecord_nack = 2\n")));
        ASSERT_TRUE(sim->started()) << qPrintable(sim->error());
        bind(1, sim->device());
        form->CmdNextPump->click();
        ASSERT_TRUE(waitUntilIdle(*form));
        EXPECT_TRUE(resultText(*form).contains(QLatin1String("FAIL")));
        EXPECT_TRUE(form->LabelFailure->text().startsWith(QLatin1String("eeprom_program: ")))
            << qPrintable(form->LabelFailure->text());
    }
    // The failed run left the backup path remembered for COM1, and the recovery label names it.
    const QString backup = RememberedBackup(settings, QStringLiteral("COM1"));
    ASSERT_FALSE(backup.isEmpty());
    EXPECT_TRUE(form->CmdRestore->isVisible());
    EXPECT_TRUE(form->LabelRecovery->text().contains(backup)) << qPrintable(form->LabelRecovery->text());

    // The replacement simulator starts in its bootloader and is given no pump contents, so what
    // ends up in its EEPROM comes from the backup.
    auto sim =
        test::SimProcess::fromText(QStringLiteral("[controller]\nthrottle = true\nstart = bootloader\n"));
    ASSERT_TRUE(sim->started()) << qPrintable(sim->error());
    bind(1, sim->device());
    op.clear();
    // The queued Yes answers the one Restore Calibration question; without it the restore would
    // not go on.
    op.queueAnswer(Answer::Yes);
    form->CmdRestore->click();
    ASSERT_EQ(op.shown.size(), 1u) << qPrintable(op.texts().join('\n'));
    EXPECT_EQ(op.shown[0].title, QStringLiteral("Restore Calibration"));
    EXPECT_TRUE(op.shown[0].text.contains(QLatin1String("Serial number in the backup: \"00004711\"")) &&
                op.shown[0].text.contains(QLatin1String("Serial number read last on COM1: \"00004711\"")))
        << qPrintable(op.shown[0].text);
    ASSERT_TRUE(waitUntilIdle(*form));
    EXPECT_TRUE(resultText(*form).contains(QLatin1String("PASS"))) << qPrintable(form->LabelFailure->text());
    const test::SimMemory m = sim->stop();
    // CAL_P_GAIN 3 (the pump's own 3.0000) right after VREF.
    EXPECT_EQ(test::SimMemory::bytes(m.eeprom, 0x200, 4).toHex(), QByteArray("10000003"));
    const auto recs = records();
    // One record for the failed run and one for the restore, which names the backup file and the
    // recipe.
    ASSERT_EQ(recs.size(), 2);
    EXPECT_EQ(field(recs[1], "backup"), QFileInfo(backup).fileName());
    EXPECT_EQ(field(recs[1], "recipe"), QStringLiteral("GP 300 line rev 2"));
}

// Leaving operator mode: a wrong password is refused, three wait 30 s (the test clock), the right one
// leaves; the settings file never holds what was typed.
TEST_F(ProductionFormTest, LeavingOperatorModeTakesTheEngineerPassword) {
    // The 30 s wait is measured on this clock, so advance() ends the wait without real sleeping.
    kor::test::TestClock clock;
    // The low iteration count keeps each check quick.
    ASSERT_EQ(EngineerPasswordStore(settings, 1000).set(QStringLiteral("Line-42")),
              EngineerPasswordStore::SetResult::Saved);
    auto form = open();
    // Counts emissions of leftOperatorMode; only an accepted password should emit it.
    QSignalSpy left(form.get(), &ProductionForm::leftOperatorMode);
    form->CmdLeave->click();
    EngineerPassword* dialog = form->engineerDialog();
    ASSERT_NE(dialog, nullptr);
    auto type = [&](const QString& text) {
        QTest::keyClicks(dialog->txtPassword, text);
        QTest::keyClick(dialog->txtPassword, Qt::Key_Return);
    };
    // Three wrong tries in a row start the wait; the last message says so.
    for (const char* wrong : {"line-42", "Line-4", "Line-43"})
        type(QString::fromLatin1(wrong));
    EXPECT_EQ(op.shown.back().text, QStringLiteral("Three wrong passwords: wait 30 s, then try again."));
    // The right password typed during the wait is refused, and the signal stays at zero.
    type(QStringLiteral("Line-42"));
    EXPECT_EQ(left.count(), 0) << "refused during the wait";
    clock.advance(30);
    type(QStringLiteral("Line-42"));
    // Lets the window react to the accepted dialog before the signal count and its visibility are
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(left.count(), 1);
    EXPECT_FALSE(form->isVisible());
    // None of the typed passwords may appear in the settings file's bytes.
    const QByteArray ini = iniBytes();
    for (const char* typed : {"Line-42", "line-42", "Line-43"})
        EXPECT_FALSE(ini.contains(typed)) << typed;
}
