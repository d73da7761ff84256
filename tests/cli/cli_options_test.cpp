#include "cli/cli_options.h"

#include <gtest/gtest.h>

namespace kor::cli {
namespace {

CliOptions parsed(const QStringList& args, QString* problem = nullptr) {
    CliOptions o;
    const QString p = o.parse(QStringList{"kor-cli"} + args);
    if (problem) *problem = p;
    return o;
}

TEST(CliOptions, GlobalOptionsStandBeforeOrAfterTheAction) {
    const CliOptions o =
        parsed({"--port",     "3",         "read-window", "503",      "--halvik",      "--address",
                "5",          "--trace",   "-",           "--device", "/tmp/tty",      "--settings",
                "s.ini",      "--app-dir", "d",           "--yes",    "--device-type", "415 / 627",
                "--customer", "9806",      "--baud",      "38400"});
    EXPECT_EQ(o.command, QStringLiteral("read-window"));
    EXPECT_EQ(o.args, QStringList{"503"});
    EXPECT_EQ(o.port, 3);
    EXPECT_TRUE(o.halvik);
    EXPECT_EQ(o.address, 5);
    EXPECT_EQ(o.traceFile, QStringLiteral("-"));
    EXPECT_EQ(o.device, QStringLiteral("/tmp/tty"));
    EXPECT_EQ(o.settingsFile, QStringLiteral("s.ini"));
    EXPECT_EQ(o.appDir, QStringLiteral("d"));
    EXPECT_EQ(o.answerYes, true);
    EXPECT_EQ(o.deviceType, QStringLiteral("415 / 627"));
    EXPECT_EQ(o.customer, QStringLiteral("9806"));
    EXPECT_EQ(o.baud, QStringLiteral("38400"));
    EXPECT_FALSE(o.verify);
    EXPECT_TRUE(parsed({"program", "--eeprom", "p.txt", "--verify"}).verify);
    EXPECT_EQ(parsed({"program", "--eeprom", "p.txt", "--verify"}).args, QStringList({"--eeprom", "p.txt"}));
}

TEST(CliOptions, DefaultsLeaveTheStoredValuesInCharge) {
    const CliOptions o = parsed({"check"});
    EXPECT_FALSE(o.port);
    EXPECT_FALSE(o.address);
    EXPECT_FALSE(o.answerYes);
    EXPECT_FALSE(o.deviceType);
    EXPECT_FALSE(o.customer); // the stored "Customer" applies
    EXPECT_FALSE(o.halvik);
    EXPECT_EQ(o.baud, QStringLiteral("9600"));
    // An empty customer code is a code of its own (the standard profile), not "absent".
    EXPECT_EQ(parsed({"--customer", "", "check"}).customer, QString());
}

TEST(CliOptions, DataThatLooksLikeAnOptionFollowsTheDoubleDash) {
    const CliOptions o = parsed({"write-window", "7", "--", "--5"});
    EXPECT_EQ(o.args, QStringList({"7", "--5"}));
    EXPECT_EQ(parsed({"write-window", "7", "-5"}).args, QStringList({"7", "-5"}));
    EXPECT_EQ(parsed({"--no", "check"}).answerYes, false);
}

TEST(CliOptions, WrongValuesAreRefusedWithTheirReason) {
    const struct {
        QStringList args;
        const char* fragment;
    } cases[] = {
        {{"--port", "0", "check"}, "--port"},
        {{"--port", "11", "check"}, "--port"},
        {{"--port", "x", "check"}, "--port"},
        {{"check", "--port"}, "--port"},
        {{"--address", "128", "check"}, "--address"},
        {{"--address", "-1", "check"}, "--address"},
        {{"--baud", "19200", "check"}, "--baud"},
        {{"--bogus", "check"}, "unknown option --bogus"},
        {{"--device"}, "--device"},
        {{"--settings"}, "--settings"},
    };
    for (const auto& c : cases) {
        QString problem;
        parsed(c.args, &problem);
        EXPECT_TRUE(problem.contains(QLatin1String(c.fragment)))
            << qPrintable(c.args.join(' ')) << ": " << qPrintable(problem);
    }
}

} // namespace
} // namespace kor::cli
