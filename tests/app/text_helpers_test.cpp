#include "core/public.h"
#include "platform/operator.h"
#include "tests/platform/qt_print.h"
#include "tests/support/qt_app.h"
#include "ui/marked_value.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace kor;

TEST(HexText, UpperCaseWithoutLeadingZerosAsASixteenBitPattern) {
    const struct {
        qint16 value;
        const char* text;
    } cases[] = {{10, "A"},      {21, "15"},      {-1, "FFFF"},     {0, "0"},     {255, "FF"},
                 {4096, "1000"}, {32767, "7FFF"}, {-32768, "8000"}, {-2, "FFFE"}, {0x0ABC, "ABC"}};
    for (const auto& c : cases)
        EXPECT_EQ(HexText(c.value), QLatin1String(c.text)) << c.value;
}

TEST(NthOccurrence, FollowsTheSearchRoutineOfTheListingWindows) {
    const struct {
        const char* text;
        const char* marker;
        int count;
        int start;
        qint32 expected;
    } cases[] = {
        {"xxabyyab", "ab", 1, 1, 3},
        {"xxabyyab", "ab", 2, 1, 7},
        {"xxabyyab", "ab", 3, 1, 0}, // the third search finds nothing
        {"xxabyyab", "ab", 4, 1, 3}, // ... and the fourth starts again at the beginning
        {"xxabyyab", "ab", 5, 1, 7},
        {"xxab", "AB", 1, 1, 3}, // letter case is ignored both ways
        {"XXAB", "ab", 1, 1, 3},
        {"xxAbyyaB", "aB", 2, 1, 7},
        {"xxabyyab", "ab", 1, 4, 7}, // the search starts at the given position
        {"xxabyyab", "ab", 1, 3, 3}, // a hit at the start position counts
        {"xxabyyab", "ab", 1, 8, 0},
        {"xxabyyab", "ab", 2, 4, 0},
        {"xxabyyab", "ab", 3, 4, 3}, // a failed search restarts at position 1, not at `start`
        {"xxabyyab", "ab", 0, 1, 0}, // count 0: start - 1
        {"xxabyyab", "ab", 0, 5, 4},
        {"xxabyyab", "ab", 1, 99, 0}, // start beyond the text
        {"aaaa", "aa", 2, 1, 2},      // the next search begins one character after the previous hit
        {"aaaa", "aa", 3, 1, 3},
        {"", "ab", 1, 1, 0},
        {"xxab", "", 1, 1, 0}, // an empty marker is never found
        {"abc", "abcd", 1, 1, 0},
        {"[ONE]\r\n[TWO]\r\n", "[", 2, 1, 8},
        {"[ONE]\r\n[TWO]\r\n", "]", 2, 1, 12},
        {"a,b,c,d", ",", 2, 3, 6},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NthOccurrence(QLatin1String(c.text), QLatin1String(c.marker), c.count, c.start), c.expected)
            << c.text << " / " << c.marker << " count " << c.count << " start " << c.start;
}

// Letters beyond ASCII in a listing (Latin-1) compare without regard to case as well.
TEST(NthOccurrence, IgnoresCaseOfLatinOneLetters) {
    const QString text = QString::fromLatin1("x \xc9tat=1");
    EXPECT_EQ(NthOccurrence(text, QString::fromLatin1("\xe9tat"), 1, 1), 3);
}

namespace {

class FillMarkedValueTest : public ::testing::Test {
protected:
    void load(const QString& text) { box.setPlainText(text); }
    QString text() const { return box.toPlainText(); }
    // Colour of the character at the 0-based position.
    QColor colourAt(int position) const {
        QTextCursor c(box.document());
        c.setPosition(position + 1);
        return c.charFormat().foreground().color();
    }
    QStringList messages() const { return op.texts(); }

    QApplication& app = kor::test::qtApp(); // before any widget
    QTextEdit box;
    Public pub;
    ScriptedOperator op;
};

} // namespace

TEST_F(FillMarkedValueTest, WritesTheWordBehindTheMarkerInRed) {
    load(QStringLiteral("SN_WORD1=00000 ;serial\nSN_WORD2=00000 ;serial\n"));
    FillMarkedValue(QStringLiteral("SN_WORD1="), QByteArray("AB"), 1, 2, 1, 14, box, pub, op);
    EXPECT_EQ(text(), QStringLiteral("SN_WORD1=16706 ;serial\nSN_WORD2=00000 ;serial\n"));
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(colourAt(i), QColor(255, 0, 0)) << i;
    EXPECT_NE(colourAt(14), QColor(255, 0, 0));
    EXPECT_NE(colourAt(24), QColor(255, 0, 0));
    EXPECT_TRUE(op.shown.empty());
    EXPECT_EQ(pub.MarkedValueFailed, 0);
}

TEST_F(FillMarkedValueTest, WordCasesFromPositionsOccurrencesAndWidths) {
    const QString listing = QStringLiteral("K=11111\nk=22222\nK=33333\n");
    const struct {
        const char* record;
        int high, low, occurrence, width;
        const char* expected;
    } cases[] = {
        // The second occurrence; the marker is searched without regard to case and written as given.
        {"AB", 1, 2, 2, 7, "K=11111\nK=16706\nK=33333\n"},
        {"AB", 1, 2, 3, 7, "K=11111\nk=22222\nK=16706\n"},
        // Positions count from 1 and may be in either order.
        {"xyAB", 4, 3, 1, 7, "K=16961\nk=22222\nK=33333\n"},
        // Small values are written without padding; a narrower span leaves the rest of the field.
        {"\x00\x07", 1, 2, 1, 7, "K=7\nk=22222\nK=33333\n"},
        {"\x00\x07", 1, 2, 1, 3, "K=71111\nk=22222\nK=33333\n"},
        // A low code of 128 or more is fine (only the high byte carries the sign).
        {"\x7f\xff", 1, 2, 1, 7, "K=32767\nk=22222\nK=33333\n"},
        {"\x00\xc8", 1, 2, 1, 7, "K=200\nk=22222\nK=33333\n"},
        // Blanks pad the update boxes: code 32.
        {"  ", 1, 2, 1, 7, "K=8224\nk=22222\nK=33333\n"},
        // A span running past the end of the text replaces up to the end.
        {"AB", 1, 2, 3, 40, "K=11111\nk=22222\nK=16706"},
    };
    for (const auto& c : cases) {
        load(listing);
        op.clear();
        pub.MarkedValueFailed = 0;
        const QByteArray record(c.record, qsizetype(qMax(c.high, c.low)));
        FillMarkedValue(QStringLiteral("K="), record, c.high, c.low, c.occurrence, c.width, box, pub, op);
        EXPECT_EQ(text(), QLatin1String(c.expected)) << c.record << " " << c.occurrence << " " << c.width;
        EXPECT_TRUE(op.shown.empty());
        EXPECT_EQ(pub.MarkedValueFailed, 0);
    }
}

TEST_F(FillMarkedValueTest, FailuresShowTheMarkerAndLeaveTheBoxAlone) {
    const QString listing = QStringLiteral("SN_WORD1=00000\nSN_WORD2=00000\nSN_WORD3=00000\n");
    const struct {
        const char* why;
        const char* marker;
        QByteArray record;
        int high, low, occurrence;
    } cases[] = {
        {"marker absent", "SN_WORD9=", QByteArray("AB"), 1, 2, 1},
        {"high code 128", "SN_WORD3=", QByteArray("\x80\x01"), 1, 2, 1},
        {"high code 255", "SN_WORD3=", QByteArray("\xff\xff"), 1, 2, 1},
        {"high position past the record", "SN_WORD3=", QByteArray("AB"), 3, 2, 1},
        {"low position past the record", "SN_WORD3=", QByteArray("AB"), 1, 5, 1},
        {"position 0", "SN_WORD3=", QByteArray("AB"), 0, 2, 1},
        {"empty record", "SN_WORD3=", QByteArray(), 1, 2, 1},
        // The listing holds one SN_WORD3=; asking for the second must not write over the first.
        {"occurrence beyond the listing", "SN_WORD3=", QByteArray("AB"), 1, 2, 2},
        {"occurrence 0", "SN_WORD3=", QByteArray("AB"), 1, 2, 0},
        {"empty marker", "", QByteArray("AB"), 1, 2, 1},
    };
    for (const auto& c : cases) {
        load(listing);
        op.clear();
        pub.MarkedValueFailed = 0;
        FillMarkedValue(QLatin1String(c.marker), c.record, c.high, c.low, c.occurrence, 14, box, pub, op);
        EXPECT_EQ(text(), listing) << c.why;
        EXPECT_EQ(pub.MarkedValueFailed, 1) << c.why;
        ASSERT_EQ(op.shown.size(), 1u) << c.why;
        const auto& m = op.shown[0];
        EXPECT_EQ(m.text, QStringLiteral("Parameter not found:\r\n") + QLatin1String(c.marker) +
                              QStringLiteral("\r\n    "))
            << c.why;
        EXPECT_EQ(m.icon, Icon::Critical) << c.why;
        EXPECT_EQ(m.title, QStringLiteral("KOR upgrader")) << c.why;
        EXPECT_EQ(m.buttons, Buttons::Ok) << c.why;
    }
}

// A failure is remembered until the main window clears it: a later word that succeeds does not reset it.
TEST_F(FillMarkedValueTest, FailureStaysMarkedAfterALaterSuccess) {
    load(QStringLiteral("A=00000\nB=00000\n"));
    FillMarkedValue(QStringLiteral("C="), QByteArray("AB"), 1, 2, 1, 7, box, pub, op);
    FillMarkedValue(QStringLiteral("B="), QByteArray("AB"), 1, 2, 1, 7, box, pub, op);
    EXPECT_EQ(pub.MarkedValueFailed, 1);
    EXPECT_EQ(text(), QStringLiteral("A=00000\nB=16706\n"));
    EXPECT_EQ(op.shown.size(), 1u);
}
