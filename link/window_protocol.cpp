#include "window_protocol.h"

#include "core/public.h"
#include "core/text_helpers.h"
#include "platform/clock.h"
#include "platform/operator.h"
#include "platform/serial_line.h"

#include <QString>
#include <algorithm>

namespace kor {

namespace {

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
constexpr char kHt = 0x09;
constexpr char kCr = 0x0D;
// The Halvik framing carries no address: both header bytes are this code.
constexpr unsigned char kHalvikHeaderByte = 0x80;
constexpr unsigned char kAddressBase = 128;

// ReadWindow: two attempts in the framing it starts with, then two in the other one.
constexpr int kReadAttemptsPerFraming = 2;

// The window number as the frames and the messages write it: three digits with leading zeros.
QByteArray windowDigits(int window, int width = 3) {
    return QByteArray::number(window).rightJustified(width, '0');
}

QString windowText(int window, int width = 3) {
    return QString::fromLatin1(windowDigits(window, width));
}

QByteArray buildFrame(const Public& pub, int window, char readWrite, const QByteArray& data) {
    QByteArray frame;
    if (pub.HalvikMode) {
        frame += kHt;
        frame += char(kHalvikHeaderByte);
        frame += char(kHalvikHeaderByte);
        frame += windowDigits(window);
        frame += readWrite;
        frame += data;
        frame += FrameChecksum(frame.mid(1));
        frame += kCr;
    } else {
        frame += kStx;
        // One byte; the connection check accepts only addresses up to kLastSerialAddress.
        frame += char((kAddressBase + pub.SerialAddress) & 0xFF);
        frame += windowDigits(window);
        frame += readWrite;
        frame += data;
        frame += kEtx;
        frame += FrameChecksum(frame.mid(1));
    }
    return frame;
}

qint16 sendRequest(Line& line, const Public& pub, const QByteArray& frame, QByteArray& data) {
    line.discardInput();
    line.write(frame);
    return ReceiveAnswer(line, pub, data);
}

void showNack(Operator& op, qint16 code, int window) {
    op.show(QStringLiteral("NACK code ") + HexText(code) + QStringLiteral("on window ") + windowText(window));
}

void showTimeout(Operator& op, int window) {
    op.show(QStringLiteral("Timeout on win ") + windowText(window));
}

} // namespace

QByteArray FrameChecksum(const QByteArray& text) {
    unsigned char sum = 0;
    for (const char c : text)
        sum ^= static_cast<unsigned char>(c);
    return QByteArray::number(sum, 16).toUpper().rightJustified(2, '0');
}

QByteArray BuildReadFrame(const Public& pub, int window) {
    return buildFrame(pub, window, '0', QByteArray());
}

QByteArray BuildWriteFrame(const Public& pub, int window, const QByteArray& data) {
    return buildFrame(pub, window, '1', data);
}

qint16 ReceiveAnswer(Line& line, const Public& pub, QByteArray& data) {
    enum class State { Idle, Body, Checksum1, Checksum2 };
    const bool halvik = pub.HalvikMode;
    const char start = halvik ? kHt : kStx;
    State state = State::Idle;
    QByteArray body;
    bool complete = false;
    data.clear();

    const double requestAt = Clock::seconds();
    double lastCharAt = requestAt;
    int received = 0;
    while (!complete) {
        if (Clock::seconds() - requestAt >= kAnswerLimitMs / 1000.0 || received >= kAnswerMaxChars) {
            complete = false;
            break;
        }
        if (line.bytesWaiting() > 0) {
            // The line delivers one character per read; anything more it hands over is taken in order.
            const QByteArray got = line.read();
            lastCharAt = Clock::seconds();
            for (const char c : got) {
                ++received;
                switch (state) {
                case State::Body:
                    if (!halvik && c == kEtx)
                        state = State::Checksum1;
                    else if (halvik && c == kCr)
                        complete = true;
                    else
                        body += c;
                    break;
                case State::Checksum1:
                    state = State::Checksum2;
                    break;
                case State::Checksum2:
                    complete = true;
                    break;
                case State::Idle:
                    break;
                }
                // A start character anywhere (also inside a frame) begins a new body.
                if (c == start) {
                    body.clear();
                    state = State::Body;
                }
                if (complete || received >= kAnswerMaxChars) break;
            }
            continue;
        }
        const double now = Clock::seconds();
        const int silenceLeftMs = int((lastCharAt + kAnswerSilenceMs / 1000.0 - now) * 1000.0 + 0.5);
        if (silenceLeftMs <= 0) break;
        const int limitLeftMs = int((requestAt + kAnswerLimitMs / 1000.0 - now) * 1000.0 + 0.5);
        line.waitForBytes(1, std::max(1, std::min(silenceLeftMs, limitLeftMs)), WaitMode::Block);
    }

    if (halvik ? body.size() < 3 : body.isEmpty()) complete = false;
    if (!complete) return kWinNoAnswer;

    if (halvik) {
        body.remove(1, 1); // the extra character behind HT
        body.chop(2);      // the checksum travels inside the Halvik body
    }
    if (body.size() == 2) return qint16(static_cast<unsigned char>(body.at(1)));
    // Shorter than the header a data answer carries: not an answer the callers could tell from noise.
    if (body.size() == 1 || body.size() == 3) return kWinNoAnswer;
    // Blanks only: other control characters stay so that ReadWindow can report them.
    QByteArray payload = body.mid(5);
    qsizetype first = 0, last = payload.size();
    while (first < last && payload.at(first) == ' ')
        ++first;
    while (last > first && payload.at(last - 1) == ' ')
        --last;
    data = payload.mid(first, last - first);
    return kWinData;
}

qint16 ReadWindow(Line& line, Public& pub, Operator& op, int window, QByteArray& data, bool silent) {
    const bool modeOnEntry = pub.HalvikMode;
    qint16 result = kWinNoAnswer;
    for (int attempt = 0; attempt < 2 * kReadAttemptsPerFraming; ++attempt) {
        if (attempt == kReadAttemptsPerFraming) pub.HalvikMode = !pub.HalvikMode;
        result = sendRequest(line, pub, BuildReadFrame(pub, window), data);
        if (result != kWinNoAnswer) break;
    }

    if (result == kWinNoAnswer) {
        // The framing stays switched: the next request tries the other one first.
        if (!silent) showTimeout(op, window);
        return result;
    }
    if (result == kWinData) {
        for (const char c : data) {
            const auto code = static_cast<unsigned char>(c);
            if (code < 32 || code > 127) {
                if (!silent)
                    op.show(QStringLiteral("Data Error on Win ") + windowText(window, 2) +
                            QStringLiteral("\r\n") + QStringLiteral("Non ASCII chars"));
                result = kWinBadData;
            }
        }
    } else {
        data.clear();
        if (!silent) showNack(op, result, window);
    }
    if (!silent && pub.HalvikMode != modeOnEntry)
        op.show(pub.HalvikMode ? QStringLiteral("Halvik mode enabled")
                               : QStringLiteral("Halvik mode disabled"),
                Icon::Exclamation);
    return result;
}

qint16 WriteWindow(Line& line, Public& pub, Operator& op, int window, const QByteArray& data, bool silent) {
    QByteArray answer;
    qint16 result = sendRequest(line, pub, BuildWriteFrame(pub, window, data), answer);
    if (result == kWinNoAnswer) {
        pub.HalvikMode = !pub.HalvikMode;
        result = sendRequest(line, pub, BuildWriteFrame(pub, window, data), answer);
    }
    if (silent) return result;
    const QString win = windowText(window);
    switch (result) {
    case kWinData:
    case kWinAck:
        break;
    case kWinNoAnswer:
        showTimeout(op, window);
        break;
    case kWinUnknown:
        op.show(QStringLiteral("Unknown window:WIN ") + win);
        break;
    case kWinDataType:
        op.show(QStringLiteral("Data type error: WIN") + win);
        break;
    case kWinRange:
        op.show(QStringLiteral("out of range: WIN") + win);
        break;
    case kWinDisabled:
        op.show(QStringLiteral("Window disabled: WIN") + win);
        break;
    default:
        showNack(op, result, window);
        break;
    }
    return result;
}

} // namespace kor
