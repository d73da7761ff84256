// kor-cli read against simulated pumps, as a service script runs it: output lines, backup file and exit
// statuses. The runs go side by side, each with a simulator and a settings store of its own.

#include "check_fixture.h"
#include "tests/support/cli_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

namespace kor {
namespace {

using test::CliProcess;
using test::CliResult;

// Pairs a simulator, which is null for cases that need none, with the path of the settings file
// used only by that run.
struct Bench {
    std::unique_ptr<test::SimProcess> sim;
    QString settings;
};

// Takes ownership of `sim` and writes settings file s<n>.ini. COM1 is mapped to `device`, or to
// the simulator's device when `device` is empty and a simulator exists; e.g. "no --device-type"
// passes "/dev/null" with no simulator, so COM1 becomes /dev/null.
Bench bench(const QTemporaryDir& dir, std::unique_ptr<test::SimProcess> sim, const QString& device, int n) {
    Bench b;
    b.sim = std::move(sim);
    b.settings = dir.filePath(QStringLiteral("s%1.ini").arg(n));
    SettingsStore s(b.settings);
    s.setValue(kAppKORupgrader, kSectionPorts, QStringLiteral("COM1"),
               device.isEmpty() && b.sim ? b.sim->device() : device);
    s.set(kAppKORupgrader, QStringLiteral("Port"), QStringLiteral("1"));
    return b;
}

// Splits on LF and drops empty pieces, so a trailing newline adds no line. A CR would stay at the
// end of its line.
QStringList lines(const QString& text) {
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(ReadCliAgainstSim, OutputLinesExitStatusesAndTheBackup) {
    QTemporaryDir dir;
    // Scenario text starting with "[": window 121 holds an empty value, so the read prints the
    // first parameter and then ends with FAIL and status 1.
    const QString emptyValue = QStringLiteral("[windows]\n0 = 1\n120 = 1.5\n121 = \"\"\n");
    const QString emptyFolder = dir.filePath(QStringLiteral("empty"));
    QDir().mkpath(emptyFolder);
    // The expected statuses here are 0 for a full read, 1 for a read that fails on the pump, 64
    // for a missing or mismatched option or a missing config.cfg, and 2 for a port that cannot be
    // opened.
    const struct {
        const char* name;
        QString scenario; // a shipped one, or the text of one (starts with "["); empty: none
        QString device;   // COM1 device when not the simulator
        QStringList args;
        int status;
        QStringList out;  // the whole standard output; empty: not compared
        QStringList some; // lines it must hold
    } cases[] = {
        {"NORDAX general model",
         "reading.ini",
         "",
         {"--customer", "7477", "--device-type", "GP 300", "read"},
         0,
         {},
         {"param CAL_P_GAIN: 1.2345", "param CAL_TEMP_OFFSET: 3", "window 326: OP01", "window 407: P1.03",
          "read: PASS"}},
        {"ORVELANDA, options after the action",
         "reading-orvelanda.ini",
         "",
         {"read", "--device-type", "GP 300", "--customer", "9806", "--no"},
         0,
         {},
         {"param CAL_P_GAIN: 1.5000", "window 323: ORV-00042", "read: PASS"}},
        {"3030, 415 / 627 at 38400",
         "reading-415-38400.ini",
         "",
         {"--customer", "3030", "--device-type", "415 / 627", "read"},
         0,
         {},
         {"param CAL_FLOW_MAX: 6200", "read: PASS"}},
        {"an empty value",
         emptyValue,
         "",
         {"--customer", "3030", "--device-type", "GP 300", "read"},
         1,
         {"param CAL_P_GAIN: 1.5", "read: FAIL"},
         {}},
        {"no --device-type", "", "/dev/null", {"--customer", "3030", "read"}, 64, {}, {}},
        {"a device type not of the customer",
         "",
         "/dev/null",
         {"--customer", "9806", "--device-type", "7QRM ", "read"},
         64,
         {},
         {}},
        {"no config.cfg",
         "",
         "/dev/null",
         {"--app-dir", emptyFolder, "--device-type", "GP 300", "read"},
         64,
         {},
         {}},
        {"a port that cannot be opened",
         "",
         dir.filePath("ttyNone"),
         {"--customer", "3030", "--device-type", "GP 300", "read"},
         2,
         {"read: FAIL"},
         {}},
    };
    // The three vectors and `cases` stay in step by index. Every process is created in this loop
    // and only waited on in the next, so the runs overlap.
    std::vector<Bench> benches;
    std::vector<std::unique_ptr<CliProcess>> runs;
    std::vector<QString> backupDirs;
    for (const auto& c : cases) {
        std::unique_ptr<test::SimProcess> sim;
        // A leading "[" means scenario text, any other non-empty value names a shipped scenario,
        // and an empty value means no simulator.
        if (c.scenario.startsWith(QLatin1Char('[')))
            sim = test::SimProcess::fromText(c.scenario, {"--throttle"});
        else if (!c.scenario.isEmpty())
            sim = std::make_unique<test::SimProcess>(c.scenario, QStringList{"--throttle"});
        if (sim) {
            ASSERT_TRUE(sim->started()) << c.name << ": " << qPrintable(sim->error());
        }
        // n is read before the push, so it equals this case's index and names both s<n>.ini and
        // backup<n>.
        const int n = int(runs.size());
        benches.push_back(bench(dir, std::move(sim), c.device, n));
        backupDirs.push_back(dir.filePath(QStringLiteral("backup%1").arg(n)));
        // Each run gets its own backup folder, so a file found there can only come from that run.
        runs.push_back(std::make_unique<CliProcess>(benches.back().settings,
                                                    QStringList{"--backup-dir", backupDirs.back()} + c.args));
    }
    // Results are collected in case order, each bounded at 60 seconds.
    for (size_t i = 0; i < runs.size(); ++i) {
        const auto& c = cases[i];
        const CliResult r = runs[i]->finish(60000);
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << qPrintable(r.out) << qPrintable(r.err);
        const QStringList out = lines(r.out);
        if (!c.out.isEmpty()) {
            EXPECT_EQ(out, c.out) << c.name << "\n" << qPrintable(r.err);
        }
        for (const QString& want : c.some)
            EXPECT_TRUE(out.contains(want)) << c.name << ": no line " << qPrintable(want) << "\n"
                                            << qPrintable(r.out);
        // Usage and port errors must explain themselves on standard error.
        if (c.status == 64 || c.status == 2) {
            EXPECT_FALSE(r.err.isEmpty()) << c.name;
        }
        // A run with a non-zero status must leave no backup file behind.
        const QStringList files = QDir(backupDirs[i]).entryList(QDir::Files);
        if (c.status != 0) {
            EXPECT_TRUE(files.isEmpty()) << c.name;
            continue;
        }
        // The backup holds exactly the lines printed: "param NAME: VALUE" becomes "param WINDOW NAME: VALUE".
        ASSERT_EQ(files.size(), 1) << c.name;
        const QString path = QDir(backupDirs[i]).filePath(files[0]);
        // A passing run ends with at least two lines, "backup: PATH" followed by "read: PASS".
        ASSERT_GE(out.size(), 2);
        EXPECT_EQ(out[out.size() - 2], QStringLiteral("backup: ") + path) << c.name;
        EXPECT_EQ(out.last(), QStringLiteral("read: PASS"));
        // The saved backup's path follows its message; it is no reason of a failure.
        EXPECT_FALSE(r.err.contains(QLatin1String("reason:"))) << c.name << "\n" << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(QStringLiteral("Backup Calibration OK\n  ") + path)) << qPrintable(r.err);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // mid(4) skips the backup's first four lines; what remains must match the printed lines
        // one for one, less the last two.
        const QStringList saved = lines(QString::fromLatin1(f.readAll())).mid(4);
        ASSERT_EQ(saved.size(), out.size() - 2) << c.name;
        for (int k = 0; k < saved.size(); ++k) {
            if (out[k].startsWith(QLatin1String("window "))) {
                EXPECT_EQ(saved[k], out[k]) << c.name;
            } else {
                // For "param CAL_P_GAIN: 1.2345", section 1 is "CAL_P_GAIN: 1.2345"; the saved
                // "param WINDOW CAL_P_GAIN: 1.2345" must give the same text from section 2.
                const QString name = out[k].section(QLatin1Char(' '), 1);
                EXPECT_TRUE(saved[k].startsWith(QLatin1String("param "))) << qPrintable(saved[k]);
                EXPECT_EQ(saved[k].section(QLatin1Char(' '), 2), name) << c.name;
            }
        }
    }
}

// A pump left in its bootloader by an update that did not end: kor-cli read names it at once, without the
// power-on countdown, and tells the command that restores the pump from its backup.
TEST(ReadCliAgainstSim, APumpInItsBootloaderIsNamedAtOnce) {
    QTemporaryDir dir;
    // The simulator starts in its bootloader and is throttled, as on a real line.
    auto sim =
        test::SimProcess::fromText(QStringLiteral("[controller]\nstart = bootloader\n"), {"--throttle"});
    ASSERT_TRUE(sim->started()) << qPrintable(sim->error());
    const Bench b = bench(dir, std::move(sim), QString(), 0);
    QElapsedTimer took;
    took.start();
    const CliResult r =
        CliProcess(b.settings, {"--customer", "3030", "--device-type", "GP 300", "--backup-dir",
                                dir.filePath(QStringLiteral("backups")), "read"})
            .finish(60000);
    // Under 8 seconds shows the read gave up without waiting through a power-on countdown.
    EXPECT_LT(took.elapsed(), 8000);
    EXPECT_EQ(r.status, 1) << qPrintable(r.err);
    EXPECT_EQ(lines(r.out), QStringList({"read: FAIL"}));
    EXPECT_TRUE(r.err.contains(QLatin1String("The controller answers as its bootloader")))
        << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(QLatin1String("--calibration-from last"))) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(QLatin1String("--calibration-from FILE"))) << qPrintable(r.err);
    EXPECT_FALSE(r.err.contains(QLatin1String("Import from backup"))) << qPrintable(r.err);
    EXPECT_FALSE(r.err.contains(QLatin1String("connection attempts left"))) << qPrintable(r.err);
    // The read left the pump in its bootloader and never started its application.
    const test::SimMemory m = b.sim->stop();
    EXPECT_EQ(m.state.value("mode"), QStringLiteral("bootloader"));
    EXPECT_EQ(m.state.value("app_starts"), QStringLiteral("0"));
}

} // namespace
} // namespace kor
