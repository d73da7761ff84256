// kor-cli as a service script runs it: a process with arguments, standard output, standard error and an
// exit status. Cases that need a controller are in tests/e2e (against kor-sim).

#include "platform/port_map.h"
#include "platform/settings_store.h"
#include "tests/support/cli_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kor {
namespace {

struct CliRun {
    int status = -1;
    QString out, err;
};

struct KorCli : ::testing::Test {
    QString settingsPath() const { return dir.filePath(QStringLiteral("KORupgrader.ini")); }

    CliRun run(const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("KOR_TRACE"));
        env.insert(QStringLiteral("KOR_SETTINGS"), settingsPath());
        p.setProcessEnvironment(env);
        p.start(test::korCliPath(), args);
        EXPECT_TRUE(p.waitForFinished(30000)) << qPrintable(args.join(' '));
        CliRun r;
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromLatin1(p.readAllStandardOutput());
        r.err = QString::fromLatin1(p.readAllStandardError());
        return r;
    }

    QTemporaryDir dir;
};

TEST_F(KorCli, HelpDocumentsEveryActionAndOption) {
    const CliRun r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* word : {"check",
                             "read-window W",
                             "write-window W DATA",
                             "bind N PATH",
                             "setting KEY [VALUE]",
                             "--port",
                             "--device",
                             "--settings",
                             "--app-dir",
                             "--trace",
                             "--halvik",
                             "--address",
                             "--yes",
                             "--no",
                             "--device-type",
                             "--customer",
                             "--baud",
                             "address",
                             "bootloader",
                             "line",
                             "eeprom"})
        EXPECT_TRUE(r.out.contains(QLatin1String(word))) << word;
}

TEST_F(KorCli, HelpAndVersionGoToStandardOutput) {
    const QString version = QStringLiteral("kor-cli %1.%2.%3\n")
                                .arg(KOR_VERSION_MAJOR)
                                .arg(KOR_VERSION_MINOR)
                                .arg(KOR_VERSION_REVISION);
    CliRun r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, version);
    EXPECT_TRUE(r.err.isEmpty()) << qPrintable(r.err);
#if KOR_VERSION_MAJOR == 1 && KOR_VERSION_MINOR == 1 && KOR_VERSION_REVISION == 9
    EXPECT_EQ(r.out, QStringLiteral("kor-cli 1.1.9\n"));
#endif
    EXPECT_EQ(run({"check", "--version"}).out, version);
    for (const QStringList& args : {QStringList{"-h"}, QStringList{"check", "--help"}, QStringList{"help"}}) {
        r = run(args);
        EXPECT_EQ(r.status, 0) << qPrintable(args.join(' '));
        EXPECT_TRUE(r.out.startsWith(QLatin1String("kor-cli: "))) << qPrintable(r.out);
        EXPECT_TRUE(r.err.isEmpty()) << qPrintable(r.err);
    }
}

// ACTION --help and help ACTION: that action's text and its own options in full, the global options in
// one line; never the whole help.
TEST_F(KorCli, ActionHelpShowsThatActionOnly) {
    const CliRun whole = run({"--help"});
    const struct {
        QStringList args;
        QStringList has;
        QStringList hasNot;
    } cases[] = {
        {{"program", "--help"},
         {"kor-cli [options] program", "--keep-calibration", "--calibration-from BACKUP", "--run-log FILE",
          "Global options (kor-cli --help): --port N, --device PATH"},
         {"--backup-dir", "read-window W", "bind N PATH", "Options (before or after"}},
        {{"help", "read"},
         {"kor-cli [options] read", "--backup-dir DIR"},
         {"--keep-calibration", "--run-log"}},
        {{"--help", "start"},
         {"kor-cli [options] start", "--baud 9600|38400", "run: PASS"},
         {"--backup-dir"}},
        {{"check", "-h"}, {"kor-cli [options] check", "adapter"}, {"Options of", "--baud 9600", "--verify"}},
    };
    for (const auto& c : cases) {
        const CliRun r = run(c.args);
        const QString what = c.args.join(' ');
        EXPECT_EQ(r.status, 0) << qPrintable(what);
        EXPECT_TRUE(r.err.isEmpty()) << qPrintable(r.err);
        EXPECT_LT(r.out.count(QLatin1Char('\n')), whole.out.count(QLatin1Char('\n')) / 2)
            << qPrintable(r.out);
        for (const QString& want : c.has)
            EXPECT_TRUE(r.out.contains(want)) << qPrintable(what) << ": no " << qPrintable(want) << "\n"
                                              << qPrintable(r.out);
        for (const QString& not_ : c.hasNot)
            EXPECT_FALSE(r.out.contains(not_)) << qPrintable(what) << ": " << qPrintable(not_) << "\n"
                                               << qPrintable(r.out);
    }
    const CliRun unknown = run({"help", "frobnicate"});
    EXPECT_EQ(unknown.status, 64);
    EXPECT_TRUE(unknown.err.contains(QLatin1String("unknown action frobnicate"))) << qPrintable(unknown.err);
}

TEST_F(KorCli, AWrongCommandLineIsRefusedWithoutTouchingAPort) {
    for (const QStringList& args :
         {QStringList{}, QStringList{"frobnicate"}, QStringList{"read-window"},
          QStringList{"read-window", "1000"}, QStringList{"write-window", "7"},
          QStringList{"bind", "11", "/dev/null"}, QStringList{"--port", "0", "check"},
          QStringList{"--port=0", "check"}, QStringList{"check", "--port"}, QStringList{"--bogus", "check"},
          QStringList{"check", "--halvik=1"}, QStringList{"--", "--port", "3", "check"},
          QStringList{"program", "--flash=" + dir.filePath(QStringLiteral("none.s19"))}}) {
        const CliRun r = run(args);
        EXPECT_EQ(r.status, 64) << qPrintable(args.join(' ')) << qPrintable(r.err);
        EXPECT_TRUE(r.err.startsWith(QLatin1String("kor-cli: "))) << qPrintable(r.err);
    }
}

TEST_F(KorCli, BindStoresTheDeviceAndChoosesThePort) {
    const CliRun r = run({"bind", "3", "/tmp/ttyKOR-test"});
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    SettingsStore s(settingsPath());
    EXPECT_EQ(s.value(kAppKORupgrader, kSectionPorts, QStringLiteral("COM3")),
              QStringLiteral("/tmp/ttyKOR-test"));
    EXPECT_EQ(s.get(kAppKORupgrader, QStringLiteral("Port")), QStringLiteral("3"));
    // --settings names another store.
    const QString other = dir.filePath(QStringLiteral("other.ini"));
    EXPECT_EQ(run({"--settings", other, "bind", "10", "/tmp/x"}).status, 0);
    EXPECT_EQ(SettingsStore(other).get(kAppKORupgrader, QStringLiteral("Port")), QStringLiteral("10"));
    EXPECT_EQ(SettingsStore(settingsPath()).get(kAppKORupgrader, QStringLiteral("Port")),
              QStringLiteral("3"));
}

// A stable name (by-id, by-path, any link) is stored as given, not as the tty it leads to today: the
// binding must follow the adapter or the USB socket after a re-plug. A relative one is made absolute.
TEST_F(KorCli, BindKeepsAStableNameAsItIs) {
    QDir d(dir.path());
    ASSERT_TRUE(d.mkpath(QStringLiteral("serial/by-id")));
    QFile tty(d.filePath(QStringLiteral("ttyUSB0")));
    ASSERT_TRUE(tty.open(QIODevice::WriteOnly));
    const QString byId =
        d.filePath(QStringLiteral("serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0"));
    ASSERT_TRUE(QFile::link(tty.fileName(), byId));
    for (const QString& given : {byId, QStringLiteral("/dev/ttyUSB0")}) {
        const CliRun r = run({"bind", "4", given});
        EXPECT_EQ(r.status, 0) << qPrintable(r.err);
        EXPECT_EQ(SettingsStore(settingsPath()).value(kAppKORupgrader, kSectionPorts, QStringLiteral("COM4")),
                  given);
    }
}

TEST_F(KorCli, SettingReadsAndStoresAnEntryOfTheSectionSettings) {
    // Absent: exit 1 and nothing printed, so that a script fills in only what nobody chose yet.
    CliRun r = run({"setting", "Program"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);
    // Values the INI format quotes or escapes (comma, semicolon, equals, blanks, quotes, a leading @,
    // non-ASCII) come back as stored, through the store the windows read.
    const QString awkward = QStringLiteral("/home/op/Pump listings, 2026; v=2/\"new\" @ünï/app.s19");
    for (const QString& value : {awkward, QStringLiteral("@String(x)"), QStringLiteral(" 1 "), QString()}) {
        r = run({"setting", "Program", value});
        EXPECT_EQ(r.status, 0) << qPrintable(r.err);
        EXPECT_EQ(SettingsStore(settingsPath()).get(kAppKORupgrader, QStringLiteral("Program")), value);
        r = run({"setting", "Program"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(QString::fromUtf8(r.out.toLatin1()), value + QLatin1Char('\n'));
    }
    // The customer code lives in the same section, whichever spelling of the application writes it.
    EXPECT_EQ(run({"setting", "Customer", "3030"}).status, 0);
    EXPECT_EQ(SettingsStore(settingsPath()).get(kAppKORRireveze, QStringLiteral("Customer")),
              QStringLiteral("3030"));
    // A key of another section is not this action's business.
    for (const char* key : {"Ports/COM1", "", "a\\b"}) {
        r = run({"setting", key, "x"});
        EXPECT_EQ(r.status, 64) << key;
        EXPECT_TRUE(r.err.startsWith(QLatin1String("kor-cli: "))) << qPrintable(r.err);
    }
    EXPECT_FALSE(
        SettingsStore(settingsPath()).contains(kAppKORupgrader, kSectionPorts, QStringLiteral("COM1")));
}

// A store that cannot be written is said so, with exit 1: nothing is "stored" that is not on disk. A
// store in a folder that cannot exist (a file stands where the folder would be) fails even for root.
TEST_F(KorCli, AStoreThatCannotBeWrittenIsAFailureNotASilentLoss) {
    QFile blocker(dir.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString store = dir.filePath(QStringLiteral("blocked/KORupgrader.ini"));
    for (const QStringList& args : {QStringList{"--settings", store, "setting", "Customer", "3030"},
                                    QStringList{"--settings", store, "bind", "3", "/dev/null"}}) {
        const CliRun r = run(args);
        EXPECT_EQ(r.status, 1) << qPrintable(args.join(' ')) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(store + QStringLiteral(" cannot be written"))) << qPrintable(r.err);
        EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);
    }
}

TEST_F(KorCli, APortThatCannotBeOpenedGivesStatus2AndThePortMessage) {
    SettingsStore s(settingsPath());
    s.setValue(kAppKORupgrader, kSectionPorts, QStringLiteral("COM3"),
               dir.filePath(QStringLiteral("no-such-tty")));
    s.set(kAppKORupgrader, QStringLiteral("Port"), QStringLiteral("3"));
    s.setValue(kAppKORupgrader, kSectionPorts, QStringLiteral("COM5"),
               dir.filePath(QStringLiteral("no-tty-5")));

    // The cause and the fix once, on the port and its device; no value that was not read.
    CliRun r = run({"check"});
    EXPECT_EQ(r.status, 2);
    const QString missing3 = QStringLiteral("KOR upgrader (critical): The port COM3 (%1) does not exist: ")
                                 .arg(dir.filePath(QStringLiteral("no-such-tty")));
    EXPECT_EQ(r.err.count(missing3), 1) << qPrintable(r.err);
    EXPECT_EQ(r.err.count(QLatin1String("does not exist")), 1) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(QLatin1String("Ports present: ")) ||
                r.err.contains(QLatin1String("No serial port is present.")))
        << qPrintable(r.err);
    EXPECT_FALSE(r.err.contains(QLatin1String("already open"))) << qPrintable(r.err);
    EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);

    r = run({"--port", "5", "read-window", "503"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.startsWith(
        QStringLiteral("The port COM5 (%1) does not exist: ").arg(dir.filePath(QStringLiteral("no-tty-5")))))
        << qPrintable(r.err);
    EXPECT_TRUE(r.out.isEmpty());
    // A one-off port leaves the operator's choice alone.
    EXPECT_EQ(SettingsStore(settingsPath()).get(kAppKORupgrader, QStringLiteral("Port")),
              QStringLiteral("3"));

    // --device PATH: the messages name the path, not a COM number.
    const QString gone = dir.filePath(QStringLiteral("gone"));
    for (const QStringList& action :
         {QStringList{"write-window", "999", "000000"}, QStringList{"check"}, QStringList{"start"}}) {
        r = run(QStringList{"--device", gone} + action);
        EXPECT_EQ(r.status, 2) << qPrintable(action.join(' '));
        EXPECT_EQ(r.err.count(QStringLiteral("The port %1 does not exist: ").arg(gone)), 1)
            << qPrintable(r.err);
        EXPECT_FALSE(r.err.contains(QLatin1String("COM3"))) << qPrintable(r.err);
        EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);
    }
}

TEST_F(KorCli, TheTraceRecordsWhatHappenedOnThePort) {
    const QString trace = dir.filePath(QStringLiteral("trace.txt"));
    run({"--device", dir.filePath(QStringLiteral("gone")), "--trace", trace, "read-window", "7"});
    QFile f(trace);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("open failed")) << "the trace names the failed opening";
}

} // namespace
} // namespace kor
