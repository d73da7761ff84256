#include "window_protocol.h"

#include "core/public.h"
#include "core/text_helpers.h"
#include "platform/clock.h"
#include "platform/operator.h"
#include "platform/serial_line.h"
#include "platform/trace_log.h"

#include <QString>
#include <algorithm>

namespace kor {

namespace {

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
constexpr char kHt = 0x09;
constexpr char kCr = 0x0D;
constexpr char kLf = 0x0A;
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

AnswerFrame sendRequest(Line& line, const Public& pub, const QByteArray& frame) {
    line.discardInput();
    line.write(frame);
    return ReceiveAnswerFrame(line, pub);
}

qint16 sendRequest(Line& line, const Public& pub, const QByteArray& frame, QByteArray& data) {
    line.discardInput();
    line.write(frame);
    return ReceiveAnswer(line, pub, data);
}

// The address character a data answer of this framing carries.
char answerAddress(const Public& pub) {
    return pub.HalvikMode ? char(kHalvikHeaderByte) : char((kAddressBase + pub.SerialAddress) & 0xFF);
}

// At address 0 the address is not known yet (the connection check reads it from window 503 there): a
// controller answers with its own, whatever it is.
bool headerMatches(const Public& pub, int window, const AnswerFrame& a) {
    return a.header.size() >= 4 && (pub.SerialAddress == 0 || a.header.at(0) == answerAddress(pub)) &&
           a.header.mid(1, 3) == windowDigits(window);
}

// A data answer to a read: true when it may be taken; otherwise the trace says why not.
bool answerTaken(Line& line, const Public& pub, int window, const AnswerFrame& a) {
    if (!headerMatches(pub, window, a)) {
        line.traceNote(QStringLiteral("win %1: answer with the header %2, not taken")
                           .arg(windowText(window), hexDump(a.header)));
        return false;
    }
    if (!a.checksumOk) {
        line.traceNote(
            QStringLiteral("win %1: answer whose checksum does not match%2")
                .arg(windowText(window), a.followed ? QStringLiteral(", characters behind it") : QString()));
        return false;
    }
    return true;
}

// Two answers that only their checksum keeps from being taken, equal and each followed by silence.
bool sameMismatch(const Public& pub, int window, const AnswerFrame& a, const AnswerFrame& b) {
    return headerMatches(pub, window, a) && headerMatches(pub, window, b) && !a.checksumOk && !b.checksumOk &&
           !a.followed && !b.followed && a.frame == b.frame;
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

AnswerFrame ReceiveAnswerFrame(Line& line, const Public& pub) {
    const bool halvik = pub.HalvikMode;
    const char start = halvik ? kHt : kStx;
    AnswerFrame answer;

    // Everything after the start character. An end marker is the frame's end when the two characters of
    // the checksum (standard: behind the ETX; Halvik: before the CR) match; when they do not, it is the
    // end only if the line stays quiet for kAnswerEndCharTimes: otherwise it was data.
    QByteArray raw;
    bool inFrame = false;
    qsizetype candidate = -1; // raw size at a mismatching end
    bool candidateFollowed = false;
    bool complete = false;
    bool checksumOk = false;
    const int baud = std::max(1, int(line.baud()));
    const int quietMs = std::max(1, (kAnswerEndCharTimes * 10 * 1000 + baud - 1) / baud);

    auto atEnd = [&]() -> bool {
        // Standard: ... ETX c1 c2; Halvik: ... c1 c2 CR.
        if (halvik) {
            if (raw.isEmpty() || raw.back() != kCr) return false;
            const QByteArray body = raw.left(raw.size() - 1);
            return body.size() >= 2 && body.right(2) == FrameChecksum(body.left(body.size() - 2));
        }
        if (raw.size() < 3 || raw.at(raw.size() - 3) != kEtx) return false;
        return raw.right(2) == FrameChecksum(raw.left(raw.size() - 2));
    };
    auto atMarker = [&]() -> bool {
        return halvik ? (!raw.isEmpty() && raw.back() == kCr)
                      : (raw.size() >= 3 && raw.at(raw.size() - 3) == kEtx);
    };

    const double requestAt = Clock::seconds();
    double lastCharAt = requestAt;
    int received = 0;
    while (!complete) {
        if (Clock::seconds() - requestAt >= kAnswerLimitMs / 1000.0 || received >= kAnswerMaxChars) break;
        if (line.bytesWaiting() > 0) {
            // The line delivers one character per read; anything more it hands over is taken in order.
            const QByteArray got = line.read();
            lastCharAt = Clock::seconds();
            for (const char c : got) {
                ++received;
                if (c == start) {
                    // A start character anywhere (also inside a frame) begins a new frame.
                    raw.clear();
                    inFrame = true;
                    candidate = -1;
                    candidateFollowed = false;
                } else if (inFrame) {
                    // A line end right behind the frame's end is no character behind it: a controller
                    // may end its answers with one.
                    if (candidate == raw.size() && (c == kLf || (!halvik && c == kCr))) continue;
                    if (candidate >= 0) candidateFollowed = true;
                    raw += c;
                    if (atEnd()) {
                        complete = true;
                        checksumOk = true;
                    } else if (atMarker()) {
                        candidate = raw.size();
                        candidateFollowed = false;
                    }
                }
                if (complete || received >= kAnswerMaxChars) break;
            }
            continue;
        }
        const double now = Clock::seconds();
        if (candidate == raw.size() && inFrame) {
            // The end marker came with a checksum that does not match: the end unless more follows.
            if (!line.waitForBytes(1, quietMs, WaitMode::Block)) complete = true;
            continue;
        }
        const int silenceLeftMs = int((lastCharAt + kAnswerSilenceMs / 1000.0 - now) * 1000.0 + 0.5);
        if (silenceLeftMs <= 0) break;
        const int limitLeftMs = int((requestAt + kAnswerLimitMs / 1000.0 - now) * 1000.0 + 0.5);
        line.waitForBytes(1, std::max(1, std::min(silenceLeftMs, limitLeftMs)), WaitMode::Block);
    }
    // A frame that reached an end marker, though more came behind it, is decoded up to that marker.
    if (!complete && candidate >= 0) {
        raw.truncate(candidate);
        complete = true;
        answer.followed = candidateFollowed;
    }
    if (!complete) return answer;

    QByteArray body;
    if (halvik) {
        body = raw.left(raw.size() - 1); // without the CR
        if (body.size() < 3) return answer;
        answer.frame = start + raw;
        body.remove(1, 1); // the extra character behind HT
        body.chop(2);      // the checksum travels inside the Halvik body
    } else {
        body = raw.left(raw.size() - 3); // without ETX and checksum
        if (body.isEmpty()) return answer;
        answer.frame = start + raw;
    }
    answer.checksumOk = checksumOk;
    if (body.size() == 2) {
        answer.code = qint16(static_cast<unsigned char>(body.at(1)));
        return answer;
    }
    // Shorter than the header a data answer carries: not an answer the callers could tell from noise.
    if (body.size() == 1 || body.size() == 3) return answer;
    answer.code = kWinData;
    answer.header = body.left(5);
    // Blanks only: other control characters stay so that ReadWindow can report them.
    QByteArray payload = body.mid(5);
    qsizetype first = 0, last = payload.size();
    while (first < last && payload.at(first) == ' ')
        ++first;
    while (last > first && payload.at(last - 1) == ' ')
        --last;
    answer.data = payload.mid(first, last - first);
    return answer;
}

qint16 ReceiveAnswer(Line& line, const Public& pub, QByteArray& data) {
    data.clear();
    const AnswerFrame answer = ReceiveAnswerFrame(line, pub);
    data = answer.data;
    return answer.code;
}

qint16 ReadWindow(Line& line, Public& pub, Operator& op, int window, QByteArray& data, bool silent) {
    const bool modeOnEntry = pub.HalvikMode;
    qint16 result = kWinNoAnswer;
    data.clear();
    for (int attempt = 0; attempt < 2 * kReadAttemptsPerFraming; ++attempt) {
        if (attempt == kReadAttemptsPerFraming) pub.HalvikMode = !pub.HalvikMode;
        const QByteArray frame = BuildReadFrame(pub, window);
        const AnswerFrame first = sendRequest(line, pub, frame);
        if (first.code != kWinData || answerTaken(line, pub, window, first)) {
            result = first.code;
            data = first.data;
        } else {
            // Unusable: asked once more in the same framing; this does not count as an attempt.
            const AnswerFrame second = sendRequest(line, pub, frame);
            if (second.code != kWinData || answerTaken(line, pub, window, second)) {
                result = second.code;
                data = second.data;
            } else if (sameMismatch(pub, window, first, second)) {
                line.traceNote(QStringLiteral("win %1: two equal answers, taken with their checksum")
                                   .arg(windowText(window)));
                result = kWinData;
                data = second.data;
            } else {
                result = kWinNoAnswer;
            }
        }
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
