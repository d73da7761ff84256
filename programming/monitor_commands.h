#pragma once
// The exchanges with the running application's monitor mode that the parameter verification uses: the
// parameter-structure CRC query, a command answered by anything (inviacom) and the read of consecutive
// memory bytes (leggi). The monitor answers each command within a few milliseconds; a controller that
// says nothing within kMonitorAnswerMs has left monitor mode or lost the line, and the caller is told
// instead of waiting for ever.
//
// On a real line an answer arrives a character at a time, and what the port's driver holds may already
// be more than the event loop has seen: every answer is read until its end (its terminator, or the
// characters it must have) within its bound, counting what already waits. Input is discarded only before
// a command goes out, never between a command and its answer.

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace kor {

class Line;

constexpr int kMonitorAnswerMs = 2000;

// Reads from `line` into `answer` until `complete(answer)` holds or `boundMs` has passed since the call,
// taking what already waits first and yielding while it waits. With `quietMs` > 0 a silence that long
// after the last character also ends the read. True when `complete` held.
bool readMonitorAnswer(Line& line, QByteArray& answer, const std::function<bool(const QByteArray&)>& complete,
                       int boundMs, int quietMs = 0);

// A monitor answer ends at its first line end (a CR, with the LF behind it), once it is complete by what
// it answers (MonitorCommands::readAnswer) or, when neither tells, once the line has been quiet this many
// character times after its last character.
constexpr int kMonitorAnswerQuietCharTimes = 3;

// The quiet gap of kMonitorAnswerQuietCharTimes at `baud` (10 bits a character), in whole milliseconds.
int monitorQuietGapMs(qint32 baud);

class MonitorCommands {
public:
    // `answerMs`: how long a command waits for its answer (kMonitorAnswerMs; tests shorten it).
    explicit MonitorCommands(Line& line, int answerMs = kMonitorAnswerMs)
        : line_(line), answerMs_(answerMs) {}

    // "C" + the upper-case text + CR, after what waited is discarded; the answer up to and including its
    // first CR, or what came within `boundMs` when no CR came. The controller confirms the CRC with a CR
    // alone.
    QByteArray crcQuery(const QString& crcParText, int boundMs);

    // Sends `command` + CR and reads the answer to its end (see readAnswer), at least one character;
    // the answer is dropped. False when nothing arrived within kMonitorAnswerMs.
    bool inviacom(const QByteArray& command);

    // Reads `length` bytes from `address` upwards with "R" + address (upper-case hexadecimal, at least
    // four digits) + CR per byte. Input still waiting from an earlier answer is discarded before each
    // "R"; each answer (at least two characters) is read to its end, and taken as a hexadecimal number
    // up to its first non-hexadecimal character. The result is the decimal text of the bytes with the
    // one at the lowest address most significant. Nothing when an answer did not come within
    // kMonitorAnswerMs.
    std::optional<QString> leggi(int length, int address);

    // What an answer answers: a write (inviacom: anything, at least one character) or a byte's read
    // (leggi: hexadecimal digits, at least two characters).
    enum class AnswerKind { Write, Read };

    // One answer read to its end: line ends ahead of its first character (the late line end of an
    // earlier answer) are skipped; it ends at its first CR (the LF behind it taken when it came with it).
    // A write's answer is complete at its first character, a read's at the first character other than a
    // hexadecimal digit behind its digits: a line end that has come with it is taken, nothing more is
    // waited for (a later one is skipped ahead of the next answer). A read's answer of digits alone ends
    // after the quiet gap (monitorQuietGapMs). Nothing when it did not reach its end within the answer
    // bound.
    std::optional<QByteArray> readAnswer(AnswerKind kind);

    // "3F\r\n" -> 0x3F; stops at the first character that is not a hexadecimal digit; "" -> 0.
    static quint64 leadingHex(const QByteArray& text);
    // "R" + hexadecimal address, at least four digits, + CR.
    static QByteArray readCommand(int address);
    // "C" + the upper-case text + CR.
    static QByteArray crcCommand(const QString& crcParText);

private:
    Line& line_;
    int answerMs_;
};

} // namespace kor
