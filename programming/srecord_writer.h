#pragma once
// Motorola S-records as the bootloaders take them: one record per line, upper-case hexadecimal, a byte
// count that covers address, data and checksum, and the ones' complement checksum of those bytes.
// Used for the EEPROM image of a parameter set, and by tests and benchmarks to make program listings.

#include <QByteArray>
#include <QList>

namespace kor {

class SRecordWriter {
public:
    // The most data bytes one record carries (the bootloaders' line buffers are sized for 16).
    static constexpr int kMaxDataBytes = 16;

    // "S0" record with address 0000 and `text` as its data.
    static QByteArray header(const QByteArray& text);
    // A data record of type '1' (16-bit address), '2' (24-bit) or '3' (32-bit).
    static QByteArray data(char type, quint32 address, const QByteArray& bytes);
    // An end record of type '9' (16-bit), '8' (24-bit) or '7' (32-bit) with the start address.
    static QByteArray end(char type, quint32 address);
    // The smallest data record type whose address field holds `lastAddress`.
    static char dataTypeFor(quint32 lastAddress);
    // The end record type that goes with a data record type ('1' -> '9', '2' -> '8', '3' -> '7').
    static char endTypeFor(char dataType);

    // Data records for `bytes` placed from `address`: at most `maxData` bytes each, and no record crosses
    // a multiple of `maxData` (EEPROM pages are multiples of 16). `type` 0 picks the smallest type.
    static QList<QByteArray> dataRecords(quint32 address, const QByteArray& bytes,
                                         int maxData = kMaxDataBytes, char type = 0);

private:
    static QByteArray record(char type, int addressBytes, quint32 address, const QByteArray& bytes);
};

} // namespace kor
