#include "app/command_line.h"
#include "tests/platform/qt_print.h"
#include "tests/support/qt_app.h"

#include <QDir>
#include <gtest/gtest.h>

using kor::CommandLine;

TEST(CommandLine, OptionsAreTakenAndEverythingElseIsPassedOn) {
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
    };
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
    const CommandLine help = CommandLine::parse({"--help"});
    EXPECT_TRUE(help.help);
    EXPECT_TRUE(help.passOn.isEmpty());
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
    EXPECT_EQ(none.resolvedAppDir(), QCoreApplication::applicationDirPath());
    for (auto [name, value] :
         {std::pair{"KOR_SETTINGS", savedSettings}, {"KOR_TRACE", savedTrace}, {"KOR_APP_DIR", savedDir}}) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
}
