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

// A read's answer whose checksum does not match is taken only when a second answer to the same request
// is equal to it and nothing followed either within this many character times (a controller that sums
// differently still reads; a corrupted answer is never taken alone). The same gap tells an ETX (a CR in
// the Halvik framing) inside the data from the end of the frame when the checksum behind it does not
// match.
constexpr int kAnswerEndCharTimes = 5;

// One answer as it came: its decoded result and what ReadWindow checks it by.
struct AnswerFrame {
    qint16 code = -1;  // as ReceiveAnswer returns it
    QByteArray data;   // code 0: the data text, trimmed of blanks
    QByteArray header; // code 0: the body's first five characters (address, window, read/write)
    QByteArray frame;  // everything from the start character to the frame's end, as received
    bool checksumOk = false;
    bool followed = false; // characters arrived within kAnswerEndCharTimes after a mismatching checksum
};

QByteArray FrameChecksum(const QByteArray& text);
QByteArray BuildReadFrame(const Public& pub, int window);
QByteArray BuildWriteFrame(const Public& pub, int window, const QByteArray& data);

// Waits for and decodes one answer on an open line (one character per read). Call it right after the
// request: its bounds count from the call.
qint16 ReceiveAnswer(Line& line, const Public& pub, QByteArray& data);
// The same, keeping what ReadWindow checks an answer by.
AnswerFrame ReceiveAnswerFrame(Line& line, const Public& pub);

// ReadWindow takes a data answer only when its header names the window and the address asked for and
// its checksum matches (see kAnswerEndCharTimes for the exception). Any other answer is unusable: the
// request goes out once more in the same framing, outside the count of attempts that switches framings.
// Write requests are never repeated for this.

qint16 ReadWindow(Line& line, Public& pub, Operator& op, int window, QByteArray& data, bool silent);
qint16 WriteWindow(Line& line, Public& pub, Operator& op, int window, const QByteArray& data, bool silent);

} // namespace kor
