#pragma once
// Answer frames as a controller sends them, for feeding the decoder.

#include "link/window_protocol.h"

#include <QByteArray>

namespace kor::test {

inline QByteArray digits3(int window) {
    return QByteArray::number(window).rightJustified(3, '0');
}

// STX, address, window, "0", data, ETX, checksum.
inline QByteArray standardData(int window, const QByteArray& data, int address = 0) {
    QByteArray body;
    body += char(0x80 + address);
    body += digits3(window) + "0" + data + "\x03";
    return "\x02" + body + FrameChecksum(body);
}

// STX, address, status character, ETX, checksum.
inline QByteArray standardStatus(char status, int address = 0) {
    QByteArray body;
    body += char(0x80 + address);
    body += status;
    body += "\x03";
    return "\x02" + body + FrameChecksum(body);
}

// HT, 0x80, 0x80 (the extra character), window, "0", data, checksum, CR.
inline QByteArray halvikData(int window, const QByteArray& data) {
    const QByteArray body = QByteArray("\x80\x80") + digits3(window) + "0" + data;
    return "\x09" + body + FrameChecksum(body) + "\r";
}

inline QByteArray halvikStatus(char status) {
    QByteArray body("\x80\x80");
    body += status;
    return "\x09" + body + FrameChecksum(body) + "\r";
}

} // namespace kor::test
