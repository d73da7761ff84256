// kor-cli against simulated controllers, as a production script runs it.

#include "check_fixture.h"
#include "tests/support/cli_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

namespace kor {
namespace {

using test::CliProcess;
using test::CliResult;

struct Controller {
    std::unique_ptr<test::SimProcess> sim;
    QString settings;
};

// A simulator with COM1 bound to it in a settings store of its own.
Controller bound(const QTemporaryDir& dir, const QString& scenario, const QString& storeName) {
    Controller c;
    c.sim = std::make_unique<test::SimProcess>(scenario);
    c.settings = dir.filePath(storeName);
    if (c.sim->started()) {
        SettingsStore s(c.settings);
        s.setValue(kAppKORupgrader, kSectionPorts, QStringLiteral("COM1"), c.sim->device());
        s.set(kAppKORupgrader, QStringLiteral("Port"), QStringLiteral("1"));
    }
    return c;
}

// The same, for a scenario written here.
Controller boundText(const QTemporaryDir& dir, const QString& ini, const QString& storeName) {
    Controller c;
    c.sim = test::SimProcess::fromText(ini);
    c.settings = dir.filePath(storeName);
    if (c.sim->started()) {
        SettingsStore s(c.settings);
        s.setValue(kAppKORupgrader, kSectionPorts, QStringLiteral("COM1"), c.sim->device());
        s.set(kAppKORupgrader, QStringLiteral("Port"), QStringLiteral("1"));
    }
    return c;
}

// One kor-cli check per simulated controller, all at once (each on its own pseudo-terminal): the time
// of the slowest one, not of all of them in a row.
TEST(CliAgainstSim, CheckReportsWhatItFoundForEveryController) {
    QTemporaryDir dir;
    const struct {
        QString scenario;
        QStringList extra;
        int status;
        QStringList lines;
    } cases[] = {
        {"new-bootloader.ini",
         {},
         0,
         {"address: 0", "bootloader: NEW Bootloader", "line: 38400,N,8,1", "eeprom: yes"}},
        {"customer-bootloader.ini",
         {},
         0,
         {"address: 0", "bootloader: NORDAX Bootloader", "line: 9600,N,8,1", "eeprom: yes"}},
        {"bootloader-38400.ini", {}, 0, {"address: 0", "bootloader: NEW Bootloader", "line: 38400,N,8,1"}},
        {"switched-off.ini", {}, 0, {"bootloader: NEW Bootloader"}},
        {"new-bootloader.ini",
         {"--device-type", "415 / 627", "--customer", "9806"},
         0,
         {"line: 38400,N,8,1"}},
    };
    std::vector<Controller> controllers;
    std::vector<std::unique_ptr<CliProcess>> runs;
    for (const auto& c : cases) {
        controllers.push_back(bound(dir, c.scenario, QStringLiteral("case%1.ini").arg(runs.size())));
        ASSERT_TRUE(controllers.back().sim->started()) << qPrintable(controllers.back().sim->error());
        runs.push_back(
            std::make_unique<CliProcess>(controllers.back().settings, c.extra + QStringList{"check"}));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        const CliResult r = runs[i]->finish(90000);
        const auto& c = cases[i];
        EXPECT_EQ(r.status, c.status) << qPrintable(c.scenario) << "\n" << qPrintable(r.err);
        const QStringList out = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(out.size(), 5) << qPrintable(r.out);
        EXPECT_TRUE(out[0].startsWith(QLatin1String("address: ")));
        EXPECT_TRUE(out[1].startsWith(QLatin1String("bootloader: ")));
        EXPECT_TRUE(out[2].startsWith(QLatin1String("line: ")));
        EXPECT_TRUE(out[3].startsWith(QLatin1String("eeprom: ")));
        // A pseudo-terminal has no USB adapter.
        EXPECT_EQ(out[4], QStringLiteral("adapter: "));
        for (const QString& want : c.lines) {
            bool found = false;
            for (const QString& line : out)
                found = found || line.startsWith(want);
            EXPECT_TRUE(found) << qPrintable(c.scenario) << ": no line starting " << qPrintable(want)
                               << " in\n"
                               << qPrintable(r.out);
        }
        // The check asks nothing and shows nothing when all goes well.
        EXPECT_FALSE(r.err.contains(QLatin1String("KOR upgrader"))) << qPrintable(r.err);
    }
}

TEST(CliAgainstSim, CheckOfANonexistentPortGivesStatus2) {
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("s.ini"));
    SettingsStore(settings).setValue(kAppKORupgrader, kSectionPorts, QStringLiteral("COM3"),
                                     dir.filePath(QStringLiteral("no-tty")));
    const CliResult r = CliProcess(settings, {"--port", "3", "check"}).finish(10000);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("KOR upgrader (critical): The port COM3 (%1) does not exist: ")
                                   .arg(dir.filePath("no-tty"))))
        << qPrintable(r.err);
    EXPECT_FALSE(r.err.contains(QLatin1String("already open"))) << qPrintable(r.err);
    // Nothing was read, and nothing is printed as if it had been.
    EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);
}

TEST(CliAgainstSim, ReadAndWriteWindowsShowTheMessagesOfTheWindows) {
    QTemporaryDir dir;
    const Controller c = bound(dir, QStringLiteral("new-bootloader.ini"), QStringLiteral("s.ini"));
    ASSERT_TRUE(c.sim->started()) << qPrintable(c.sim->error());
    const struct {
        QStringList args;
        int status;
        QString out;
        QString err; // a fragment of standard error
    } cases[] = {
        {{"read-window", "503"}, 0, "0\n", ""},
        {{"read-window", "999"}, 0, "000000\n", ""},
        {{"read-window", "77"}, 1, "", "KOR upgrader: NACK code 32on window 077"},
        {{"write-window", "506", "246802"}, 1, "", "KOR upgrader: Window disabled: WIN506"},
        {{"write-window", "999", "000001"}, 1, "", "KOR upgrader: out of range: WIN999"},
        {{"--baud", "38400", "read-window", "503"}, 1, "", "KOR upgrader: Timeout on win 503"},
        // Frames for another address are not answered, but the Halvik framing carries none.
        {{"--address", "9", "read-window", "503"},
         0,
         "0\n",
         "KOR upgrader (exclamation): Halvik mode enabled"},
    };
    for (const auto& k : cases) {
        const CliResult r = CliProcess(c.settings, k.args).finish(20000);
        EXPECT_EQ(r.status, k.status) << qPrintable(k.args.join(' ')) << "\n" << qPrintable(r.err);
        EXPECT_EQ(r.out, k.out) << qPrintable(k.args.join(' '));
        if (k.err.isEmpty())
            EXPECT_TRUE(r.err.isEmpty()) << qPrintable(r.err);
        else
            EXPECT_TRUE(r.err.contains(k.err)) << qPrintable(k.args.join(' ')) << "\n" << qPrintable(r.err);
    }
}

TEST(CliAgainstSim, HalvikFramingIsFoundOrGivenAtTheStart) {
    QTemporaryDir dir;
    const Controller c = bound(dir, QStringLiteral("halvik-only.ini"), QStringLiteral("s.ini"));
    ASSERT_TRUE(c.sim->started()) << qPrintable(c.sim->error());
    CliResult r = CliProcess(c.settings, {"read-window", "503"}).finish(20000);
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, QStringLiteral("0\n"));
    EXPECT_TRUE(r.err.contains(QLatin1String("KOR upgrader (exclamation): Halvik mode enabled")))
        << qPrintable(r.err);
    r = CliProcess(c.settings, {"--halvik", "read-window", "503"}).finish(20000);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.isEmpty()) << qPrintable(r.err);
}

// A bootloader that offers 38400 baud but never gets the "2" (as when the port was closed before the
// byte left): it stays at 9600 and is silent to the CR at 38400. That is no bootloader found: an empty
// bootloader line and status 1, not "NEWBOOT" at a speed nobody answers at.
TEST(CliAgainstSim, ASpeedChangeThatNobodyAnswersIsNoBootloader) {
    QTemporaryDir dir;
    const Controller c =
        boundText(dir, QStringLiteral("[bootloader]\nchoice_lost = true\n[windows]\n999 = 000000\n"),
                  QStringLiteral("s.ini"));
    ASSERT_TRUE(c.sim->started()) << qPrintable(c.sim->error());
    const CliResult r = CliProcess(c.settings, {"check"}).finish(90000);
    EXPECT_EQ(r.status, 1) << qPrintable(r.out) << qPrintable(r.err);
    const QStringList out = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(out.size(), 5) << qPrintable(r.out);
    EXPECT_EQ(out[1], QStringLiteral("bootloader: "));
    EXPECT_EQ(out[4], QStringLiteral("adapter: "));
    const test::SimMemory m = c.sim->stop();
    EXPECT_EQ(m.state.value("mode"), QStringLiteral("bootloader"));
    EXPECT_EQ(m.state.value("speed"), QStringLiteral("9600"));
}

// A chattering line (characters without a pause after every request): each attempt of read-window
// ends at its bound, and the four attempts end with the time-out message and status 1.
TEST(CliAgainstSim, ReadWindowOnAChatteringLineEndsWithTheTimeOut) {
    QTemporaryDir dir;
    const Controller c =
        boundText(dir, QStringLiteral("[controller]\nthrottle = true\n[faults]\nchatter = 60000\n"),
                  QStringLiteral("s.ini"));
    ASSERT_TRUE(c.sim->started()) << qPrintable(c.sim->error());
    QElapsedTimer t;
    t.start();
    // The chatter lasts about a minute at 9600 baud: without the bound on an answer read-window would
    // still be reading it when the generous limit below (the bound is about 8 s) runs out.
    const CliResult r = CliProcess(c.settings, {"read-window", "7"}).finish(30000);
    EXPECT_EQ(r.status, 1) << qPrintable(r.err);
    EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);
    EXPECT_TRUE(r.err.contains(QLatin1String("KOR upgrader: Timeout on win 007"))) << qPrintable(r.err);
    RecordProperty("seconds", QString::number(t.elapsed() / 1000.0, 'f', 1).toStdString());
}

} // namespace
} // namespace kor

namespace kor {
namespace {

// A code of the section Keys that is not what a controller can take (a BootCode of 5000 digits would be
// a frame of 5000 bytes) is refused before the first byte, naming the key: the check and the read.
TEST(CliAgainstSim, AKeyOfTheWrongFormIsRefusedBeforeAnyByte) {
    QTemporaryDir dir;
    Controller c = bound(dir, QStringLiteral("new-bootloader.ini"), QStringLiteral("s.ini"));
    ASSERT_TRUE(c.sim->started()) << qPrintable(c.sim->error());
    const struct {
        const char* key;
        QString value;
    } cases[] = {
        {"BootCode", QString(5000, QLatin1Char('4'))},
        {"ServiceCode506", QStringLiteral("16 803")},
        {"HvBootCode", QString()},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.key);
        SettingsStore s(c.settings);
        s.remove(kAppKORupgrader, QStringLiteral("Keys"), QStringLiteral("BootCode"));
        s.remove(kAppKORupgrader, QStringLiteral("Keys"), QStringLiteral("ServiceCode506"));
        s.remove(kAppKORupgrader, QStringLiteral("Keys"), QStringLiteral("HvBootCode"));
        ASSERT_TRUE(s.setValue(kAppKORupgrader, QStringLiteral("Keys"), QLatin1String(k.key), k.value));
        const CliResult r = CliProcess(c.settings, {"check"}).finish(20000);
        EXPECT_EQ(r.status, 1) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(QStringLiteral("The key %1 (section Keys").arg(QLatin1String(k.key))))
            << qPrintable(r.err);
        EXPECT_LT(r.err.size(), 1000);
    }
    const test::SimMemory m = c.sim->stop();
    EXPECT_EQ(m.state.value("bytes_received"), QStringLiteral("0"));
}

} // namespace
} // namespace kor
