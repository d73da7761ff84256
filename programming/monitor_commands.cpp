#include "monitor_commands.h"

#include "platform/clock.h"
#include "platform/serial_line.h"

namespace kor {

bool readMonitorAnswer(Line& line, QByteArray& answer, const std::function<bool(const QByteArray&)>& complete,
                       int boundMs, int quietMs) {
    const double start = Clock::seconds();
    while (true) {
        answer += line.read();
        if (complete(answer)) return true;
        const int leftMs = boundMs - int((Clock::seconds() - start) * 1000.0);
        if (leftMs <= 0) return false;
        // A wait for one more character: the line counts what its driver already holds, so a piece
        // that came in with the last read is found at once instead of being waited for.
        const bool quietEnds = quietMs > 0 && !answer.isEmpty();
        const int waitMs = quietEnds ? qMin(leftMs, quietMs) : leftMs;
        if (!line.waitForBytes(1, waitMs, WaitMode::Yield)) return complete(answer); // silence or bound
    }
}

quint64 MonitorCommands::leadingHex(const QByteArray& text) {
    quint64 v = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            break;
        v = v * 16 + quint64(d); // a monitor answer has two digits; longer garbage just wraps
    }
    return v;
}

QByteArray MonitorCommands::readCommand(int address) {
    QByteArray hex = QByteArray::number(uint(address), 16).toUpper();
    while (hex.size() < 4)
        hex.prepend('0');
    return "R" + hex + "\r";
}

QByteArray MonitorCommands::crcCommand(const QString& crcParText) {
    return "C" + crcParText.toUpper().toLatin1() + "\r";
}

QByteArray MonitorCommands::crcQuery(const QString& crcParText, int boundMs) {
    line_.setInputLength(0);
    line_.discardInput();
    line_.write(crcCommand(crcParText));
    QByteArray answer;
    readMonitorAnswer(
        line_, answer, [](const QByteArray& a) { return a.contains('\r'); }, boundMs);
    const qsizetype cr = answer.indexOf('\r');
    return cr < 0 ? answer : answer.left(cr + 1);
}

bool MonitorCommands::inviacom(const QByteArray& command) {
    line_.setInputLength(0);
    // The tail of the previous answer is no answer to this command.
    line_.discardInput();
    line_.write(command + "\r");
    QByteArray answer;
    return readMonitorAnswer(
        line_, answer, [](const QByteArray& a) { return !a.isEmpty(); }, answerMs_);
}

QByteArray MonitorCommands::withoutLeadingLineEnds(const QByteArray& text) {
    qsizetype b = 0;
    while (b < text.size() && (text[b] == '\r' || text[b] == '\n'))
        ++b;
    return text.mid(b);
}

std::optional<QString> MonitorCommands::leggi(int length, int address) {
    line_.setInputLength(0);
    quint64 sum = 0;
    for (int i = 0; i < length; ++i) {
        // The line end of the previous answer may still be arriving (a UART delivers an answer in
        // pieces): whatever waits now belongs to an earlier command, and a line end that comes in after
        // the discard is not part of this answer either.
        line_.discardInput();
        line_.write(readCommand(address + i));
        QByteArray answer;
        const bool answered = readMonitorAnswer(
            line_, answer, [](const QByteArray& a) { return withoutLeadingLineEnds(a).size() >= 2; },
            answerMs_);
        if (!answered) return std::nullopt;
        sum = sum * 256 + leadingHex(withoutLeadingLineEnds(answer));
    }
    return QString::number(sum);
}

} // namespace kor
