#include "platform/app_folder.h"
#include "platform/operator.h"
#include "platform/trace_log.h"
#include "tests/platform/qt_print.h"
#include "tests/support/qt_app.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(AppFolder, OptionWinsOverEnvironmentWhichWinsOverTheExecutableFolder) {
    kor::test::qtApp();
    QTemporaryDir a, b;
    const QByteArray saved = qgetenv("KOR_APP_DIR");
    qputenv("KOR_APP_DIR", b.path().toLocal8Bit());
    EXPECT_EQ(kor::resolveAppFolder({"kor-upgrader", "--app-dir", a.path()}), QDir(a.path()).absolutePath());
    EXPECT_EQ(kor::resolveAppFolder({"kor-upgrader", "xhlad"}), QDir(b.path()).absolutePath());
    qunsetenv("KOR_APP_DIR");
    EXPECT_EQ(kor::resolveAppFolder({"kor-upgrader"}), QCoreApplication::applicationDirPath());
    // An option without its folder is ignored rather than taken as a folder named after the next option.
    EXPECT_EQ(kor::resolveAppFolder({"kor-upgrader", "--app-dir"}), QCoreApplication::applicationDirPath());
    if (!saved.isNull()) qputenv("KOR_APP_DIR", saved);
    EXPECT_EQ(kor::appFile(QStringLiteral("/opt/kor"), QStringLiteral("config.cfg")),
              QStringLiteral("/opt/kor/config.cfg"));
}

TEST(TraceLog, HexDumpShowsBytesAndPrintableText) {
    EXPECT_EQ(kor::hexDump(QByteArray("\x02\x80"
                                      "007",
                                      5)),
              QStringLiteral("02 80 30 30 37  |..007|"));
    EXPECT_EQ(kor::hexDump(QByteArray("\r\n\xff", 3)), QStringLiteral("0D 0A FF  |...|"));
    EXPECT_EQ(kor::hexDump(QByteArray()), QStringLiteral("  ||"));
}

TEST(Operator, FileFiltersBecomeQtFilters) {
    EXPECT_EQ(
        kor::qtFileFilter(QStringLiteral("Program Listing [*.s19]|*.s19|Program Listing DSP [*.s]|*.s")),
        QStringLiteral("Program Listing [*.s19] (*.s19);;Program Listing DSP [*.s] (*.s)"));
    EXPECT_EQ(kor::qtFileFilter(QStringLiteral("Lists|*.txt;*.lst")), QStringLiteral("Lists (*.txt *.lst)"));
}

TEST(Operator, ScriptedOperatorRecordsMessagesAndGivesSafeAnswersWhenTheScriptRunsDry) {
    kor::ScriptedOperator op;
    op.queueAnswer(kor::Answer::Yes);
    EXPECT_TRUE(op.askYesNo(QStringLiteral("Go on?"), QStringLiteral("T")));
    EXPECT_FALSE(op.askYesNo(QStringLiteral("Again?")));
    EXPECT_EQ(op.message(QStringLiteral("Wrong password!"), kor::kAppTitle, kor::Icon::Critical,
                         kor::Buttons::RetryCancel),
              kor::Answer::Cancel);
    op.show(QStringLiteral("Done"));
    ASSERT_EQ(op.shown.size(), 4u);
    EXPECT_EQ(op.shown[1].title, QStringLiteral("KOR upgrader"));
    EXPECT_EQ(op.shown[1].icon, kor::Icon::Question);
    EXPECT_EQ(op.shown[3].buttons, kor::Buttons::Ok);
    EXPECT_EQ(op.texts(), QStringList({"Go on?", "Again?", "Wrong password!", "Done"}));
    EXPECT_FALSE(op.chooseOpenFile(QStringLiteral("A|*.a"), QString()).has_value());
}
