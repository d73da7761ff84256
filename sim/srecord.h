#pragma once
// One Motorola S-record as the bootloader receives it: "S", the type digit, a 2-digit hex count of the
// bytes that follow (address, data, checksum), then those bytes in hex. The record carries no terminator,
// so its end is known from the count.

#include <QByteArray>
#include <QString>
#include <optional>

namespace kor::sim {

struct SRecord {
    char type = '0';
    quint32 address = 0;
    QByteArray data;

    // Address bytes of each type; -1 for the reserved S4 and anything that is not a type.
    static int addressBytes(char type);
    // Decodes a complete record text; on a fault returns nothing and says why in `fault`.
    static std::optional<SRecord> decode(const QByteArray& text, QString* fault);
};

} // namespace kor::sim
