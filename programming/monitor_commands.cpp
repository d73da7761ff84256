#include "monitor_commands.h"

#include "platform/clock.h"
#include "platform/serial_line.h"

namespace kor {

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

bool MonitorCommands::inviacom(const QByteArray& command) {
    line_.setInputLength(0);
    line_.write(command + "\r");
    const bool answered = line_.waitForBytes(1, answerMs_, WaitMode::Yield);
    line_.read();
    return answered;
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
        const double start = Clock::seconds();
        while (true) {
            answer = withoutLeadingLineEnds(answer + line_.read());
            if (answer.size() >= 2) break;
            const int leftMs = answerMs_ - int((Clock::seconds() - start) * 1000.0);
            if (leftMs <= 0 || !line_.waitForBytes(line_.bytesWaiting() + 1, leftMs, WaitMode::Yield)) {
                line_.read();
                return std::nullopt;
            }
        }
        sum = sum * 256 + leadingHex(answer);
    }
    return QString::number(sum);
}

} // namespace kor
