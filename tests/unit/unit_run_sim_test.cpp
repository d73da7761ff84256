// A unit's job built in code, with no command line anywhere, run by the unit engine against a throttled
// kor-sim over a pseudo-terminal: its outcome read as values, its record appended, what it sent in the
// simulator's memories.

#include "core/run_log.h"
#include "tests/e2e/check_fixture.h"
#include "unit/session_output.h"
#include "unit/unit_run.h"
#include "unit/unit_session.h"
#include "unit/unit_status.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kor {
namespace {

const QByteArray kParameterListing = "512\r\n2,VREF,4096\r\n2,VE,250\r\n2,crc_fp,10\r\n4,HOURS,70000\r\n";

// A session on the simulator's line with the test's own settings, folder and run log; its output lines kept.
struct UnitOnSim {
    QTemporaryDir dir;
    QStringList lines;
    SessionOptions options;

    explicit UnitOnSim(const QString& device) {
        options.device = device;
        options.targets = {{std::nullopt, device}};
        options.settingsFile = dir.filePath(QStringLiteral("s.ini"));
        options.appDir = dir.path();
        options.runLog = dir.filePath(QStringLiteral("runs.csv"));
        options.noQuestions = true;
    }
    UnitOutcome run(const UnitJob& job) {
        auto output = std::make_shared<LineOutput>(
            [this](bool, const QByteArray& line) { lines << QString::fromUtf8(line); });
        UnitSession session(options, {}, output);
        return runUnit(session, job);
    }
};

TEST(UnitEngineOnSim, AJobBuiltInCodeProgramsThePumpAndTellsItsOutcome) {
    test::e2eApp();
    auto sim = test::SimProcess::fromText(QStringLiteral("[controller]\nthrottle = true\n"));
    ASSERT_TRUE(sim->started()) << qPrintable(sim->error());
    UnitOnSim unit(sim->device());
    const int bytes = 1024;
    UnitJob job;
    job.flash = test::writeListing(unit.dir, "app.s19", bytes, 0x4000);
    job.eeprom = test::writeFile(unit.dir, "par.txt", kParameterListing);
    job.run = true;
    job.device = sim->device();

    const UnitOutcome outcome = unit.run(job);

    EXPECT_EQ(outcome.status, kUnitPass) << qPrintable(unit.lines.join('\n'));
    EXPECT_FALSE(outcome.jobError);
    EXPECT_EQ(outcome.result(), QStringLiteral("PASS"));
    ASSERT_TRUE(outcome.recorded);
    EXPECT_TRUE(outcome.record.firstFailure.isEmpty());
    RunRecord record = outcome.record;
    for (RunColumn c : {RunColumn::FlashErase, RunColumn::FlashProgram, RunColumn::EepromErase,
                        RunColumn::EepromProgram, RunColumn::Run})
        EXPECT_EQ(record.outcome(c), QStringLiteral("PASS")) << int(c);
    EXPECT_TRUE(record.outcome(RunColumn::EepromVerify).isEmpty());
    // Nothing was read, nothing restored, nothing to recover.
    EXPECT_TRUE(outcome.serialRead.isEmpty());
    EXPECT_TRUE(outcome.backupWritten.isEmpty());
    EXPECT_TRUE(outcome.backupRestored.isEmpty());
    EXPECT_TRUE(outcome.recoveryBackup.isEmpty());
    // The engine's words, not a command line's.
    EXPECT_TRUE(unit.lines.contains(QStringLiteral("flash-program: PASS")))
        << qPrintable(unit.lines.join('\n'));
    for (const QString& line : unit.lines)
        EXPECT_FALSE(line.contains(QLatin1String("kor-cli")) || line.contains(QLatin1String("--")))
            << qPrintable(line);

    // The record in the run log is the outcome's.
    const auto records = RunLog(unit.options.runLog).records();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0][int(runLogColumns().indexOf(QStringLiteral("result")))], QStringLiteral("PASS"));

    const test::SimMemory m = sim->stop();
    EXPECT_EQ(test::SimMemory::bytes(m.flash, 0x4000, bytes), test::listingData(bytes));
    const QByteArray image = test::eepromImageOf(kParameterListing);
    EXPECT_EQ(test::SimMemory::bytes(m.eeprom, 0x200, int(image.size())).toHex(), image.toHex());
    EXPECT_EQ(m.state.value("app_starts"), QStringLiteral("1"));
}

// A job that breaks its own rules, or whose listing cannot be read, sends nothing: the first is told and not
// recorded, the second is the unit's record of a refusal.
TEST(UnitEngineOnSim, ARefusedJobSendsNothing) {
    test::e2eApp();
    auto sim = test::SimProcess::fromText(QStringLiteral("[controller]\nthrottle = true\n"));
    ASSERT_TRUE(sim->started()) << qPrintable(sim->error());
    UnitOnSim unit(sim->device());

    UnitJob broken;
    broken.flash = test::writeListing(unit.dir, "app.s19", 64, 0x4000);
    broken.calibration = CalibrationSource::KeptFromReading;
    const UnitOutcome wrong = unit.run(broken);
    EXPECT_EQ(wrong.status, kUnitRefused);
    EXPECT_EQ(wrong.jobError, UnitJobError::CalibrationWithoutParameters);
    EXPECT_FALSE(wrong.recorded);
    EXPECT_EQ(wrong.result(), QStringLiteral("ERROR"));
    EXPECT_EQ(unit.lines.size(), 1) << qPrintable(unit.lines.join('\n'));

    UnitJob missing;
    missing.flash = unit.dir.filePath(QStringLiteral("none.s19"));
    const UnitOutcome refused = unit.run(missing);
    EXPECT_EQ(refused.status, kUnitRefused);
    ASSERT_TRUE(refused.recorded);
    EXPECT_TRUE(refused.record.firstFailure.startsWith(QLatin1String("input: cannot read the listing ")))
        << qPrintable(refused.record.firstFailure);
    EXPECT_EQ(RunLog(unit.options.runLog).records().size(), 1);

    const test::SimMemory m = sim->stop();
    EXPECT_EQ(m.state.value("bytes_received"), QStringLiteral("0"));
}

} // namespace
} // namespace kor
