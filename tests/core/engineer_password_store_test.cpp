// The engineer password's store: what a try gives (right, wrong, empty, the wait after three wrong tries
// on the test clock), that the count and the wait outlive the store object, and what the settings file
// holds (a salted PBKDF2-SHA-256 record, never the password).

#include "core/engineer_password_store.h"
#include "platform/settings_store.h"
#include "tests/platform/qt_print.h"
#include "tests/support/test_clock.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

using kor::EngineerPasswordStore;
using kor::SettingsStore;
using Outcome = kor::EngineerPasswordStore::Outcome;

namespace {

const QString kRight = QStringLiteral("Eng1neer!");
// The tries and the wait do not depend on the count: a small one keeps these tests from hashing for
// seconds. The record of the real count is checked on its own (TheFileHoldsASaltedHashOnly).
constexpr int kFastIterations = 1000;

class EngineerPasswordStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString iniPath(const QString& name = QStringLiteral("KORupgrader.ini")) const {
        return dir.filePath(name);
    }
    QByteArray iniBytes(const QString& name = QStringLiteral("KORupgrader.ini")) const {
        QFile f(iniPath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString record(SettingsStore& s) const {
        return s.value(kor::kAppKORupgrader, kor::kSectionProduction, kor::kEngineerPasswordKey);
    }

    QTemporaryDir dir;
    kor::test::TestClock clock;
};

const char* name(Outcome o) {
    switch (o) {
    case Outcome::Right:
        return "Right";
    case Outcome::Wrong:
        return "Wrong";
    case Outcome::WrongWait:
        return "WrongWait";
    case Outcome::Waiting:
        return "Waiting";
    case Outcome::Empty:
        return "Empty";
    case Outcome::NotSet:
        return "NotSet";
    case Outcome::Unreadable:
        return "Unreadable";
    }
    return "?";
}

} // namespace

// Each scenario starts from a fresh store holding kRight; its tries run in order, each after `after`
// seconds on the test clock. `n` is the tries left (Wrong) or the seconds still to wait (WrongWait, Waiting).
TEST_F(EngineerPasswordStoreTest, TriesRightWrongEmptyAndTheWaitAfterThree) {
    struct Try {
        double after;
        const char* typed;
        Outcome outcome;
        int n;
    };
    const struct {
        const char* what;
        std::vector<Try> tries;
    } scenarios[] = {
        {"right", {{0, "Eng1neer!", Outcome::Right, 0}}},
        {"letter case and spaces count",
         {{0, "eng1neer!", Outcome::Wrong, 2}, {0, "Eng1neer! ", Outcome::Wrong, 1}}},
        {"a right one starts the count again",
         {{0, "x", Outcome::Wrong, 2},
          {0, "y", Outcome::Wrong, 1},
          {0, "Eng1neer!", Outcome::Right, 0},
          {0, "z", Outcome::Wrong, 2}}},
        {"an empty entry is no try",
         {{0, "x", Outcome::Wrong, 2}, {0, "", Outcome::Empty, 0}, {0, "y", Outcome::Wrong, 1}}},
        {"after three wrong even the right one waits 30 s",
         {{0, "x", Outcome::Wrong, 2},
          {1, "y", Outcome::Wrong, 1},
          {1, "z", Outcome::WrongWait, 30},
          {0, "Eng1neer!", Outcome::Waiting, 30},
          {10, "", Outcome::Waiting, 20},
          {19.5, "Eng1neer!", Outcome::Waiting, 1},
          {0.5, "Eng1neer!", Outcome::Right, 0}}},
        {"after the wait the count starts again",
         {{0, "x", Outcome::Wrong, 2},
          {0, "y", Outcome::Wrong, 1},
          {0, "z", Outcome::WrongWait, 30},
          {30, "w", Outcome::Wrong, 2},
          {0, "v", Outcome::Wrong, 1},
          {0, "u", Outcome::WrongWait, 30},
          {29, "Eng1neer!", Outcome::Waiting, 1}}},
    };
    int n = 0;
    for (const auto& s : scenarios) {
        const QString file = QStringLiteral("scenario%1.ini").arg(++n);
        SettingsStore settings(iniPath(file));
        EngineerPasswordStore store(settings, kFastIterations);
        ASSERT_EQ(store.set(kRight), EngineerPasswordStore::SetResult::Saved);
        int step = 0;
        for (const Try& t : s.tries) {
            ++step;
            clock.advance(t.after);
            const auto r = store.check(QString::fromUtf8(t.typed));
            EXPECT_STREQ(name(r.outcome), name(t.outcome)) << s.what << ", try " << step;
            if (t.outcome == Outcome::Wrong) {
                EXPECT_EQ(r.triesLeft, t.n) << s.what << ", try " << step;
            }
            if (t.outcome == Outcome::WrongWait || t.outcome == Outcome::Waiting) {
                EXPECT_EQ(r.waitSeconds, t.n) << s.what << ", try " << step;
            }
        }
    }
}

TEST_F(EngineerPasswordStoreTest, WhatTheOperatorReads) {
    SettingsStore settings(iniPath());
    EngineerPasswordStore store(settings);
    const struct {
        EngineerPasswordStore::CheckResult result;
        const char* text;
    } cases[] = {
        {{Outcome::Right}, ""},
        {{Outcome::Wrong, 2}, "Wrong password. 2 tries left."},
        {{Outcome::Wrong, 1}, "Wrong password. 1 try left."},
        {{Outcome::WrongWait, 0, 30}, "Three wrong passwords: wait 30 s, then try again."},
        {{Outcome::Waiting, 0, 7}, "Three wrong passwords: wait 7 s, then try again."},
        {{Outcome::Empty}, "Type the engineer password, then press OK."},
        {{Outcome::NotSet}, "No engineer password is set yet."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(store.checkMessage(c.result), QString::fromUtf8(c.text));
    EXPECT_EQ(
        store.checkMessage({Outcome::Unreadable}),
        QStringLiteral("The stored engineer password cannot be read. Remove the entry \"EngineerPassword\" "
                       "from %1, then set a new password.")
            .arg(iniPath()));
    EXPECT_EQ(store.setMessage(EngineerPasswordStore::SetResult::TooShort),
              QStringLiteral("The engineer password needs at least 6 characters."));
}

TEST_F(EngineerPasswordStoreTest, NoneSetAndTooShort) {
    SettingsStore settings(iniPath());
    EngineerPasswordStore store(settings, kFastIterations);
    EXPECT_FALSE(store.isSet());
    EXPECT_EQ(store.check(kRight).outcome, Outcome::NotSet);
    for (const char* shortOne : {"", "12345"}) {
        EXPECT_EQ(store.set(QString::fromUtf8(shortOne)), EngineerPasswordStore::SetResult::TooShort)
            << shortOne;
        EXPECT_FALSE(store.isSet()) << shortOne;
    }
    EXPECT_EQ(store.set(QStringLiteral("123456")), EngineerPasswordStore::SetResult::Saved);
    EXPECT_TRUE(store.isSet());
    EXPECT_EQ(store.check(QStringLiteral("123456")).outcome, Outcome::Right);
}

// A store that cannot be written (here a folder where the file should be) keeps nothing and says where.
TEST_F(EngineerPasswordStoreTest, AStoreThatCannotBeWrittenIsTold) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.ini")));
    SettingsStore settings(iniPath(QStringLiteral("folder.ini")));
    EngineerPasswordStore store(settings, kFastIterations);
    const auto result = store.set(kRight);
    EXPECT_EQ(result, EngineerPasswordStore::SetResult::NotSaved);
    EXPECT_EQ(store.setMessage(result),
              QStringLiteral("The engineer password could not be saved: %1 cannot be written.")
                  .arg(iniPath(QStringLiteral("folder.ini"))));
}

// A restart of the tool is a new store object on the same file: neither the count nor the wait is lost.
TEST_F(EngineerPasswordStoreTest, TheCountAndTheWaitOutliveTheStoreObject) {
    {
        SettingsStore settings(iniPath());
        EngineerPasswordStore store(settings, kFastIterations);
        ASSERT_EQ(store.set(kRight), EngineerPasswordStore::SetResult::Saved);
        EXPECT_EQ(store.check(QStringLiteral("x")).outcome, Outcome::Wrong);
        EXPECT_EQ(store.check(QStringLiteral("y")).outcome, Outcome::Wrong);
    }
    {
        SettingsStore settings(iniPath());
        EngineerPasswordStore store(settings);
        EXPECT_EQ(store.check(QStringLiteral("z")).outcome, Outcome::WrongWait);
    }
    clock.advance(12);
    {
        SettingsStore settings(iniPath());
        EngineerPasswordStore store(settings);
        EXPECT_EQ(store.waitSeconds(), 18);
        const auto r = store.check(kRight);
        EXPECT_EQ(r.outcome, Outcome::Waiting);
        EXPECT_EQ(r.waitSeconds, 18);
    }
    clock.advance(18);
    SettingsStore settings(iniPath());
    EngineerPasswordStore store(settings);
    EXPECT_EQ(store.waitSeconds(), 0);
    EXPECT_EQ(store.check(kRight).outcome, Outcome::Right);
}

// A wait recorded as beginning later than now (the clock was set back) begins again at the next try and
// lasts no longer than the wait itself.
TEST_F(EngineerPasswordStoreTest, AWaitNeverLastsLongerThanThirtySeconds) {
    SettingsStore settings(iniPath());
    EngineerPasswordStore store(settings, kFastIterations);
    ASSERT_EQ(store.set(kRight), EngineerPasswordStore::SetResult::Saved);
    settings.setValue(kor::kAppKORupgrader, kor::kSectionProduction, kor::kEngineerPasswordWrongTriesKey,
                      QStringLiteral("3"));
    settings.setValue(kor::kAppKORupgrader, kor::kSectionProduction, kor::kEngineerPasswordLockedSinceKey,
                      QString::number(clock.seconds() + 86400));
    EXPECT_EQ(store.waitSeconds(), 30);
    clock.advance(5);
    const auto r = store.check(kRight);
    EXPECT_EQ(r.outcome, Outcome::Waiting);
    EXPECT_EQ(r.waitSeconds, 30);
    clock.advance(29);
    EXPECT_EQ(store.check(kRight).outcome, Outcome::Waiting);
    clock.advance(1);
    EXPECT_EQ(store.check(kRight).outcome, Outcome::Right);
}

// The file holds a PBKDF2-SHA-256 record with a salt of its own, never the password in any form we could
// think of; the same password stored twice gives two different salts and hashes.
TEST_F(EngineerPasswordStoreTest, TheFileHoldsASaltedHashOnly) {
    const QString password = QStringLiteral("Pump-Line-7");
    SettingsStore first(iniPath(QStringLiteral("a.ini")));
    SettingsStore second(iniPath(QStringLiteral("b.ini")));
    ASSERT_EQ(EngineerPasswordStore(first).set(password), EngineerPasswordStore::SetResult::Saved);
    ASSERT_EQ(EngineerPasswordStore(second).set(password), EngineerPasswordStore::SetResult::Saved);

    const QRegularExpression shape(
        QStringLiteral("^pbkdf2-sha256\\$200000\\$([A-Za-z0-9+/]{22}==)\\$([A-Za-z0-9+/]{43}=)$"));
    const auto a = shape.match(record(first));
    const auto b = shape.match(record(second));
    ASSERT_TRUE(a.hasMatch()) << record(first).toStdString();
    ASSERT_TRUE(b.hasMatch()) << record(second).toStdString();
    EXPECT_NE(a.captured(1), b.captured(1));
    EXPECT_NE(a.captured(2), b.captured(2));

    for (const QString& file : {QStringLiteral("a.ini"), QStringLiteral("b.ini")}) {
        const QByteArray bytes = iniBytes(file);
        ASSERT_FALSE(bytes.isEmpty());
        for (const QByteArray& form : {password.toUtf8(), password.toLower().toUtf8(),
                                       password.toUtf8().toBase64(), password.toUtf8().toHex()})
            EXPECT_FALSE(bytes.toLower().contains(form.toLower()))
                << file.toStdString() << ": " << form.toStdString();
    }
}

// Records written by hand from published PBKDF2-HMAC-SHA-256 vectors (RFC 7914 and the common
// "Password"/"NaCl" one): the check is the standard derivation, and it takes each record's own count, so a
// count raised later leaves older records valid.
TEST_F(EngineerPasswordStoreTest, AStoredRecordIsStandardPbkdf2WithItsOwnCount) {
    const struct {
        const char* record;
        const char* password;
    } cases[] = {
        {"pbkdf2-sha256$1$c2FsdA==$VawEblbjCJ/sFpHCJUS2BflBhSFt3gRl5oudV8INrLw=", "passwd"},
        {"pbkdf2-sha256$80000$TmFDbA==$TdzY9guYviGDDO5e8icB+WQaRBjQTAQUrv8Ih2s0q1Y=", "Password"},
    };
    SettingsStore settings(iniPath());
    EngineerPasswordStore store(settings);
    for (const auto& c : cases) {
        settings.setValue(kor::kAppKORupgrader, kor::kSectionProduction, kor::kEngineerPasswordKey,
                          QString::fromLatin1(c.record));
        EXPECT_EQ(store.check(QString::fromLatin1(c.password)).outcome, Outcome::Right) << c.record;
        EXPECT_EQ(store.check(QString::fromLatin1(c.password) + QLatin1Char('x')).outcome, Outcome::Wrong)
            << c.record;
    }
}

// A record this tool did not write is refused without a try, and still counts as set: it must not let
// anyone choose a new password in its place.
TEST_F(EngineerPasswordStoreTest, ARecordOfAnotherShapeIsUnreadable) {
    const char* records[] = {
        "Eng1neer!",
        "pbkdf2-sha512$1$c2FsdA==$VawEblbjCJ/sFpHCJUS2BflBhSFt3gRl5oudV8INrLw=",
        "pbkdf2-sha256$0$c2FsdA==$VawEblbjCJ/sFpHCJUS2BflBhSFt3gRl5oudV8INrLw=",
        "pbkdf2-sha256$2000000000$c2FsdA==$VawEblbjCJ/sFpHCJUS2BflBhSFt3gRl5oudV8INrLw=",
        "pbkdf2-sha256$x$c2FsdA==$VawEblbjCJ/sFpHCJUS2BflBhSFt3gRl5oudV8INrLw=",
        "pbkdf2-sha256$1$$VawEblbjCJ/sFpHCJUS2BflBhSFt3gRl5oudV8INrLw=",
        "pbkdf2-sha256$1$c2FsdA==$VawEblbjCJ/sFpHCJUS2BflBhSFt3gRl5oudV8IN",
        "pbkdf2-sha256$1$c2F*dA==$VawEblbjCJ/sFpHCJUS2BflBhSFt3gRl5oudV8INrLw=",
        "pbkdf2-sha256$1$c2FsdA==$VawEblbjCJ/sFpHCJUS2BflBhSFt3gRl5oudV8INrLw=$",
    };
    SettingsStore settings(iniPath());
    EngineerPasswordStore store(settings);
    for (const char* r : records) {
        settings.setValue(kor::kAppKORupgrader, kor::kSectionProduction, kor::kEngineerPasswordKey,
                          QString::fromLatin1(r));
        EXPECT_TRUE(store.isSet()) << r;
        EXPECT_EQ(store.check(QStringLiteral("Eng1neer!")).outcome, Outcome::Unreadable) << r;
        EXPECT_EQ(store.check(QStringLiteral("passwd")).outcome, Outcome::Unreadable) << r;
    }
}
