/*
 * Tests CliOptions::parse. Global options may stand on either side of the action, and the action's
 * own words reach args in their order. "--" ends all option reading, and NAME=VALUE is read like
 * NAME VALUE. The last repeat of an option wins, and --help and --version set flags. helpText
 * names each option once, and a wrong value is refused with a message naming the option.
 */
#include "cli/cli_options.h"

#include <gtest/gtest.h>

namespace kor::cli {
namespace {

// Puts the program name first, as argv has it. The options are returned even when parsing fails,
// so tests can still read their fields.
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
    // Options on both sides of read-window are taken out, which leaves only "503" as the action's
    // argument.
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
    // --verify sets its flag and does not reach the program action's args.
    EXPECT_EQ(parsed({"program", "--eeprom", "p.txt", "--verify"}).args, QStringList({"--eeprom", "p.txt"}));
}

TEST(CliOptions, DefaultsLeaveTheStoredValuesInCharge) {
    const CliOptions o = parsed({"check"});
    // Options that are not given test false here, so the stored settings apply.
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
    // After the action a single-dash word such as -5 passes as data. Before the action, -x is
    // refused (see the cases further down).
    EXPECT_EQ(parsed({"write-window", "7", "-5"}).args, QStringList({"7", "-5"}));
    EXPECT_EQ(parsed({"--no", "check"}).answerYes, false);
}

TEST(CliOptions, ValuesMayFollowAnEqualsSign) {
    const CliOptions o = parsed({"--port=4", "--device-type=Splitter Box", "--customer=", "check",
                                 "--trace=-", "--address=0", "--baud=38400"});
    EXPECT_EQ(o.command, QStringLiteral("check"));
    EXPECT_TRUE(o.args.isEmpty());
    EXPECT_EQ(o.port, 4);
    EXPECT_EQ(o.deviceType, QStringLiteral("Splitter Box"));
    EXPECT_EQ(o.customer, QString());
    EXPECT_EQ(o.traceFile, QStringLiteral("-"));
    EXPECT_EQ(o.address, 0);
    EXPECT_EQ(o.baud, QStringLiteral("38400"));
}

TEST(CliOptions, TheLastOfRepeatedOptionsWins) {
    // The last of the repeats wins even when the action stands between them, as in --yes check
    // --no.
    EXPECT_EQ(parsed({"--yes", "check", "--no"}).answerYes, false);
    EXPECT_EQ(parsed({"--no", "--yes", "check"}).answerYes, true);
    EXPECT_EQ(parsed({"--port", "2", "check", "--port=7"}).port, 7);
}

TEST(CliOptions, TheActionsOwnOptionsReachItInTheirOrder) {
    const CliOptions o = parsed({"--device-type", "Splitter Box", "program", "--flash", "app.s19", "--halvik",
                                 "--eeprom=par.txt", "--vref", "-5", "--run", "--yes"});
    EXPECT_EQ(o.command, QStringLiteral("program"));
    // --halvik and --yes are taken out from between the action's words. "--eeprom=par.txt" stays
    // unsplit, and -5 stays as the value after --vref.
    EXPECT_EQ(o.args, QStringList({"--flash", "app.s19", "--eeprom=par.txt", "--vref", "-5", "--run"}));
    EXPECT_TRUE(o.halvik);
    EXPECT_EQ(o.answerYes, true);
}

TEST(CliOptions, TheDoubleDashEndsTheGlobalOptionsToo) {
    const CliOptions o = parsed({"--halvik", "write-window", "7", "--", "--port", "--help"});
    // After "--", even --port and --help are data, while --halvik before the action is still read.
    EXPECT_EQ(o.args, QStringList({"7", "--port", "--help"}));
    EXPECT_FALSE(o.port);
    EXPECT_FALSE(o.help);
    EXPECT_TRUE(o.halvik);
    // A value that looks like an option is still the option's value.
    EXPECT_EQ(parsed({"--customer", "-1", "check"}).customer, QStringLiteral("-1"));
    EXPECT_EQ(parsed({"--device", "--", "check"}).device, QStringLiteral("--"));
}

TEST(CliOptions, HelpAndVersionAreOptionsLikeTheOthers) {
    for (const QStringList& args :
         {QStringList{"--help"}, QStringList{"-h"}, QStringList{"check", "--help"}}) {
        QString problem;
        EXPECT_TRUE(parsed(args, &problem).help) << qPrintable(args.join(' '));
        EXPECT_TRUE(problem.isEmpty()) << qPrintable(problem);
    }
    EXPECT_TRUE(parsed({"--version"}).version);
    EXPECT_FALSE(parsed({"check"}).version);
    // --help lists every option once, from the same table the parser reads.
    const QString help = CliOptions::helpText();
    for (const char* option :
         {"--port N", "--device PATH", "--settings FILE", "--app-dir DIR", "--trace FILE|-", "--halvik",
          "--address A", "--yes, --no", "--device-type TYPE", "--customer CODE", "--baud 9600|38400",
          "--version", "--help"})
        EXPECT_EQ(help.count(QLatin1String(option)), 1) << option;
}

TEST(CliOptions, WrongValuesAreRefusedWithTheirReason) {
    // Refused values include port 0, 11 and x, address 128 and -1, and baud 19200. A flag given a
    // value, as in --halvik=1, counts as an unknown option.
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
        {{"check", "--customer"}, "--customer needs a customer code"},
        {{"--port=", "check"}, "--port"},
        {{"--baud=", "check"}, "--baud is 9600 or 38400"},
        {{"--device="}, "--device needs a path"},
        {{"--halvik=1", "check"}, "unknown option --halvik=1"},
        {{"-x", "check"}, "unknown option -x"},
    };
    for (const auto& c : cases) {
        QString problem;
        parsed(c.args, &problem);
        // Only a fragment of each message is checked, never its full wording.
        EXPECT_TRUE(problem.contains(QLatin1String(c.fragment)))
            << qPrintable(c.args.join(' ')) << ": " << qPrintable(problem);
    }
}

} // namespace
} // namespace kor::cli
