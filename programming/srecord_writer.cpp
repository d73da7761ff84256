/*
 * Builds Motorola S-record lines. record assembles the count, the big-endian address, the data and
 * the checksum, and the public helpers pick the type and address width. dataRecords splits a block
 * at multiples of maxData and takes its type from the last address.
 */
#include "srecord_writer.h"

#include <stdexcept>

namespace kor {

namespace {

int addressBytesOf(char type) {
    switch (type) {
    case '0':
    case '1':
    case '9':
        return 2;
    case '2':
    case '8':
        return 3;
    case '3':
    case '7':
        return 4;
    }
    throw std::invalid_argument("not an S-record type with an address");
}

} // namespace

QByteArray SRecordWriter::record(char type, int addressBytes, quint32 address, const QByteArray& bytes) {
    const int count = addressBytes + int(bytes.size()) + 1;
    // With a 4-byte address, at most 250 data bytes fit.
    if (count > 0xFF) throw std::invalid_argument("S-record longer than its byte count can say");
    QByteArray body;
    body.reserve(count);
    body.append(char(count));
    // Most significant byte first; e.g. 0x1234 with 2 bytes appends 12, 34.
    for (int i = addressBytes - 1; i >= 0; --i)
        body.append(char((address >> (8 * i)) & 0xFF));
    body.append(bytes);
    quint8 sum = 0;
    for (char c : body)
        sum = quint8(sum + quint8(c));
    // The ones' complement of the low byte of the sum; e.g. a sum of 0x3A gives C5.
    body.append(char(quint8(~sum)));
    return QByteArray("S") + type + body.toHex().toUpper();
}

QByteArray SRecordWriter::header(const QByteArray& text) {
    return record('0', 2, 0, text);
}

QByteArray SRecordWriter::data(char type, quint32 address, const QByteArray& bytes) {
    if (type != '1' && type != '2' && type != '3') throw std::invalid_argument("not a data record type");
    return record(type, addressBytesOf(type), address, bytes);
}

QByteArray SRecordWriter::end(char type, quint32 address) {
    if (type != '7' && type != '8' && type != '9') throw std::invalid_argument("not an end record type");
    return record(type, addressBytesOf(type), address, {});
}

char SRecordWriter::dataTypeFor(quint32 lastAddress) {
    if (lastAddress <= 0xFFFFu) return '1';
    if (lastAddress <= 0xFFFFFFu) return '2';
    return '3';
}

char SRecordWriter::endTypeFor(char dataType) {
    switch (dataType) {
    case '1':
        return '9';
    case '2':
        return '8';
    case '3':
        return '7';
    }
    throw std::invalid_argument("not a data record type");
}

QList<QByteArray> SRecordWriter::dataRecords(quint32 address, const QByteArray& bytes, int maxData,
                                             char type) {
    if (maxData < 1) throw std::invalid_argument("records need room for one byte");
    QList<QByteArray> out;
    if (bytes.isEmpty()) return out;
    // Computed in 64 bits so a block ending at 0xFFFFFFFF is accepted and one beyond it rejected
    // rather than wrapped.
    const quint64 last = quint64(address) + quint64(bytes.size()) - 1;
    if (last > 0xFFFFFFFFull) throw std::invalid_argument("data beyond the 32-bit address range");
    if (type == 0) type = dataTypeFor(quint32(last));
    qsizetype at = 0;
    quint32 a = address;
    while (at < bytes.size()) {
        // Bytes left before the next multiple of maxData; e.g. address 0x1C with 16 sends 4 bytes,
        // then full records from 0x20.
        const qsizetype room = maxData - qsizetype(a % quint32(maxData));
        const qsizetype n = qMin(room, bytes.size() - at);
        out << data(type, a, bytes.mid(at, n));
        at += n;
        a += quint32(n);
    }
    return out;
}

} // namespace kor
