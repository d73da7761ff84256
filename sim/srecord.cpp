/*
 * Decodes one S-record text into its type, address and data, checking shape, hex digits, byte
 * count and checksum in that order, and naming the first check that fails. addressBytes gives each
 * type's address width, which decode uses both to reject unknown types and to split the bytes.
 */
#include "srecord.h"

#include <cctype>

namespace kor::sim {

int SRecord::addressBytes(char type) {
    switch (type) {
    case '0':
    case '1':
    case '5':
    case '9':
        return 2;
    case '2':
    case '6':
    case '8':
        return 3;
    case '3':
    case '7':
        return 4;
    default:
        return -1;
    }
}

std::optional<SRecord> SRecord::decode(const QByteArray& text, QString* fault) {
    auto bad = [&](const QString& why) -> std::optional<SRecord> {
        if (fault) *fault = why;
        return std::nullopt;
    };
    if (text.size() < 4 || text[0] != 'S') return bad(QStringLiteral("syntax"));
    const int addrBytes = addressBytes(text[1]);
    if (addrBytes < 0) return bad(QStringLiteral("record type"));
    for (int i = 2; i < text.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return bad(QStringLiteral("syntax"));
    // "S" and the type digit take two characters, so an odd length leaves half a hex byte.
    if (text.size() % 2 != 0) return bad(QStringLiteral("syntax"));
    const QByteArray bytes = QByteArray::fromHex(text.mid(2));
    const int count = quint8(bytes[0]);
    // The count covers address, data and checksum, so it must equal every decoded byte after
    // itself.
    if (count != bytes.size() - 1) return bad(QStringLiteral("length"));
    if (count < addrBytes + 1) return bad(QStringLiteral("length"));
    quint8 sum = 0;
    for (int i = 0; i < bytes.size() - 1; ++i)
        sum = quint8(sum + quint8(bytes[i]));
    // Example: S1 with count 03 and address 0000 sums to 03, so the checksum must be FC.
    if (quint8(~sum) != quint8(bytes[bytes.size() - 1])) return bad(QStringLiteral("checksum"));
    SRecord r;
    r.type = text[1];
    for (int i = 0; i < addrBytes; ++i)
        r.address = (r.address << 8) | quint8(bytes[1 + i]);
    r.data = bytes.mid(1 + addrBytes, count - addrBytes - 1);
    return r;
}

} // namespace kor::sim
