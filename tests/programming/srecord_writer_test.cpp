/*
 * Checks SRecordWriter's text against the S-record format: 'S', the type digit, then upper-case
 * hex for a count byte, an address field whose width the type sets, the data and a checksum.
 * decodeRecord parses each result again and checks count and checksum on its own, apart from the
 * writer. The tests cover published example records and the record type chosen from the highest
 * address. They also cover splitting at 16-byte boundaries, and empty input.
 */
#include "programming/srecord_writer.h"
#include "srecord_test_util.h"

#include <gtest/gtest.h>

using kor::SRecordWriter;
using kor::test::decodeRecord;

TEST(SRecordWriter, MatchesPublishedRecords) {
    // The classic examples of the format's description.
    EXPECT_EQ(SRecordWriter::data('1', 0x7AF0, QByteArray::fromHex("0A0A0D00000000000000000000000000")),
              QByteArray("S1137AF00A0A0D0000000000000000000000000061"));
    // Count 03 covers the two address bytes and the checksum; the checksum is the one's complement
    // of the byte sum, so 0x03 gives 0xFC.
    EXPECT_EQ(SRecordWriter::end('9', 0), QByteArray("S9030000FC"));
    // A header at address 0000: count 06, then the bytes of HDR; 06+48+44+52 = 0xE4, whose
    // complement is 0x1B.
    EXPECT_EQ(SRecordWriter::header("HDR"), QByteArray("S00600004844521B"));
}

TEST(SRecordWriter, AddressFieldGrowsWithTheRecordType) {
    struct Case {
        char type;
        quint32 address;
        QByteArray expectedPrefix;
    };
    // The count byte is address bytes + 3 data bytes + 1 checksum: 6 for S1, 7 for S2, 8 for S3.
    const Case cases[] = {
        {'1', 0x1234, "S1061234"},
        {'2', 0x123456, "S207123456"},
        {'3', 0x12345678, "S30812345678"},
    };
    for (const auto& c : cases) {
        const QByteArray rec = SRecordWriter::data(c.type, c.address, QByteArray::fromHex("AABBCC"));
        EXPECT_TRUE(rec.startsWith(c.expectedPrefix)) << rec.constData();
        const auto d = decodeRecord(rec);
        EXPECT_EQ(d.address, c.address);
        EXPECT_EQ(d.data, QByteArray::fromHex("AABBCC"));
    }
    // End records with address zero: S7 has count 05 and sum 05, so FA; S8 has count 04, so FB.
    EXPECT_EQ(SRecordWriter::end('7', 0), QByteArray("S70500000000FA"));
    EXPECT_EQ(SRecordWriter::end('8', 0), QByteArray("S804000000FB"));
}

TEST(SRecordWriter, PicksTheSmallestTypeForTheLastAddress) {
    // The type is the smallest whose address field holds the address: 0xFFFF fits 16 bits, while
    // 0x10000 needs 24.
    EXPECT_EQ(SRecordWriter::dataTypeFor(0xFFFF), '1');
    EXPECT_EQ(SRecordWriter::dataTypeFor(0x10000), '2');
    EXPECT_EQ(SRecordWriter::dataTypeFor(0xFFFFFF), '2');
    EXPECT_EQ(SRecordWriter::dataTypeFor(0x1000000), '3');
    EXPECT_EQ(SRecordWriter::endTypeFor('1'), '9');
    EXPECT_EQ(SRecordWriter::endTypeFor('2'), '8');
    EXPECT_EQ(SRecordWriter::endTypeFor('3'), '7');
}

TEST(SRecordWriter, SplitsDataAtSixteenByteBoundaries) {
    QByteArray bytes;
    for (int i = 0; i < 40; ++i)
        bytes.append(char(i));
    // From 0x0105: 11 bytes to 0x0110, then 16, then the remaining 13.
    const auto records = SRecordWriter::dataRecords(0x0105, bytes);
    ASSERT_EQ(records.size(), 3);
    const int sizes[] = {11, 16, 13};
    const quint32 addresses[] = {0x0105, 0x0110, 0x0120};
    QByteArray joined;
    for (int i = 0; i < 3; ++i) {
        const auto d = decodeRecord(records[i]);
        EXPECT_EQ(d.type, '1');
        EXPECT_EQ(d.address, addresses[i]);
        EXPECT_EQ(d.data.size(), sizes[i]);
        joined += d.data;
    }
    EXPECT_EQ(joined, bytes);
}

TEST(SRecordWriter, DataCrossingSixteenBitsUsesS2) {
    // 0xFFF8 plus 16 bytes ends at 0x10007, so the first record is already S2 although its own
    // address fits 16 bits. The split at 0x10000 gives 8 bytes per record.
    const auto records = SRecordWriter::dataRecords(0xFFF8, QByteArray(16, '\x5A'));
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(decodeRecord(records[0]).type, '2');
    EXPECT_EQ(decodeRecord(records[1]).address, 0x10000u);
}

TEST(SRecordWriter, EmptyDataMakesNoRecord) {
    EXPECT_TRUE(SRecordWriter::dataRecords(0x100, {}).isEmpty());
}
