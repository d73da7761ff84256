#pragma once
// The numbered-window protocol of the controller's running application: request frames in the standard
// and the Halvik framing, the answer decoder, retries with the automatic framing switch, result codes and
// the operator's messages. Every byte is a QByteArray byte; nothing passes through a text codec.

#include <QByteArray>

namespace kor {

class Line;
class Operator;
struct Public;

// Result codes of ReadWindow / WriteWindow.
constexpr qint16 kWinData = 0;      // a data answer
constexpr qint16 kWinAck = 6;       // acknowledged write
constexpr qint16 kWinNoAnswer = -1; // nothing usable after all attempts
constexpr qint16 kWinBadData = -2;  // ReadWindow: data holds characters outside 32..127
constexpr qint16 kWinUnknown = 50;  // "2": the controller does not know the window
constexpr qint16 kWinDataType = 51; // "3"
constexpr qint16 kWinRange = 52;    // "4"
constexpr qint16 kWinDisabled = 53; // "5"

// SerialAddress travels as one byte, 128 + address: 0..127.
constexpr int kLastSerialAddress = 127;

// Silence that ends an answer: restarted on every received character.
constexpr int kAnswerSilenceMs = 500;
// An answer that has not ended this long after its request, or after this many received characters, was
// no answer: the longest real answer is about 260 characters (0.27 s at 9600 baud), so only a line that
// never falls silent (a chattering adapter, a controller printing in a reset loop) reaches either bound.
// The attempt counts as silence; ReadWindow's four attempts then end within about 8 s.
constexpr int kAnswerLimitMs = 2000;
constexpr int kAnswerMaxChars = 600;

QByteArray FrameChecksum(const QByteArray& text);
QByteArray BuildReadFrame(const Public& pub, int window);
QByteArray BuildWriteFrame(const Public& pub, int window, const QByteArray& data);

// Waits for and decodes one answer on an open line (one character per read). Call it right after the
// request: its bounds count from the call.
qint16 ReceiveAnswer(Line& line, const Public& pub, QByteArray& data);

qint16 ReadWindow(Line& line, Public& pub, Operator& op, int window, QByteArray& data, bool silent);
qint16 WriteWindow(Line& line, Public& pub, Operator& op, int window, const QByteArray& data, bool silent);

} // namespace kor
