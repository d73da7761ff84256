#include "monitor_commands.h"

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
    const bool answered = line_.waitForBytes(1, kMonitorAnswerMs, WaitMode::Yield);
    line_.read();
    return answered;
}

std::optional<QString> MonitorCommands::leggi(int length, int address) {
    line_.setInputLength(0);
    quint64 sum = 0;
    for (int i = 0; i < length; ++i) {
        line_.write(readCommand(address + i));
        if (!line_.waitForBytes(2, kMonitorAnswerMs, WaitMode::Yield)) {
            line_.read();
            return std::nullopt;
        }
        sum = sum * 256 + leadingHex(line_.read());
    }
    return QString::number(sum);
}

} // namespace kor
