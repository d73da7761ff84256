/*
 * Tests the parameter-listing helpers. The first two tests check pure functions: comparing a
 * listing's decimal firmware CRC with the hexadecimal text of window 404, and writing a parameter
 * CRC as four hex digits. The other two use a fixture that writes each case's bytes to a numbered
 * file in a temporary folder, then hand that path to firmwareCrcField or scanParameterCrc. Each
 * file-based test ends with a path that does not exist.
 */
#include "programming/parameter_listing.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kor;

namespace {

class ParameterListingTest : public ::testing::Test {
protected:
    // Each call names a new file, p1.txt, p2.txt and so on, because the counter is incremented
    // before use; no two cases share a file. A failed open is recorded as a test failure, but the
    // path is still returned. The QFile closes when it goes out of scope, so the bytes are on disk
    // before the caller reads them.
    QString file(const QByteArray& content) {
        const QString path = dir_.filePath(QStringLiteral("p%1.txt").arg(++files_));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    QTemporaryDir dir_;
    int files_ = 0;
};

} // namespace

// The listing gives the firmware CRC in decimal; window 404 gives it in hexadecimal, in whatever spelling
// the controller's firmware uses. The two are compared as numbers; a text that is not a 16-bit CRC matches
// nothing, so an unreadable window refuses the update rather than letting a listing through.
TEST(ParameterListingCrc, FirmwareCrcIsComparedAsANumber) {
    struct Case {
        const char* listing;
        const char* window404;
        bool matches;
    };
    // The listing side is read as decimal and window 404 as hex, so "4660" vs "4660" fails: 0x4660
    // is 17984. Values above 16 bits are not cut down. 74566 is 0x12346, yet "12346" does not
    // match, and "11234" does not match 4660 even though its low 16 bits are 0x1234. A negative
    // listing value, "-1" vs "FFFF", and a fractional one, "4660.5", never match, while "4660.0"
    // does.
    const Case cases[] = {
        {"4660", "1234", true},    {"4660", "0x1234", true}, {"4660", "0X1234", true},
        {"4660", "01234", true},   {"4660", "001234", true}, {"4660", "1234 ", true},
        {"4660", " 1234", true},   {"4660", "&H1234", true}, {"43981", "ABCD", true},
        {"43981", "abcd", true},   {"10", "A", true},        {"10", "000A", true},
        {"0", "0", true},          {"65535", "FFFF", true},  {"4660.0", "1234", true},
        {" 4660 ", "1234", true},  {"4660", "1235", false},  {"4661", "1234", false},
        {"4660", "4660", false},   {"4660", "", false},      {"4660", "   ", false},
        {"4660", "0x", false},     {"4660", "ABCZ", false},  {"4660", "12 34", false},
        {"4660", "-1234", false},  {"4660", "11234", false}, {"74566", "12346", false},
        {"70000", "11170", false}, {"-1", "FFFF", false},    {"4660.5", "1234", false},
        {"", "0", false},          {"crc", "1234", false},
    };
    for (const auto& c : cases) {
        // Names the failing pair in the output, because one test covers all cases.
        SCOPED_TRACE(std::string(c.listing) + " vs " + c.window404);
        EXPECT_EQ(ParameterListing::firmwareCrcMatches(c.listing, QString::fromLatin1(c.window404)),
                  c.matches);
    }
}

TEST(ParameterListingCrc, ParameterCrcIsFourUpperCaseHexDigits) {
    // The value is reduced to its low 16 bits and zero-padded to four digits. So 0x12345 gives
    // "2345", -1 gives "FFFF" and 10 gives "000A".
    const std::pair<qint64, const char*> cases[] = {
        {4660, "1234"},  {10, "000A"},      {0, "0000"},  {65535, "FFFF"},
        {0xABC, "0ABC"}, {0x12345, "2345"}, {-1, "FFFF"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(ParameterListing::crcParText(value), QString::fromLatin1(text)) << value;
}

TEST_F(ParameterListingTest, CrcFieldIsTheFieldAfterTheFirstCrcFp) {
    struct Case {
        const char* what;
        QByteArray content;
        std::optional<QByteArray> field;
    };
    // Only the exact lower-case name counts, and only its first occurrence. Quotes and surrounding
    // blanks are stripped from the field. Line ends also separate fields, so a name ending one
    // line takes the first field of the next. A name with no field after it, or inside an unclosed
    // quote, gives nullopt.
    const Case cases[] = {
        {"a record", "256\r\n2,VREF,4096\r\n2,crc_fp,4660\r\n2,VE,250\r\n", QByteArray("4660")},
        {"quoted and blanks", "256\r\n2, \"crc_fp\" ,  4660 \r\n", QByteArray("4660")},
        {"LF line ends", "256\n2,crc_fp,10\n", QByteArray("10")},
        {"the first of two", "256\r\n2,crc_fp,1\r\n2,crc_fp,2\r\n", QByteArray("1")},
        {"the field after it on the next line", "256\r\n2,crc_fp\r\n4660,x\r\n", QByteArray("4660")},
        {"the name in capitals is not the field", "256\r\n2,CRC_FP,4660\r\n", std::nullopt},
        {"no such field", "256\r\n2,VREF,4096\r\n", std::nullopt},
        {"the last field of the file", "256\r\n2,VREF,4096,crc_fp\r\n", std::nullopt},
        {"an unclosed quote", "256\r\n2,\"crc_fp,4660\r\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ParameterListing::firmwareCrcField(file(c.content)), c.field);
    }
    // A file that cannot be read gives nullopt, the same as a listing without the field.
    EXPECT_EQ(ParameterListing::firmwareCrcField(dir_.filePath("absent.txt")), std::nullopt);
}

TEST_F(ParameterListingTest, RecordScanFindsTheCrcByItsUpperCasedName) {
    struct Case {
        const char* what;
        QByteArray content;
        bool ok;
        const char* crc;
    };
    // Unlike firmwareCrcField, this scan matches the name in any case, lets the last record win
    // and skips the first line even when it reads CRC_FP. Blank lines are ignored, and the value
    // is given as crcParText would write it. No crc_fp record still counts as ok, with empty text.
    // A crc_fp record with fewer than three fields, or a non-numeric value, fails the scan.
    const Case cases[] = {
        {"lower case", "256\r\n2,VREF,4096\r\n2,crc_fp,4660\r\n", true, "1234"},
        {"upper case", "256\r\n2,CRC_FP,10\r\n", true, "000A"},
        {"mixed case, quoted", "256\r\n2,\"Crc_Fp\",65535\r\n", true, "FFFF"},
        {"the last one counts", "256\r\n2,crc_fp,1\r\n2,crc_fp,2\r\n", true, "0002"},
        {"a base field named like it is skipped", "CRC_FP\r\n2,crc_fp,3\r\n", true, "0003"},
        {"none", "256\r\n2,VREF,4096\r\n", true, ""},
        {"blank lines", "\r\n256\r\n\r\n2,crc_fp,16\r\n\r\n", true, "0010"},
        {"a record of two fields", "256\r\n2,crc_fp\r\n", false, ""},
        {"a value that is not a number", "256\r\n2,crc_fp,x12\r\n", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = file(c.content);
        const auto r = ParameterListing::scanParameterCrc(path);
        EXPECT_EQ(r.ok, c.ok) << r.error.toStdString();
        EXPECT_EQ(r.crcParText, QString::fromLatin1(c.crc));
        // A failed scan names the file and the line, so the operator can find the bad record.
        if (!c.ok) {
            EXPECT_TRUE(r.error.startsWith(path + QStringLiteral(", line "))) << r.error.toStdString();
        }
    }
    // A missing file is a failure here, not an empty result as in firmwareCrcField.
    const auto missing = ParameterListing::scanParameterCrc(dir_.filePath("absent.txt"));
    EXPECT_FALSE(missing.ok);
}
