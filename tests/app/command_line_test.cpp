/*
 * Checks kor::CommandLine from three sides: CommandLine::parse on argument lists, the resolved
 * accessors against environment variables, and the built kor-upgrader program run as a child
 * process. The child process is checked for --help, --version, a bad option and termination by a
 * signal. The process tests look for the program in KOR_BIN_DIR or, when that is empty, next to
 * the test binary.
 */
#include "app/command_line.h"
#include "tests/platform/qt_print.h"
#include "tests/support/qt_app.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using kor::CommandLine;

TEST(CommandLine, OptionsAreTakenAndEverythingElseIsPassedOn) {
    // Each case gives the arguments, the value expected for each option (empty when not given),
    // what is passed on unchanged and whether parse must report an error.
    const struct {
        QStringList args;
        const char* appDir;
        const char* settings;
        const char* trace;
        const char* shots;
        QStringList passOn;
        bool error;
    } cases[] = {
        {{}, "", "", "", "", {}, false},
        {{"xhlad"}, "", "", "", "", {"xhlad"}, false},
        {{"--app-dir", "/opt/kor", "--settings", "/tmp/s.ini", "--trace", "-"},
         "/opt/kor",
         "/tmp/s.ini",
         "-",
         "",
         {},
         false},
        {{"--trace=/tmp/t.txt", "xhlad", "--app-dir=/a b"}, "/a b", "", "/tmp/t.txt", "", {"xhlad"}, false},
        {{"--screenshot-dir", "/tmp/shots"}, "", "", "", "/tmp/shots", {}, false},
        {{"-x", "--unknown", "value"}, "", "", "", "", {"-x", "--unknown", "value"}, false},
        {{"xhlad", "--settings"}, "", "", "", "", {"xhlad"}, true},
        {{"--settings=/s.ini", "--settings", "/t.ini"}, "", "/t.ini", "", "", {}, false},
        {{"--", "--settings", "x", "xhlad"}, "", "", "", "", {"--settings", "x", "xhlad"}, false},
        {{"--trace", "-x", "-5"}, "", "", "-x", "", {"-5"}, false},
        {{"--help=1"}, "", "", "", "", {"--help=1"}, false},
    };
    // The table fixes the rules: "--opt value" and "--opt=value" are equal, and a repeated option
    // keeps its last value. A value is taken even when it starts with '-', so "--trace -x" gives
    // "-x". "--" ends the options, and everything unrecognised, "--help=1" included, is passed on
    // in order. An option missing its value sets error and keeps what came before it.
    for (const auto& c : cases) {
        const CommandLine cl = CommandLine::parse(c.args);
        const std::string what = c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(cl.appDir, QLatin1String(c.appDir)) << what;
        EXPECT_EQ(cl.settingsPath, QLatin1String(c.settings)) << what;
        EXPECT_EQ(cl.tracePath, QLatin1String(c.trace)) << what;
        EXPECT_EQ(cl.screenshotDir, QLatin1String(c.shots)) << what;
        EXPECT_EQ(cl.passOn, c.passOn) << what;
        EXPECT_EQ(!cl.error.isEmpty(), c.error) << what;
        EXPECT_FALSE(cl.help) << what;
    }
    // Help is recognised anywhere in the list and as -h, and it does not count as an error.
    for (const QStringList& args :
         {QStringList{"--help"}, QStringList{"-h"}, QStringList{"xhlad", "--help"}}) {
        const CommandLine help = CommandLine::parse(args);
        EXPECT_TRUE(help.help);
        EXPECT_FALSE(help.version);
        EXPECT_TRUE(help.error.isEmpty());
    }
    const CommandLine version = CommandLine::parse({"--version"});
    EXPECT_TRUE(version.version);
    // The version text is built from the compile-time version macros.
    EXPECT_EQ(CommandLine::versionText(), QStringLiteral("kor-upgrader %1.%2.%3")
                                              .arg(KOR_VERSION_MAJOR)
                                              .arg(KOR_VERSION_MINOR)
                                              .arg(KOR_VERSION_REVISION));
    // The hidden option stays out of the help.
    EXPECT_FALSE(CommandLine::usage().contains(QLatin1String("screenshot")));
    // The usage must name each public option and its environment variable.
    for (const char* option :
         {"--app-dir", "--settings", "--trace", "KOR_APP_DIR", "KOR_SETTINGS", "KOR_TRACE"})
        EXPECT_TRUE(CommandLine::usage().contains(QLatin1String(option))) << option;
}

TEST(CommandLine, EnvironmentFillsWhatTheOptionsLeaveOpen) {
    kor::test::qtApp();
    const QByteArray savedSettings = qgetenv("KOR_SETTINGS"), savedTrace = qgetenv("KOR_TRACE"),
                     savedDir = qgetenv("KOR_APP_DIR");
    qputenv("KOR_SETTINGS", "/tmp/env.ini");
    qputenv("KOR_TRACE", "/tmp/env-trace.txt");
    qputenv("KOR_APP_DIR", "/tmp/env-dir");
    // none is parsed only once, yet its resolved values change after the unset below, so
    // resolution reads the environment at call time, not at parse time.
    const CommandLine none = CommandLine::parse({});
    EXPECT_EQ(none.resolvedSettingsPath(), QStringLiteral("/tmp/env.ini"));
    EXPECT_EQ(none.resolvedTracePath(), QStringLiteral("/tmp/env-trace.txt"));
    EXPECT_EQ(none.resolvedAppDir(), QStringLiteral("/tmp/env-dir"));
    const CommandLine given =
        CommandLine::parse({"--settings", "/x/s.ini", "--trace", "-", "--app-dir", "/x"});
    EXPECT_EQ(given.resolvedSettingsPath(), QStringLiteral("/x/s.ini"));
    EXPECT_EQ(given.resolvedTracePath(), QStringLiteral("-"));
    EXPECT_EQ(given.resolvedAppDir(), QStringLiteral("/x"));
    qunsetenv("KOR_TRACE");
    qunsetenv("KOR_APP_DIR");
    EXPECT_EQ(none.resolvedTracePath(), QString());
    // With neither the option nor KOR_APP_DIR, the application directory is the fallback; with no
    // trace, the trace path is empty.
    EXPECT_EQ(none.resolvedAppDir(), QCoreApplication::applicationDirPath());
    // isNull tells an unset variable from one set to an empty value, so each variable goes back to
    // exactly its earlier state.
    for (auto [name, value] :
         {std::pair{"KOR_SETTINGS", savedSettings}, {"KOR_TRACE", savedTrace}, {"KOR_APP_DIR", savedDir}}) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
}

// The program itself: --help and --version need no display; a wrong command line exits 2 with the usage.
TEST(CommandLine, HelpVersionAndErrorsWorkWithoutADisplay) {
    kor::test::qtApp();
    const QString dir = qEnvironmentVariable("KOR_BIN_DIR");
    const QString program = QDir(dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir)
                                .filePath(QStringLiteral("kor-upgrader"));
    const struct {
        QStringList args;
        int status;
        const char* out;
        const char* err;
    } cases[] = {
        {{"--version"}, 0, "kor-upgrader ", ""},
        {{"xhlad", "-h"}, 0, "Usage: kor-upgrader", ""},
        {{"--settings"}, 2, "", "kor-upgrader: --settings needs a value\nUsage: kor-upgrader"},
    };
    for (const auto& c : cases) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With every display variable removed, the program can only pass if it answers these
        // arguments before it needs a GUI platform.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        p.setProcessEnvironment(env);
        p.start(program, c.args);
        ASSERT_TRUE(p.waitForFinished(30000));
        const std::string what = c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(p.exitCode(), c.status) << what;
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        // An empty expectation: nothing at all on that stream.
        EXPECT_TRUE(*c.out ? out.startsWith(QLatin1String(c.out)) : out.isEmpty())
            << what << ": " << out.toStdString();
        EXPECT_TRUE(*c.err ? err.startsWith(QLatin1String(c.err)) : err.isEmpty())
            << what << ": " << err.toStdString();
    }
}

// SIGTERM, SIGHUP and SIGINT close the windows as their Close does (a dialog open at the time included)
// and end the program with the signal's status.
TEST(CommandLine, ASignalClosesTheWindowsAndEndsWithItsStatus) {
    kor::test::qtApp();
    const QString dir = qEnvironmentVariable("KOR_BIN_DIR");
    const QString program = QDir(dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir)
                                .filePath(QStringLiteral("kor-upgrader"));
    const struct {
        int signal;
        int status;
    } cases[] = {{SIGTERM, 143}, {SIGHUP, 129}, {SIGINT, 130}};
    for (const auto& c : cases) {
        QTemporaryDir work;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform needs no display, and a fresh temporary directory for settings
        // and application files makes every run a first start.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("KOR_SETTINGS"), work.filePath(QStringLiteral("s.ini")));
        env.insert(QStringLiteral("KOR_APP_DIR"), work.path());
        p.setProcessEnvironment(env);
        p.start(program, {});
        ASSERT_TRUE(p.waitForStarted(10000));
        // Past the splash: the main window, and on a first start its password dialog.
        p.waitForFinished(3000);
        ASSERT_EQ(p.state(), QProcess::Running) << c.signal;
        ASSERT_EQ(::kill(pid_t(p.processId()), c.signal), 0);
        ASSERT_TRUE(p.waitForFinished(15000)) << c.signal;
        // NormalExit means the program handled the signal and exited with the status itself,
        // rather than being killed by it.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.signal;
        EXPECT_EQ(p.exitCode(), c.status) << c.signal;
    }
}
