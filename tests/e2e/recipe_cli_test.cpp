// An approved recipe against throttled kor-sim: made with kor-cli recipe create, run with --recipe on one
// line and on a gang, its listings checked against their SHA-256 before every unit, every unit traced in
// the run log (recipe, its SHA-256, operator, work order) and in a folder of its own.

#include "check_fixture.h"
#include "core/run_log.h"
#include "tests/support/cli_process.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <memory>
#include <vector>

namespace kor {
namespace {

using Cli = test::CliProcess;
using Result = test::CliResult;

// The shipped data is found in the folder that holds the kor-cli binary; callers check
// HasFatalFailure afterwards, because a failed ASSERT inside this helper only returns from the
// helper.
void copyShippedData(const QTemporaryDir& dir) {
    test::copyShippedData(dir, QFileInfo(test::korCliPath()).path());
}

using test::readFile;

// The column is looked up by name in runLogColumns(); an unknown name gives index -1, and
// QStringList::value then returns an empty string instead of failing.
QString field(const QStringList& record, const char* column) {
    return record.value(int(runLogColumns().indexOf(QLatin1String(column))));
}

// The unit folders under `units`: SERIAL/TIME-LINE.
QStringList unitFolders(const QString& units) {
    // Walks two levels, serial then unit, so one pump gives an entry such as
    // "00004711/<time-line>"; a missing `units` folder yields an empty list.
    QStringList out;
    for (const QString& serial : QDir(units).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString& unit :
             QDir(QDir(units).filePath(serial)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            out << serial + QLatin1Char('/') + unit;
    return out;
}

// Resolved from the scenario folder two levels up into examples, so the path depends on where the
// simulator's scenarios are placed.
QString examplesFile(const char* name) {
    return QDir(test::SimProcess::scenarioFolder())
        .absoluteFilePath(QStringLiteral("../../examples/") + name);
}

// A recipe that keeps the pump's calibration: the reading run, the import, the EEPROM from the merged
// listing; then the parameter listing changed on disk, and the same recipe refused before any byte.
TEST(RecipeCli, ARecipeRunsTracedAndAChangedListingIsRefused) {
    QTemporaryDir dir;
    copyShippedData(dir);
    // copyShippedData may have failed an ASSERT inside itself, and that does not stop this test,
    // so the test returns here itself.
    if (::testing::Test::HasFatalFailure()) return;
    const QString par = dir.filePath(QStringLiteral("par.txt"));
    ASSERT_TRUE(QFile::copy(examplesFile("gp300-parameters.txt"), par));
    const QString recipe = dir.filePath(QStringLiteral("line-a.recipe"));
    const QString settings = dir.filePath(QStringLiteral("s.ini"));
    // The recipe pins the device type, keeping of calibration, revision 4 and the EEPROM listing;
    // name and revision come back later as "Line A rev 4" in the run log.
    const Result made =
        Cli(settings, {"--device-type", "GP 300", "--keep-calibration", "recipe", "create", "--name",
                       "Line A", "--revision", "4", "--out", recipe, "--eeprom", par})
            .finish(20000);
    ASSERT_EQ(made.status, 0) << qPrintable(made.err);
    // The SHA-256 is taken from the file that create wrote, and both create and show must print
    // that same value.
    const QString recipeSha = fileSha256(recipe);
    EXPECT_TRUE(made.out.contains(QStringLiteral("sha256: ") + recipeSha)) << qPrintable(made.out);
    // --keep-calibration is stored in the recipe text as this literal line.
    EXPECT_TRUE(readFile(recipe).contains("calibration = kept\n"));
    const Result shown = Cli(settings, {"recipe", "show", recipe}).finish(20000);
    EXPECT_EQ(shown.status, 0);
    EXPECT_TRUE(shown.out.contains(QStringLiteral("eeprom_sha256: ") + fileSha256(par)))
        << qPrintable(shown.out);
    EXPECT_TRUE(shown.out.contains(QStringLiteral("sha256: ") + recipeSha));

    const QString log = dir.filePath(QStringLiteral("runs.csv"));
    const QString backups = dir.filePath(QStringLiteral("backups"));
    // Each run binds `device` into a settings store inside `dir` and puts the extra options before
    // "program", since a recipe run refuses arguments after program.
    auto run = [&](const QString& device, const QStringList& extra) {
        return Cli(test::boundStore(dir, device), QStringList{"--app-dir", dir.path(), "--backup-dir",
                                                              backups, "--run-log", log, "--recipe", recipe} +
                                                      extra + QStringList{"program"})
            .finish(120000);
    };
    {
        test::SimProcess sim(QStringLiteral("reading.ini"), {"--throttle"});
        ASSERT_TRUE(sim.started()) << qPrintable(sim.error());
        const Result r = run(sim.device(), {"--operator", "OP-7", "--work-order", "WO-17"});
        EXPECT_EQ(r.status, 0) << qPrintable(r.out) << qPrintable(r.err);
        EXPECT_TRUE(r.out.contains(QStringLiteral("import: PASS"))) << qPrintable(r.out);
        sim.stop();
    }
    // One simulated pump and one program run must give exactly one record.
    auto records = RunLog(log).records();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(field(records[0], "result"), QStringLiteral("PASS"));
    EXPECT_EQ(field(records[0], "recipe"), QStringLiteral("Line A rev 4"));
    EXPECT_EQ(field(records[0], "recipe_sha256"), recipeSha);
    EXPECT_EQ(field(records[0], "operator"), QStringLiteral("OP-7"));
    EXPECT_EQ(field(records[0], "work_order"), QStringLiteral("WO-17"));
    // The unit's folder, named by the serial number read: the merged listing the EEPROM got, the name of
    // its backup and its record.
    const QString units = dir.filePath(QStringLiteral("units"));
    const QStringList folders = unitFolders(units);
    ASSERT_EQ(folders.size(), 1) << qPrintable(folders.join(' '));
    EXPECT_TRUE(folders[0].startsWith(field(records[0], "serial_number") + QLatin1Char('/')))
        << qPrintable(folders[0]);
    const QDir unit(QDir(units).filePath(folders[0]));
    // The unit folder keeps a copy of the merged listing that the run left as update.txt in the
    // app folder.
    EXPECT_EQ(readFile(unit.filePath(QStringLiteral("update.txt"))),
              readFile(dir.filePath(QStringLiteral("update.txt"))));
    // backup.txt holds only the backup's file name, which must equal the record's backup column;
    // the next line rules out both being empty.
    EXPECT_EQ(readFile(unit.filePath(QStringLiteral("backup.txt"))).trimmed(),
              field(records[0], "backup").toUtf8());
    EXPECT_FALSE(field(records[0], "backup").isEmpty());
    EXPECT_TRUE(readFile(unit.filePath(QStringLiteral("record.csv"))).contains(",OP-7,WO-17"));
    // A production run keeps its line trace, compressed; nothing of it is left beside the folders.
    EXPECT_TRUE(readFile(unit.filePath(QStringLiteral("trace.txt.gz"))).startsWith("\x1f\x8b"));
    // QDir::Hidden is included so that a hidden temporary trace file left at the top of `units`
    // would also fail this check.
    EXPECT_TRUE(QDir(units).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // The listing changed after the recipe was approved: refused, nothing sent, the unit's record.
    const QString approvedSha = fileSha256(par);
    {
        QFile f(par);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("# edited\r\n");
    }
    test::SimProcess sim(QStringLiteral("reading.ini"), {"--throttle"});
    ASSERT_TRUE(sim.started()) << qPrintable(sim.error());
    const Result refused = run(sim.device(), {});
    // 64 marks a refused input; the message cuts each hash to 12 characters, pinned one first and
    // then the file's.
    EXPECT_EQ(refused.status, 64) << qPrintable(refused.err);
    EXPECT_TRUE(
        refused.err.contains(QStringLiteral("%1 differs from the recipe: the recipe pins %2, the file is %3")
                                 .arg(par, approvedSha.left(12), fileSha256(par).left(12))))
        << qPrintable(refused.err);
    const test::SimMemory m = sim.stop();
    // The refusal happens before anything reaches the pump, so the simulator counts zero received
    // bytes.
    EXPECT_EQ(m.state.value("bytes_received"), QStringLiteral("0"));
    records = RunLog(log).records();
    // A refused run is still logged as its own record, carrying the recipe hash and the input
    // failure.
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(field(records[1], "recipe_sha256"), recipeSha);
    EXPECT_TRUE(field(records[1], "first_failure").startsWith(QLatin1String("input: the listing ")))
        << qPrintable(field(records[1], "first_failure"));
}

// One recipe on four lines at once: four records under the recipe, four unit folders.
TEST(RecipeCli, AGangOfFourRunsTheRecipe) {
    QTemporaryDir dir;
    // The same byte count is used to build the listing and, at the end, to compare each
    // simulator's flash from 0x4000.
    const int bytes = 1024;
    const QString flash = test::writeListing(dir, "app.s19", bytes, 0x4000);
    const QString eeprom =
        test::writeFile(dir, "par.txt", "512\r\n2,VREF,4096\r\n2,VE,250\r\n2,crc_fp,10\r\n");
    const QString recipe = dir.filePath(QStringLiteral("gang.recipe"));
    const QString settings = dir.filePath(QStringLiteral("s.ini"));
    ASSERT_EQ(Cli(settings, {"recipe", "create", "--name", "Gang", "--out", recipe, "--flash", flash,
                             "--eeprom", eeprom, "--run"})
                  .finish(20000)
                  .status,
              0);
    std::vector<std::unique_ptr<test::SimProcess>> sims;
    QStringList devices;
    // Each simulator adds a "--device <path>" pair, so one command line drives four pumps as a
    // gang; slots are numbered 1 to 4.
    for (int k = 0; k < 4; ++k) {
        sims.push_back(test::SimProcess::fromText(QStringLiteral("[controller]\nthrottle = true\n")));
        ASSERT_TRUE(sims.back()->started()) << qPrintable(sims.back()->error());
        devices << "--device" << sims.back()->device();
    }
    const QString log = dir.filePath(QStringLiteral("runs.csv"));
    const Result r =
        Cli(settings, QStringList{"--app-dir", dir.path(), "--backup-dir", dir.filePath("backups"),
                                  "--run-log", log, "--recipe", recipe, "--work-order", "WO-9"} +
                          devices + QStringList{"program"})
            .finish(120000);
    EXPECT_EQ(r.status, 0) << qPrintable(r.out) << qPrintable(r.err);
    // The gang summary counts each outcome, and all four units must pass.
    EXPECT_TRUE(r.out.contains(QStringLiteral("gang: 4 PASS, 0 FAIL, 0 ERROR, 0 ABORTED")))
        << qPrintable(r.out);
    const auto records = RunLog(log).records();
    ASSERT_EQ(records.size(), 4);
    QStringList slotNumbers;
    for (const QStringList& rec : records) {
        EXPECT_EQ(field(rec, "recipe"), QStringLiteral("Gang rev 1"));
        EXPECT_EQ(field(rec, "recipe_sha256"), fileSha256(recipe));
        EXPECT_EQ(field(rec, "work_order"), QStringLiteral("WO-9"));
        // Slots are collected and then sorted, so the order in which the gang writes its records
        // does not matter; each of 1 to 4 must appear exactly once.
        slotNumbers << field(rec, "slot");
    }
    slotNumbers.sort();
    EXPECT_EQ(slotNumbers, QStringList({"1", "2", "3", "4"}));
    EXPECT_EQ(unitFolders(dir.filePath(QStringLiteral("units"))).size(), 4);
    // Each pump's flash must hold the whole listing, so no slot may get a partial or a different
    // image.
    for (auto& sim : sims)
        EXPECT_EQ(test::SimMemory::bytes(sim->stop().flash, 0x4000, bytes), test::listingData(bytes));
}

// What a recipe pins is not changed beside it: each job option next to --recipe, or an argument after
// program, exits 64 with nothing sent.
TEST(RecipeCli, JobOptionsBesideARecipeAreRefused) {
    QTemporaryDir dir;
    const QString flash = test::writeListing(dir, "app.s19", 64, 0x4000);
    const QString recipe = dir.filePath(QStringLiteral("r.recipe"));
    const QString settings = dir.filePath(QStringLiteral("s.ini"));
    ASSERT_EQ(Cli(settings, {"recipe", "create", "--name", "R", "--out", recipe, "--flash", flash})
                  .finish(20000)
                  .status,
              0);
    // A recipe is never replaced.
    EXPECT_EQ(Cli(settings, {"recipe", "create", "--name", "R", "--out", recipe, "--flash", flash})
                  .finish(20000)
                  .status,
              64);
    auto sim = test::SimProcess::fromText(QStringLiteral("[controller]\nthrottle = true\n"));
    ASSERT_TRUE(sim->started());
    // All but the last entry are job options placed beside --recipe; the last puts "--run" after
    // program.
    const QStringList beside[] = {{"--keep-calibration"},
                                  {"--verify"},
                                  {"--device-type", "7QRM"},
                                  {"--customer", "7477"},
                                  {"program", "--run"}};
    for (const QStringList& extra : beside) {
        QStringList args = {"--device", sim->device(), "--recipe", recipe};
        args += extra;
        // "program" is appended only when the entry lacks it, so it stays the final word except in
        // the case that tests arguments after it.
        if (!extra.contains(QStringLiteral("program"))) args << "program";
        const Result r = Cli(settings, args).finish(20000);
        EXPECT_EQ(r.status, 64) << qPrintable(extra.join(' '));
        // Every refusal, whatever option caused it, carries the same wording.
        EXPECT_TRUE(r.err.contains(QStringLiteral("holds the job"))) << qPrintable(r.err);
    }
    // Checked once after all five refusals, which together must have sent nothing to the pump.
    EXPECT_EQ(sim->stop().state.value("bytes_received"), QStringLiteral("0"));
}

// The station pins its recipe with its SHA-256: program without a job runs it; the recipe edited on disk is
// refused until it is pinned again.
TEST(RecipeCli, TheStationsPinnedRecipeIsRefusedOnceEdited) {
    QTemporaryDir dir;
    const QString flash = test::writeListing(dir, "app.s19", 256, 0x4000);
    const QString recipe = dir.filePath(QStringLiteral("station.recipe"));
    const QString settings = dir.filePath(QStringLiteral("s.ini"));
    ASSERT_EQ(
        Cli(settings, {"recipe", "create", "--name", "Station", "--out", recipe, "--flash", flash, "--run"})
            .finish(20000)
            .status,
        0);
    // Nothing pinned: program wants its job.
    EXPECT_EQ(Cli(settings, {"--device", "/dev/null", "program"}).finish(20000).status, 64);
    // The pin is stored in the `settings` file, so later calls with the same settings path run the
    // pinned recipe without --recipe.
    ASSERT_EQ(Cli(settings, {"recipe", "pin", recipe}).finish(20000).status, 0);
    const QString log = dir.filePath(QStringLiteral("runs.csv"));
    {
        auto sim = test::SimProcess::fromText(QStringLiteral("[controller]\nthrottle = true\n"));
        ASSERT_TRUE(sim->started());
        const Result r =
            Cli(settings, {"--app-dir", dir.path(), "--run-log", log, "--device", sim->device(), "program"})
                .finish(60000);
        EXPECT_EQ(r.status, 0) << qPrintable(r.err);
        // One application start shows the flash finished and the pump was started once.
        EXPECT_EQ(sim->stop().state.value("app_starts"), QStringLiteral("1"));
    }
    const auto records = RunLog(log).records();
    ASSERT_EQ(records.size(), 1);
    // A run with no --recipe still logs the hash of the pinned recipe.
    EXPECT_EQ(field(records[0], "recipe_sha256"), fileSha256(recipe));

    {
        QFile f(recipe);
        ASSERT_TRUE(f.open(QIODevice::Append));
        // Appending a line changes the file's hash, so it no longer matches the pinned one.
        f.write("# edited after it was pinned\n");
    }
    auto sim = test::SimProcess::fromText(QStringLiteral("[controller]\nthrottle = true\n"));
    ASSERT_TRUE(sim->started());
    const Result refused =
        Cli(settings, {"--app-dir", dir.path(), "--run-log", log, "--device", sim->device(), "program"})
            .finish(20000);
    EXPECT_EQ(refused.status, 64);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("was changed after it was chosen")))
        << qPrintable(refused.err);
    // Pinned again, it runs.
    ASSERT_EQ(Cli(settings, {"recipe", "pin", recipe}).finish(20000).status, 0);
    const Result again =
        Cli(settings, {"--app-dir", dir.path(), "--run-log", log, "--device", sim->device(), "program"})
            .finish(60000);
    EXPECT_EQ(again.status, 0) << qPrintable(again.err);
    EXPECT_EQ(sim->stop().state.value("app_starts"), QStringLiteral("1"));
}

// Two pumps that read one serial number in the same second, on a gang under one recipe that keeps the
// calibration: each keeps its own backup, record and unit folder (its own merged listing and trace).
TEST(RecipeCli, TwoPumpsOfOneSerialKeepTheirOwnBackupsAndFolders) {
    QTemporaryDir dir;
    copyShippedData(dir);
    if (::testing::Test::HasFatalFailure()) return;
    const QString par = dir.filePath(QStringLiteral("par.txt"));
    ASSERT_TRUE(QFile::copy(examplesFile("gp300-parameters.txt"), par));
    const QString recipe = dir.filePath(QStringLiteral("keep.recipe"));
    const QString settings = dir.filePath(QStringLiteral("s.ini"));
    ASSERT_EQ(Cli(settings, {"--device-type", "GP 300", "--keep-calibration", "recipe", "create", "--name",
                             "Keep", "--out", recipe, "--eeprom", par})
                  .finish(20000)
                  .status,
              0);
    // Both pumps are reading.ini's: serial number 00004711; the second with another pressure gain.
    QFile scenario(QDir(test::SimProcess::scenarioFolder()).filePath(QStringLiteral("reading.ini")));
    ASSERT_TRUE(scenario.open(QIODevice::ReadOnly));
    // The ASSERT_NE below proves the gain line was found and replaced, so the two pumps really
    // differ in CAL_P_GAIN.
    const QString ini = QString::fromLatin1(scenario.readAll());
    QString other = ini;
    other.replace(QLatin1String("120 = 1.2345"), QLatin1String("120 = 2.5000"));
    ASSERT_NE(other, ini);
    test::SimProcess a(QStringLiteral("reading.ini"), {"--throttle"});
    auto b = test::SimProcess::fromText(other, {"--throttle"});
    ASSERT_TRUE(a.started() && b->started());
    const QString log = dir.filePath(QStringLiteral("runs.csv"));
    const QString backups = dir.filePath(QStringLiteral("backups"));
    const Result r =
        Cli(settings, {"--app-dir", dir.path(), "--backup-dir", backups, "--run-log", log, "--recipe", recipe,
                       "--device", a.device(), "--device", b->device(), "program"})
            .finish(120000);
    EXPECT_EQ(r.status, 0) << qPrintable(r.out) << qPrintable(r.err);
    // The gang reports the serial number shared by slots 1 and 2, and the run still succeeds.
    EXPECT_TRUE(r.out.contains(QStringLiteral("same-serial: 00004711 1,2"))) << qPrintable(r.out);
    a.stop();
    b->stop();
    const auto records = RunLog(log).records();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(field(records[0], "serial_number"), QStringLiteral("00004711"));
    EXPECT_EQ(field(records[1], "serial_number"), QStringLiteral("00004711"));
    // The same serial read in the same second must still give two different backup names.
    EXPECT_NE(field(records[0], "backup"), field(records[1], "backup"));
    const QString units = dir.filePath(QStringLiteral("units"));
    const QStringList folders = unitFolders(units);
    ASSERT_EQ(folders.size(), 2) << qPrintable(folders.join(' '));
    // Each folder is one pump's: its backup's name, its record and the listing merged with its own gain.
    QStringList gains;
    for (const QString& folder : folders) {
        const QDir unit(QDir(units).filePath(folder));
        const QByteArray backupName = readFile(unit.filePath(QStringLiteral("backup.txt"))).trimmed();
        const QByteArray backup = readFile(QDir(backups).filePath(QString::fromUtf8(backupName)));
        EXPECT_TRUE(readFile(unit.filePath(QStringLiteral("record.csv"))).contains(backupName))
            << folder.toStdString();
        // The merged listing is matched by pattern because its name may differ between units;
        // exactly one must sit in each folder.
        const QStringList listings = unit.entryList({QStringLiteral("update*.txt")}, QDir::Files);
        ASSERT_EQ(listings.size(), 1) << folder.toStdString();
        const QByteArray merged = readFile(unit.filePath(listings[0]));
        // A folder's listing gain must also appear in that folder's own backup; after sorting,
        // both gains must be found, one per folder.
        for (const char* gain : {"1.2345", "2.5000"})
            if (merged.contains(QByteArray("CAL_P_GAIN,") + gain)) {
                gains << QLatin1String(gain);
                EXPECT_TRUE(backup.contains(gain)) << "the folder's listing is its own backup's pump's";
            }
        EXPECT_TRUE(readFile(unit.filePath(QStringLiteral("trace.txt.gz"))).startsWith("\x1f\x8b"));
    }
    gains.sort();
    EXPECT_EQ(gains, QStringList({"1.2345", "2.5000"}));
}

// SIGINT in the middle of a recipe's flash: exit 130, the unit's record ABORTED with the recipe, its folder
// written with the trace of what was sent, nothing of the trace left beside the folders.
TEST(RecipeCli, ASignalMidRunLeavesTheUnitsRecordAndFolder) {
    QTemporaryDir dir;
    // 16 KiB under a throttled simulator makes the flash last long enough for the signal to land
    // in the middle of it.
    const QString flash = test::writeListing(dir, "app.s19", 16 * 1024, 0x4000);
    const QString recipe = dir.filePath(QStringLiteral("r.recipe"));
    const QString settings = dir.filePath(QStringLiteral("s.ini"));
    ASSERT_EQ(Cli(settings, {"recipe", "create", "--name", "R", "--out", recipe, "--flash", flash, "--run"})
                  .finish(20000)
                  .status,
              0);
    auto sim = test::SimProcess::fromText(QStringLiteral("[controller]\nthrottle = true\n"));
    ASSERT_TRUE(sim->started());
    const QString log = dir.filePath(QStringLiteral("runs.csv"));
    const QString units = dir.filePath(QStringLiteral("units"));
    Cli cli(settings, {"--app-dir", dir.path(), "--backup-dir", dir.filePath(QStringLiteral("backups")),
                       "--run-log", log, "--device", sim->device(), "--recipe", recipe, "program"});
    // The signal is sent only after standard error shows a record being programmed, so it lands
    // during the flash and not before it.
    ASSERT_TRUE(cli.waitForError(QStringLiteral("program: record"), 60000)) << "the flash did not begin";
    ASSERT_EQ(::kill(pid_t(cli.pid()), SIGINT), 0);
    const Result r = cli.finish(30000);
    // 130 is 128 plus SIGINT's number 2, the usual exit status of a process ended by that signal.
    EXPECT_EQ(r.status, 130) << qPrintable(r.err);
    // The interrupted flash never reaches the point where the application is started.
    EXPECT_EQ(sim->stop().state.value("app_starts"), QStringLiteral("0"));
    const auto records = RunLog(log).records();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(field(records[0], "result"), QStringLiteral("ABORTED"));
    EXPECT_EQ(field(records[0], "recipe"), QStringLiteral("R rev 1"));
    const QStringList folders = unitFolders(units);
    ASSERT_EQ(folders.size(), 1);
    EXPECT_TRUE(
        readFile(QDir(units).filePath(folders[0] + QStringLiteral("/record.csv"))).contains(",ABORTED,"));
    EXPECT_TRUE(
        readFile(QDir(units).filePath(folders[0] + QStringLiteral("/trace.txt.gz"))).startsWith("\x1f\x8b"));
    // Even after the interrupt, no trace file, hidden or not, is left at the top of `units`.
    EXPECT_TRUE(QDir(units).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

} // namespace
} // namespace kor
