/*
 * Tests SettingsStore, an INI-file store addressed by application name, section and key. Every
 * test gets a fresh temporary directory and file path. From these tests, two-argument get and set
 * use kSectionSettings, while value, setValue and remove take an explicit section. The tests cover
 * the two application names and their letter case sharing one store, defaults that are never
 * written, text values that survive a reopen exactly, two stores on one file seeing each other's
 * writes, the creation of missing folders, and the KOR_SETTINGS override of the default path.
 */
#include "platform/settings_store.h"
#include "tests/platform/qt_print.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

using kor::SettingsStore;

namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString iniPath() const { return dir.filePath(QStringLiteral("KORupgrader.ini")); }
    QTemporaryDir dir;
};

} // namespace

// The tools write the application name in two spellings and never agree on the letter case; every
// spelling must reach the one store.
TEST_F(SettingsStoreTest, EverySpellingOfTheApplicationAddressesTheSameStore) {
    // These spellings mix both names and their letter case; a value written under any of them must
    // be read back under every other.
    const QStringList spellings = {"KORRireveze", "KORupgrader", "korrireveze",
                                   "KORUPGRADER", "KorUpGrader", "kORrIREVEZE"};
    SettingsStore store(iniPath());
    // Each writer stores its own number, so a read that returned an earlier writer's value would
    // fail.
    int n = 0;
    for (const QString& writer : spellings) {
        const QString value = QString::number(++n);
        store.set(writer, QStringLiteral("Port"), value);
        for (const QString& reader : spellings)
            EXPECT_EQ(store.get(reader, QStringLiteral("Port"), QStringLiteral("1")), value)
                << "written as " << writer.toStdString() << ", read as " << reader.toStdString();
    }
}

TEST_F(SettingsStoreTest, AnotherApplicationNameIsAStoreOfItsOwn) {
    SettingsStore store(iniPath());
    store.set(kor::kAppKORupgrader, QStringLiteral("Port"), QStringLiteral("4"));
    // An unrelated application name sees none of KORupgrader's keys and returns the caller's
    // default.
    EXPECT_EQ(store.get(QStringLiteral("OtherTool"), QStringLiteral("Port"), QStringLiteral("1")),
              QStringLiteral("1"));
    store.set(QStringLiteral("OtherTool"), QStringLiteral("Port"), QStringLiteral("7"));
    // Writing under OtherTool leaves the KOR store alone, and the other KOR name still reads the
    // "4" written as KORupgrader.
    EXPECT_EQ(store.get(kor::kAppKORRireveze, QStringLiteral("Port")), QStringLiteral("4"));
}

TEST_F(SettingsStoreTest, AbsentKeysReadAsTheirDefaultWithoutBeingWritten) {
    SettingsStore store(iniPath());
    EXPECT_EQ(store.get(kor::kAppKORRireveze, QStringLiteral("Customer")), QString());
    EXPECT_EQ(store.get(kor::kAppKORupgrader, QStringLiteral("Port"), QStringLiteral("0")),
              QStringLiteral("0"));
    EXPECT_EQ(store.get(kor::kAppKORupgrader, QStringLiteral("Port"), QStringLiteral("1")),
              QStringLiteral("1"));
    // With no default given, an absent key reads as an empty string.
    EXPECT_EQ(store.value(kor::kAppKORupgrader, QStringLiteral("Ports"), QStringLiteral("COM3")), QString());
    // Reading never creates a key.
    EXPECT_EQ(store.get(kor::kAppKORupgrader, QStringLiteral("Port"), QStringLiteral("9")),
              QStringLiteral("9"));
    // Either no file or an empty file passes; any key written by a read would make it non-empty.
    EXPECT_FALSE(QFile::exists(iniPath()) && QFile(iniPath()).size() > 0);
}

TEST_F(SettingsStoreTest, RemovedKeyReadsAsDefaultAgain) {
    SettingsStore store(iniPath());
    store.set(kor::kAppKORupgrader, QStringLiteral("Program"), QStringLiteral("/x/a.s19"));
    // The remove names kSectionSettings explicitly and uses the other application name. Clearing
    // the key written by set() shows that set() stores into that section.
    store.remove(kor::kAppKORRireveze, kor::kSectionSettings, QStringLiteral("Program"));
    EXPECT_EQ(store.get(kor::kAppKORupgrader, QStringLiteral("Program"), QStringLiteral("none")),
              QStringLiteral("none"));
}

// Values are texts and come back exactly as written: listing paths hold blanks, commas and backslashes,
// line settings hold commas; none of them may turn into a list or lose a character.
TEST_F(SettingsStoreTest, TextsRoundTripUnchangedAcrossRuns) {
    // Each value is meant to catch a different mangling: blanks at the ends, an empty value,
    // commas, backslashes, the INI characters ; = #, quotes, and non-ASCII Latin-1 text.
    const QStringList values = {"10",
                                " 3 ",
                                "",
                                "9600,N,8,1",
                                "C:\\Listings\\pump v2, final.s19",
                                "/home/bench/listings/a;b=c#d.txt",
                                "\"quoted\"",
                                QString::fromLatin1("Pr\xe9"
                                                    "sentation \xb0"
                                                    "C")};
    {
        // The inner scope destroys this store before another is opened on the same file, as ending
        // the program would.
        SettingsStore store(iniPath());
        for (int i = 0; i < values.size(); ++i)
            store.set(kor::kAppKORupgrader, QStringLiteral("Key%1").arg(i), values[i]);
    }
    SettingsStore again(iniPath()); // the next run of the program
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(again.get(kor::kAppKORRireveze, QStringLiteral("Key%1").arg(i), QStringLiteral("absent")),
                  values[i])
            << i;
}

// kor-cli and the window may run side by side: a value one of them writes is what the other reads next.
TEST_F(SettingsStoreTest, SeesWhatAnotherStoreOnTheSameFileWrote) {
    SettingsStore window(iniPath());
    SettingsStore cli(iniPath());
    // This first read comes before cli writes, so a store that cached the file here would show the
    // stale "0" below.
    EXPECT_EQ(window.get(kor::kAppKORupgrader, QStringLiteral("Port"), QStringLiteral("0")),
              QStringLiteral("0"));
    cli.set(kor::kAppKORupgrader, QStringLiteral("Port"), QStringLiteral("6"));
    // No reload call is made in between; get alone has to pick up the other store's write.
    EXPECT_EQ(window.get(kor::kAppKORupgrader, QStringLiteral("Port"), QStringLiteral("0")),
              QStringLiteral("6"));
}

TEST_F(SettingsStoreTest, StoreInANewFolderIsCreatedOnFirstWrite) {
    // Neither a nor b exists yet; the constructor must not need them.
    const QString nested = dir.filePath(QStringLiteral("a/b/KORupgrader.ini"));
    SettingsStore store(nested);
    store.set(kor::kAppKORRireveze, QStringLiteral("Customer"), QStringLiteral("7477"));
    EXPECT_TRUE(QFile::exists(nested));
    // A new temporary store reads the value back from the file, under the other application name.
    EXPECT_EQ(SettingsStore(nested).get(kor::kAppKORupgrader, QStringLiteral("Customer")),
              QStringLiteral("7477"));
}

TEST_F(SettingsStoreTest, DefaultPathFollowsTheEnvironment) {
    // qgetenv gives a null array when the variable is unset, so the restore at the end only puts
    // back a value that was really there.
    const QByteArray saved = qgetenv("KOR_SETTINGS");
    qputenv("KOR_SETTINGS", iniPath().toLocal8Bit());
    EXPECT_EQ(SettingsStore::defaultPath(), iniPath());
    qunsetenv("KOR_SETTINGS");
    // Without the variable, the default is some other .ini path, not the one the test pointed at.
    EXPECT_TRUE(SettingsStore::defaultPath().endsWith(QStringLiteral(".ini")));
    EXPECT_NE(SettingsStore::defaultPath(), iniPath());
    if (!saved.isNull()) qputenv("KOR_SETTINGS", saved);
}
