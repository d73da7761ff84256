#pragma once
// Reading S-records back in tests: checks every record's count and checksum and collects the data.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <gtest/gtest.h>

namespace kor::test {

struct DecodedRecord {
    char type = 0;
    quint32 address = 0;
    QByteArray data;
};

// Fails the test when the record is not well formed.
inline DecodedRecord decodeRecord(const QByteArray& line) {
    DecodedRecord r;
    EXPECT_TRUE(line.startsWith('S')) << line.constData();
    EXPECT_EQ(line.size() % 2, 0) << line.constData();
    r.type = line.size() > 1 ? line[1] : 0;
    const QByteArray body = QByteArray::fromHex(line.mid(2));
    EXPECT_EQ(line.mid(2), body.toHex().toUpper()) << "not upper-case hexadecimal: " << line.constData();
    if (body.isEmpty()) return r;
    EXPECT_EQ(quint8(body[0]), body.size() - 1) << "byte count of " << line.constData();
    quint8 sum = 0;
    for (char c : body)
        sum = quint8(sum + quint8(c));
    EXPECT_EQ(sum, 0xFF) << "checksum of " << line.constData();
    int addressBytes = 2;
    if (r.type == '2' || r.type == '8') addressBytes = 3;
    if (r.type == '3' || r.type == '7') addressBytes = 4;
    for (int i = 0; i < addressBytes; ++i)
        r.address = (r.address << 8) | quint8(body[1 + i]);
    r.data = body.mid(1 + addressBytes, body.size() - 2 - addressBytes);
    return r;
}

// Address -> byte of every data record (S1, S2, S3).
inline QMap<quint32, quint8> memoryOf(const QList<QByteArray>& lines) {
    QMap<quint32, quint8> m;
    for (const auto& l : lines) {
        const DecodedRecord r = decodeRecord(l);
        if (r.type != '1' && r.type != '2' && r.type != '3') continue;
        for (int i = 0; i < r.data.size(); ++i)
            m[r.address + quint32(i)] = quint8(r.data[i]);
    }
    return m;
}

} // namespace kor::test
