/*
 * Tests the JSON output. jsonLineFor turns a printed line into a one-line JSON object, with the
 * key before the first colon and the value after it. jsonData and jsonSummary add data and summary
 * objects. JsonLineDevice gathers partial writes into whole lines and ends a last, unfinished line
 * when it is destroyed. SlotOutput passes each slot's lines on whole: it prefixes "slot N: " to
 * text lines and adds "slot" to JSON objects.
 */
#include "unit/json_output.h"
#include "unit/session_output.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <gtest/gtest.h>

using namespace kor;

namespace {

// Checks that each output is one valid JSON document ending in a newline, and returns its object.
QJsonObject parse(const QByteArray& line) {
    EXPECT_TRUE(line.endsWith('\n'));
    QJsonParseError e;
    const auto doc = QJsonDocument::fromJson(line, &e);
    EXPECT_EQ(e.error, QJsonParseError::NoError) << line.constData();
    return doc.object();
}

} // namespace

TEST(JsonOutput, EachPrintedLineBecomesKeyAndValue) {
    struct Case {
        const char* line;
        const char* key;
        const char* value;
    } cases[] = {
        {"flash-erase: PASS", "flash-erase", "PASS"},
        {"window 400: AB: CD", "window 400", "AB: CD"},
        {"bootloader:", "bootloader", ""},
        {"mismatch: P1 file=\"1\" controller=", "mismatch", "P1 file=\"1\" controller="},
        {"no separator", "", "no separator"},
    };
    for (const auto& c : cases) {
        // The split is at the first colon only: "window 400: AB: CD" keeps "AB: CD" as the value.
        // A line without a colon has an empty key and the whole line as its value.
        const QJsonObject o = parse(jsonLineFor(QString::fromUtf8(c.line)));
        EXPECT_EQ(o.value(QStringLiteral("key")).toString(), QString::fromUtf8(c.key)) << c.line;
        EXPECT_EQ(o.value(QStringLiteral("value")).toString(), QString::fromUtf8(c.value)) << c.line;
    }
}

TEST(JsonOutput, DataAndSummary) {
    const QJsonObject d = parse(jsonData(QByteArray("A\x01\"\xE9", 4)));
    EXPECT_EQ(d.value(QStringLiteral("key")).toString(), QStringLiteral("data"));
    // The bytes come back as Latin-1 characters, one character per byte, with the control byte and
    // the quote intact.
    EXPECT_EQ(d.value(QStringLiteral("value")).toString(), QString::fromLatin1("A\x01\"\xE9", 4));
    const QJsonObject s =
        parse(jsonSummary(QStringLiteral("program"), 1, 12.3456)).value(QStringLiteral("summary")).toObject();
    EXPECT_EQ(s.value(QStringLiteral("action")).toString(), QStringLiteral("program"));
    EXPECT_EQ(s.value(QStringLiteral("exit")).toInt(), 1);
    // 12.3456 seconds is stored rounded to three decimals, 12.346.
    EXPECT_DOUBLE_EQ(s.value(QStringLiteral("duration_s")).toDouble(), 12.346);
}

TEST(JsonOutput, TheDeviceSplitsWritesIntoLines) {
    QByteArray written;
    {
        JsonLineDevice dev([&written](const QByteArray& b) { written += b; });
        dev.write("check: PA");
        // "PA" and "SS" join into one value, PASS, and "\r\n" ends the line without leaving a
        // carriage return in it.
        dev.write("SS\r\nrun: FAIL\nbootloader:");
    }
    // The unfinished "bootloader:" was written when the device was destroyed, so the split gives
    // three lines and an empty tail.
    const QList<QByteArray> lines = written.split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(parse(lines[0] + '\n').value(QStringLiteral("value")).toString(), QStringLiteral("PASS"));
    EXPECT_EQ(parse(lines[1] + '\n').value(QStringLiteral("key")).toString(), QStringLiteral("run"));
    EXPECT_EQ(parse(lines[2] + '\n').value(QStringLiteral("key")).toString(), QStringLiteral("bootloader"));
}

// A gang run's slots write at once: every line of a slot whole and prefixed, a JSON object with its slot
// as a field, a line left without its end ended when the slot ends.
TEST(SlotOutput, LinesArePrefixedWholeAndJsonObjectsGetTheSlotAsAField) {
    struct Case {
        bool json;
        QList<QByteArray> outWrites, errWrites;
        QByteArray out, err;
    };
    // In text mode "\r\n" becomes "\n", and an unfinished "import" ends when the slot ends. In
    // JSON mode "{}" gains only the slot field, and error lines stay prefixed text.
    const Case cases[] = {
        {false,
         {"flash-program: PA", "SS\ncheck: PASS\n", "import"},
         {"program: record 1/2\r\n"},
         "slot 3: flash-program: PASS\nslot 3: check: PASS\nslot 3: import\n",
         "slot 3: program: record 1/2\n"},
        {true,
         {"{\"key\":\"flash-program\",\"value\":\"PASS\"}\n", "{}\n"},
         {"reason: x\n"},
         "{\"slot\":3,\"key\":\"flash-program\",\"value\":\"PASS\"}\n{\"slot\":3}\n",
         "slot 3: reason: x\n"},
    };
    for (const Case& c : cases) {
        QByteArray out, err;
        {
            // The callback receives whole lines, together with whether each goes to standard
            // output or to standard error.
            SlotOutput slot(3, c.json,
                            [&](bool toOut, const QByteArray& line) { (toOut ? out : err) += line; });
            for (const QByteArray& w : c.outWrites)
                slot.out(w);
            for (const QByteArray& w : c.errWrites)
                slot.err(w);
        }
        EXPECT_EQ(out, c.out) << c.json;
        EXPECT_EQ(err, c.err) << c.json;
    }
}
