/*
 * Tests for where the tool keeps and finds its files, how trace bytes and file filters are turned
 * into text, and how the scripted operator answers. The application folder comes from the
 * --app-dir option, then KOR_APP_DIR, then the program's folder, unless a share/kor-upgrader
 * folder beside bin marks an installed tool, which switches writes to the user's data folder. Each
 * test that changes environment variables saves them first and puts them back at its end, so later
 * tests see the caller's environment.
 */
#include "platform/app_folder.h"
#include "platform/operator.h"
#include "platform/trace_log.h"
#include "tests/platform/qt_print.h"
#include "tests/support/qt_app.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(AppFolder, OptionWinsOverEnvironmentWhichWinsOverTheExecutableFolder) {
    kor::test::qtApp();
    QTemporaryDir a, b;
    // Saved so the caller's value can be put back at the end.
    const QByteArray saved = qgetenv("KOR_APP_DIR");
    qputenv("KOR_APP_DIR", b.path().toLocal8Bit());
    // The option wins even though KOR_APP_DIR names another folder.
    EXPECT_EQ(kor::resolveAppFolder({"kor-upgrader", "--app-dir", a.path()}), QDir(a.path()).absolutePath());
    // "xhlad" is not the option, so the environment decides.
    EXPECT_EQ(kor::resolveAppFolder({"kor-upgrader", "xhlad"}), QDir(b.path()).absolutePath());
    qunsetenv("KOR_APP_DIR");
    EXPECT_EQ(kor::resolveAppFolder({"kor-upgrader"}), QCoreApplication::applicationDirPath());
    // An option without its folder is ignored rather than taken as a folder named after the next option.
    EXPECT_EQ(kor::resolveAppFolder({"kor-upgrader", "--app-dir"}), QCoreApplication::applicationDirPath());
    // Only a value that was set is put back; an unset one is already unset by the line above.
    if (!saved.isNull()) qputenv("KOR_APP_DIR", saved);
    EXPECT_EQ(kor::appFile(QStringLiteral("/opt/kor"), QStringLiteral("config.cfg")),
              QStringLiteral("/opt/kor/config.cfg"));
}

// An installed tool: bin/ beside share/kor-upgrader (as in /usr, or a package unpacked with dpkg -x).
TEST(AppFolder, AnInstalledToolWritesInTheUsersFolderAndReadsTheShippedFiles) {
    kor::test::qtApp();
    QTemporaryDir root, home;
    // isNull later tells an unset variable from one set to an empty value, so each is restored as
    // it was.
    const QByteArray savedDir = qgetenv("KOR_APP_DIR"), savedData = qgetenv("XDG_DATA_HOME");
    qunsetenv("KOR_APP_DIR");
    // Points userDataFolder at the temporary home, giving home/kor-upgrader as checked below.
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    const QString bin = root.filePath(QStringLiteral("usr/bin"));
    const QString share = root.filePath(QStringLiteral("usr/share/kor-upgrader"));
    ASSERT_TRUE(QDir().mkpath(bin));
    // Without the share folder the program's own folder is the application folder, as in the build tree.
    EXPECT_EQ(kor::resolveAppFolderFor(bin, {}), bin);
    EXPECT_EQ(kor::findAppFileFor(bin, bin, QStringLiteral("config.cfg")),
              bin + QStringLiteral("/config.cfg"));

    // An empty shipped file is enough; only its existence is looked at.
    ASSERT_TRUE(QDir().mkpath(share));
    QFile shipped(share + QStringLiteral("/config.cfg"));
    ASSERT_TRUE(shipped.open(QIODevice::WriteOnly));
    shipped.close();
    const QString user = home.filePath(QStringLiteral("kor-upgrader"));
    EXPECT_EQ(kor::userDataFolder(), user);
    // Resolving makes the user's folder as a side effect, as the next check shows.
    const QString folder = kor::resolveAppFolderFor(bin, {});
    EXPECT_EQ(folder, user);
    EXPECT_TRUE(QFileInfo(user).isDir()) << "made, so that tmp.s19 and update.txt can be written";
    EXPECT_EQ(kor::appFile(folder, QStringLiteral("tmp.s19")), user + QStringLiteral("/tmp.s19"));
    // Read: the user's own copy first, then the shipped one; a file in neither is looked for in the user's.
    EXPECT_EQ(kor::findAppFileFor(bin, folder, QStringLiteral("config.cfg")),
              share + QStringLiteral("/config.cfg"));
    // Found in neither folder, so the user's path is given and a later write lands there.
    EXPECT_EQ(kor::findAppFileFor(bin, folder, QStringLiteral("read.lst")),
              user + QStringLiteral("/read.lst"));
    QFile own(user + QStringLiteral("/config.cfg"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.close();
    // Once the user's copy exists it comes before the shipped one.
    EXPECT_EQ(kor::findAppFileFor(bin, folder, QStringLiteral("config.cfg")),
              user + QStringLiteral("/config.cfg"));

    // --app-dir and KOR_APP_DIR name the only folder, for reading too.
    QTemporaryDir other;
    EXPECT_EQ(kor::resolveAppFolderFor(bin, {"--app-dir", other.path()}), other.path());
    // With the option, the share folder is not looked at, though config.cfg does not exist in the
    // chosen folder.
    EXPECT_EQ(kor::findAppFileFor(bin, other.path(), QStringLiteral("config.cfg")),
              other.path() + QStringLiteral("/config.cfg"));
    qputenv("KOR_APP_DIR", other.path().toLocal8Bit());
    EXPECT_EQ(kor::resolveAppFolderFor(bin, {}), other.path());

    for (auto [name, value] : {std::pair{"KOR_APP_DIR", savedDir}, {"XDG_DATA_HOME", savedData}}) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
}

TEST(TraceLog, HexDumpShowsBytesAndPrintableText) {
    // The literal is split so the \x80 escape does not swallow the digits 0, 0, 7; expected text
    // is spaced hex, two spaces, then the bytes between bars with unprintable ones as dots.
    EXPECT_EQ(kor::hexDump(QByteArray("\x02\x80"
                                      "007",
                                      5)),
              QStringLiteral("02 80 30 30 37  |..007|"));
    EXPECT_EQ(kor::hexDump(QByteArray("\r\n\xff", 3)), QStringLiteral("0D 0A FF  |...|"));
    // Empty input still gives the two spaces and the bars.
    EXPECT_EQ(kor::hexDump(QByteArray()), QStringLiteral("  ||"));
}

TEST(Operator, FileFiltersBecomeQtFilters) {
    // Each label|pattern pair becomes "label (pattern)", and pairs are joined with ";;".
    EXPECT_EQ(
        kor::qtFileFilter(QStringLiteral("Program Listing [*.s19]|*.s19|Program Listing DSP [*.s]|*.s")),
        QStringLiteral("Program Listing [*.s19] (*.s19);;Program Listing DSP [*.s] (*.s)"));
    // A ";" between patterns becomes a space.
    EXPECT_EQ(kor::qtFileFilter(QStringLiteral("Lists|*.txt;*.lst")), QStringLiteral("Lists (*.txt *.lst)"));
}

TEST(Operator, ScriptedOperatorRecordsMessagesAndGivesSafeAnswersWhenTheScriptRunsDry) {
    kor::ScriptedOperator op;
    op.queueAnswer(kor::Answer::Yes);
    EXPECT_TRUE(op.askYesNo(QStringLiteral("Go on?"), QStringLiteral("T")));
    // The one queued Yes was used above; a dry script answers no.
    EXPECT_FALSE(op.askYesNo(QStringLiteral("Again?")));
    // Dry again: a Retry/Cancel question gets Cancel.
    EXPECT_EQ(op.message(QStringLiteral("Wrong password!"), kor::kAppTitle, kor::Icon::Critical,
                         kor::Buttons::RetryCancel),
              kor::Answer::Cancel);
    op.show(QStringLiteral("Done"));
    ASSERT_EQ(op.shown.size(), 4u);
    // shown[1] is the question asked without a title, so it gets the application title and the
    // question icon.
    EXPECT_EQ(op.shown[1].title, QStringLiteral("KOR upgrader"));
    EXPECT_EQ(op.shown[1].icon, kor::Icon::Question);
    EXPECT_EQ(op.shown[3].buttons, kor::Buttons::Ok);
    EXPECT_EQ(op.texts(), QStringList({"Go on?", "Again?", "Wrong password!", "Done"}));
    EXPECT_FALSE(op.chooseOpenFile(QStringLiteral("A|*.a"), QString()).has_value());
}

// Typed texts come in their order; a cancelled question and a script that runs dry give nothing.
TEST(Operator, ScriptedOperatorTypesTheQueuedTexts) {
    kor::ScriptedOperator op;
    op.queueText(QStringLiteral("Line A"));
    op.queueText(QString());
    op.queueText(std::nullopt);
    EXPECT_EQ(op.askText(QStringLiteral("Name:"), QStringLiteral("T"), QString()), QStringLiteral("Line A"));
    // A queued empty text is returned as it is, not replaced by the default "1".
    EXPECT_EQ(op.askText(QStringLiteral("Revision:"), QStringLiteral("T"), QStringLiteral("1")), QString());
    EXPECT_FALSE(op.askText(QStringLiteral("Cancelled:"), QStringLiteral("T"), QString()).has_value());
    EXPECT_FALSE(op.askText(QStringLiteral("Dry:"), QStringLiteral("T"), QString()).has_value());
    EXPECT_EQ(op.textPrompts, QStringList({"Name:", "Revision:", "Cancelled:", "Dry:"}));
    // askText records its prompts in textPrompts only, not among the shown messages.
    EXPECT_TRUE(op.shown.empty());
}
