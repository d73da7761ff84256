/*
 * Tests FileParCtrl, which loads a parameter listing made of a base-address line followed by
 * size,name,value records. It keeps the values by exact name and turns them into a big-endian
 * EEPROM image and an S-record file. Each test writes its listing into a temporary folder and
 * loads it into one controller. A later load replaces the set, and a failed load leaves none.
 * Values are read as fixed-point numbers with four decimals and rounded half to even into 1, 2 or
 * 4 bytes; malformed input throws FileParError naming the file and line.
 */
#include "programming/file_par_ctrl.h"
#include "srecord_test_util.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using kor::FileParCtrl;
using kor::FileParError;

namespace {

class FileParCtrlTest : public ::testing::Test {
protected:
    // Writes par.txt by default, so the cases of a loop overwrite one file and each error must
    // name that same path.
    QString write(const QByteArray& content, const QString& name = QStringLiteral("par.txt")) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    // The folder and its files are deleted together with the fixture, after each test.
    QTemporaryDir dir_;
    FileParCtrl ctrl_;
};

// The base line "256+OFFSET" loads as 256, with the text after the number ignored. The records
// show several forms: a quoted name with blanks around it, a negative one-byte value, and
// fractional values that need rounding.
const QByteArray kListing = "256+OFFSET\r\n"
                            "2,VREF,5000\r\n"
                            "2,VE,500\r\n"
                            "  4, \"crc_fp\" ,4660\r\n"
                            "1,spare,-1\r\n"
                            "4,gain,1.5\r\n"
                            "2,offset,-2.5\r\n"
                            "1,\"top\",255\r\n";

} // namespace

TEST_F(FileParCtrlTest, LoadsBaseAndRecords) {
    ctrl_.load(write(kListing));
    ASSERT_TRUE(ctrl_.isLoaded());
    EXPECT_EQ(ctrl_.baseAddress(), 256u);
    ASSERT_EQ(ctrl_.parameters().size(), 7u);
    EXPECT_EQ(ctrl_.parameters()[2].name, QStringLiteral("crc_fp"));
    EXPECT_EQ(ctrl_.parameters()[2].size, 4);
    EXPECT_EQ(ctrl_.parameters()[2].line, 4);
    EXPECT_EQ(ctrl_.value("VREF"), QStringLiteral("5000"));
    EXPECT_EQ(ctrl_.value("VE"), QStringLiteral("500"));
    EXPECT_EQ(ctrl_.value("gain"), QStringLiteral("1.5"));
    EXPECT_EQ(ctrl_.value("offset"), QStringLiteral("-2.5"));
    EXPECT_EQ(ctrl_.value("vref"), std::nullopt) << "names are matched exactly";
    EXPECT_EQ(ctrl_.value("nothing"), std::nullopt);
}

TEST_F(FileParCtrlTest, ImageIsTheBigEndianBytesOfTheRoundedValues) {
    // The bytes are laid one after another in listing order with no gaps. Each is the
    // two's-complement of its value in its size, e.g. -2.5 rounds to -2, which is FFFE in two
    // bytes.
    ctrl_.load(write(kListing));
    // 5000, 500, 4660, -1, 1.5 -> 2, -2.5 -> -2, 255
    const QByteArray expected = QByteArray::fromHex("1388"
                                                    "01F4"
                                                    "00001234"
                                                    "FF"
                                                    "00000002"
                                                    "FFFE"
                                                    "FF");
    EXPECT_EQ(ctrl_.imageBytes(), expected);

    // Round trip through the file the bootloader gets.
    const QString image = dir_.filePath("tmp.s19");
    // The image file is an S0 header carrying the file name, S1 data records and the S9030000FC
    // terminator, with every line ending in CR LF.
    ctrl_.writeImage(image);
    QFile f(image);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.endsWith("\r\n"));
    QList<QByteArray> lines = text.split('\n');
    // Splitting on '\n' leaves an empty last element, because the text ends with a line end.
    ASSERT_EQ(lines.takeLast(), QByteArray());
    for (auto& l : lines) {
        ASSERT_TRUE(l.endsWith('\r'));
        l.chop(1);
    }
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines.first().startsWith("S0"));
    EXPECT_EQ(lines.last(), QByteArray("S9030000FC"));
    for (int i = 1; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(lines[i].startsWith("S1")) << lines[i].constData();
    EXPECT_EQ(kor::test::decodeRecord(lines.first()).data, QByteArray("tmp.s19"));

    // memoryOf gathers the decoded records into address-to-byte pairs. Their count equals the
    // image size, and they start at the base, 256.
    const auto memory = kor::test::memoryOf(lines);
    ASSERT_EQ(memory.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(memory.value(256 + quint32(i)), quint8(expected[i]));
}

TEST_F(FileParCtrlTest, ValuesWrittenByNameReachTheImage) {
    ctrl_.load(write(kListing));
    // 4096 becomes 1000 and 65535 becomes FFFF, the first four image bytes. 65536 needs a third
    // byte, so it is refused.
    ctrl_.setValue("VREF", "4096");
    ctrl_.setValue("VE", "65535");
    EXPECT_EQ(ctrl_.value("VREF"), QStringLiteral("4096"));
    EXPECT_EQ(ctrl_.imageBytes().left(4), QByteArray::fromHex("1000FFFF"));
    EXPECT_THROW(ctrl_.setValue("VE", "65536"), FileParError) << "does not fit two bytes";
    EXPECT_THROW(ctrl_.setValue("VE", ""), FileParError) << "an empty box is not zero";
    EXPECT_THROW(ctrl_.setValue("VE", "12a"), FileParError);
    EXPECT_THROW(ctrl_.setValue("NOPE", "1"), FileParError);
    // Each refused setValue leaves the value that was set before it.
    EXPECT_EQ(ctrl_.value("VE"), QStringLiteral("65535")) << "a refused value changes nothing";
}

TEST_F(FileParCtrlTest, LaterLoadReplacesTheSet) {
    ctrl_.load(write(kListing));
    // "0x0200" gives base 512, and none of the first listing's names remain.
    ctrl_.load(write("0x0200\r\n1,only,7\r\n", "second.txt"));
    EXPECT_EQ(ctrl_.baseAddress(), 0x200u);
    ASSERT_EQ(ctrl_.parameters().size(), 1u);
    EXPECT_EQ(ctrl_.value("VREF"), std::nullopt);
}

TEST_F(FileParCtrlTest, FailedLoadLeavesNoSet) {
    ctrl_.load(write(kListing));
    // Size 3 is refused, which drops the earlier set too, so writeImage has nothing to write: it
    // throws and creates no file.
    EXPECT_THROW(ctrl_.load(write("256\r\n3,bad,1\r\n", "bad.txt")), FileParError);
    EXPECT_FALSE(ctrl_.isLoaded());
    EXPECT_TRUE(ctrl_.parameters().empty());
    EXPECT_THROW(ctrl_.writeImage(dir_.filePath("tmp.s19")), FileParError);
    EXPECT_FALSE(QFile::exists(dir_.filePath("tmp.s19")));
}

TEST_F(FileParCtrlTest, AcceptsTheFormsListingsComeIn) {
    struct Case {
        const char* what;
        QByteArray text;
        quint32 base;
        QByteArray image;
    };
    // Rounding is half to even: 0.5 becomes 0, 1.5 becomes 2, 2.5 becomes 2, -0.5 becomes 0 and
    // -1.5 becomes -2 (FE), while 2.5001 is past the half and gives 3. Each size takes values from
    // its signed minimum to its unsigned maximum, e.g. -128..255 in one byte.
    const Case cases[] = {
        {"LF line ends", "16\n1,a,1\n2,b,2\n", 16, QByteArray::fromHex("010002")},
        {"blank lines and trailing blanks", "\r\n16 \r\n\r\n1 , a , 1 \r\n\r\n", 16,
         QByteArray::fromHex("01")},
        {"no final line end", "16\r\n1,a,1", 16, QByteArray::fromHex("01")},
        {"quoted fields", "\"16\"\r\n\"1\",\"a b\",\"1\"\r\n", 16, QByteArray::fromHex("01")},
        {"hexadecimal base &H", "&H1F0\r\n1,a,1\r\n", 0x1F0, QByteArray::fromHex("01")},
        {"hexadecimal base 0x", "0x1F0+0x10\r\n1,a,1\r\n", 0x1F0, QByteArray::fromHex("01")},
        {"text after the base number", "512 EEPROM\r\n1,a,1\r\n", 512, QByteArray::fromHex("01")},
        {"DOS end-of-file mark", "16\r\n1,a,1\r\n\x1A", 16, QByteArray::fromHex("01")},
        {"decimals beyond four that are zero", "16\r\n2,a,1.000000\r\n", 16, QByteArray::fromHex("0001")},
        {"explicit plus sign", "16\r\n2,a,+7\r\n", 16, QByteArray::fromHex("0007")},
        {"halves to even", "16\r\n1,a,0.5\r\n1,b,1.5\r\n1,c,2.5\r\n1,d,-0.5\r\n1,e,-1.5\r\n1,f,2.5001\r\n",
         16, QByteArray::fromHex("00020200FE03")},
        {"extremes of each size",
         "16\r\n1,a,-128\r\n1,b,255\r\n2,c,-32768\r\n2,d,65535\r\n4,e,-2147483648\r\n4,f,4294967295\r\n", 16,
         QByteArray::fromHex("80FF8000FFFF80000000FFFFFFFF")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_THROW(ctrl_.load(write(c.text)));
        EXPECT_EQ(ctrl_.baseAddress(), c.base);
        EXPECT_EQ(ctrl_.imageBytes().toHex(), c.image.toHex());
    }
}

TEST_F(FileParCtrlTest, MalformedListingsAreRefusedWithFileAndLine) {
    struct Case {
        const char* what;
        QByteArray text;
        int line;
        const char* reason; // part of the message
    };
    const Case cases[] = {
        {"empty file", "", 0, "empty"},
        {"only blank lines", "\r\n  \r\n", 0, "empty"},
        {"base without records", "256\r\n", 0, "no parameter"},
        {"base not a number", "EEPROM\r\n1,a,1\r\n", 1, "base address"},
        {"base beyond 16 bits", "70000\r\n1,a,1\r\n", 1, "0..FFFF"},
        {"fields beside the base", "256,1\r\n1,a,1\r\n", 1, "base address alone"},
        {"size 3", "256\r\n1,a,1\r\n3,b,1\r\n", 3, "size 3 is not 1, 2 or 4"},
        {"size 0", "256\r\n0,a,1\r\n", 2, "size 0"},
        {"size not a number", "256\r\nx,a,1\r\n", 2, "size \"x\" is not a number"},
        {"missing value", "256\r\n1,a\r\n", 2, "2 field(s)"},
        {"extra field", "256\r\n1,a,1,2\r\n", 2, "4 field(s)"},
        {"empty value", "256\r\n1,a,\r\n", 2, "missing"},
        {"empty name", "256\r\n1,,5\r\n", 2, "name is missing"},
        {"non-numeric value", "256\r\n2,a,12x\r\n", 2, "not a decimal number"},
        {"two points", "256\r\n2,a,1.2.3\r\n", 2, "not a decimal number"},
        {"sign alone", "256\r\n2,a,-\r\n", 2, "not a decimal number"},
        {"five decimals", "256\r\n2,a,1.00001\r\n", 2, "more than four decimals"},
        {"too large for one byte", "256\r\n1,a,256\r\n", 2, "does not fit 1 byte"},
        {"too small for one byte", "256\r\n1,a,-129\r\n", 2, "does not fit 1 byte"},
        {"rounds out of two bytes", "256\r\n2,a,65535.5\r\n", 2, "does not fit 2 byte"},
        {"too large for four bytes", "256\r\n4,a,4294967296\r\n", 2, "does not fit 4 byte"},
        {"beyond the fixed-point range", "256\r\n4,a,922337203685478\r\n", 2, "out of range"},
        {"open quote", "256\r\n1,\"a,1\r\n", 2, "closing quote"},
        {"text after a quote", "256\r\n1,\"a\"b,1\r\n", 2, "after the closing quote"},
        {"binary garbage", QByteArray("256\r\n1,a,1\r\n\x00\x01\xFF\x02", 16), 3, "binary data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = write(c.text);
        try {
            ctrl_.load(path);
            ADD_FAILURE() << "loaded";
        } catch (const FileParError& e) {
            EXPECT_EQ(e.line(), c.line);
            EXPECT_EQ(e.file(), path);
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.reason))) << e.message().toStdString();
            EXPECT_TRUE(e.message().startsWith(path)) << e.message().toStdString();
            // Only a fault on a line carries ", line N: " in the message; every message starts
            // with the file path.
            if (c.line > 0) {
                EXPECT_TRUE(e.message().contains(QStringLiteral(", line %1: ").arg(c.line)))
                    << e.message().toStdString();
            }
        }
        EXPECT_FALSE(ctrl_.isLoaded());
    }
}

TEST_F(FileParCtrlTest, MissingFileIsAnErrorNamingIt) {
    const QString path = dir_.filePath("absent.txt");
    try {
        ctrl_.load(path);
        ADD_FAILURE() << "loaded";
    } catch (const FileParError& e) {
        EXPECT_TRUE(e.message().startsWith(path + QStringLiteral(": cannot be opened")))
            << e.message().toStdString();
    }
}

// The monitor path addresses the EEPROM with four hexadecimal digits: an image that runs past FFFF is
// refused when the listing is loaded, naming the parameter where it overflows; one that ends at FFFF is
// taken.
TEST_F(FileParCtrlTest, ImagePastFFFFIsRefusedAtLoadNamingTheParameter) {
    // Base FFF0 with eight two-byte parameters fills FFF0..FFFF exactly, and p7's low byte 07
    // lands on FFFF.
    QByteArray text = "&HFFF0\r\n";
    for (int i = 0; i < 8; ++i)
        text += "2,p" + QByteArray::number(i) + "," + QByteArray::number(i) + "\r\n";
    ctrl_.load(write(text));
    EXPECT_EQ(ctrl_.imageRecords().size(), 3);
    EXPECT_EQ(kor::test::memoryOf(ctrl_.imageRecords()).value(0xFFFF), 0x07);

    const QString path = write(text + "1,OVER,1\r\n");
    try {
        ctrl_.load(path);
        ADD_FAILURE() << "loaded";
    } catch (const FileParError& e) {
        EXPECT_EQ(e.line(), 10);
        EXPECT_TRUE(e.reason().startsWith(QStringLiteral("OVER: the EEPROM image runs past FFFF")))
            << e.message().toStdString();
    }
    EXPECT_FALSE(ctrl_.isLoaded());

    // 100 000 parameters: refused where the image first passes FFFF, from base 0 at parameter 32769.
    QByteArray many = "0\r\n";
    for (int i = 0; i < 100000; ++i)
        many += "2,P" + QByteArray::number(i) + ",1\r\n";
    try {
        ctrl_.load(write(many));
        ADD_FAILURE() << "loaded";
    } catch (const FileParError& e) {
        EXPECT_EQ(e.line(), 32770);
        EXPECT_TRUE(e.reason().startsWith(QStringLiteral("P32768: the EEPROM image runs past FFFF")))
            << e.message().toStdString();
    }
}

// Values are kept multiplied by 10000 in a qint64, so "922337203685477.5807" is exactly the qint64
// maximum, and one step more does not parse. formatValue drops trailing zeros and the sign of
// zero. Exponents and a lone point are refused.
TEST(FileParCtrlValues, ParseFormatAndRound) {
    struct Case {
        const char* text;
        qint64 scaled;
        const char* formatted;
        qint64 rounded;
    };
    const Case cases[] = {
        {"0", 0, "0", 0},
        {"-0", 0, "0", 0},
        {"12.3400", 123400, "12.34", 12},
        {".5", 5000, "0.5", 0},
        {"5.", 50000, "5", 5},
        {"-0.0001", -1, "-0.0001", 0},
        {"922337203685477.5807", std::numeric_limits<qint64>::max(), "922337203685477.5807", 922337203685478},
        {"-922337203685477.5808", std::numeric_limits<qint64>::min(), "-922337203685477.5808",
         -922337203685478},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto v = FileParCtrl::parseValue(c.text);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(*v, c.scaled);
        EXPECT_EQ(FileParCtrl::formatValue(*v), QString::fromLatin1(c.formatted));
        EXPECT_EQ(FileParCtrl::roundHalfEven(*v), c.rounded);
    }
    EXPECT_FALSE(FileParCtrl::parseValue("922337203685477.5808").has_value());
    EXPECT_FALSE(FileParCtrl::parseValue("1e3").has_value());
    EXPECT_FALSE(FileParCtrl::parseValue(".").has_value());
}
