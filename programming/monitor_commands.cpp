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

int monitorQuietGapMs(qint32 baud) {
    const qint64 bits = qint64(kMonitorAnswerQuietCharTimes) * 10 * 1000;
    const qint64 b = qMax<qint64>(1, baud);
    return int(qMax<qint64>(1, (bits + b - 1) / b));
}

namespace {
bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
} // namespace

std::optional<QByteArray> MonitorCommands::readAnswer(AnswerKind kind) {
    const double start = Clock::seconds();
    const int quietMs = monitorQuietGapMs(line_.baud());
    const int minChars = kind == AnswerKind::Write ? 1 : 2;
    QByteArray answer;
    // What waits behind an answer that is complete: a line end that has come with it is taken (its LF
    // only right behind its CR); one that comes later is skipped ahead of the next answer, or discarded
    // before the next command. Nothing is waited for.
    const auto takeWaitingLineEnd = [this, &answer](QByteArray rest) {
        if (rest.isEmpty()) rest = line_.read();
        if (rest.startsWith('\r')) {
            answer += '\r';
            if (rest.size() > 1 && rest[1] == '\n') answer += '\n';
        }
        return answer;
    };
    while (true) {
        const QByteArray got = line_.read();
        for (qsizetype i = 0; i < got.size(); ++i) {
            const char c = got[i];
            if (answer.isEmpty() && (c == '\r' || c == '\n')) continue;
            if (c == '\r') {
                // The line end ends the answer at once, with its LF when that has come with it.
                answer += c;
                if (i + 1 < got.size() && got[i + 1] == '\n') answer += '\n';
                return answer;
            }
            // A read's answer is its hexadecimal digits up to the first other character: that character
            // ends it.
            if (kind == AnswerKind::Read && !isHexDigit(c) && !answer.isEmpty() &&
                isHexDigit(answer.back())) {
                answer += c;
                return takeWaitingLineEnd(got.mid(i + 1));
            }
            answer += c;
            // A write's answer is complete at its first character.
            if (kind == AnswerKind::Write) return takeWaitingLineEnd(got.mid(i + 1));
        }
        const int leftMs = answerMs_ - int((Clock::seconds() - start) * 1000.0);
        if (answer.size() >= minChars) {
            // An answer without a line end ends with a pause. The pause is a few milliseconds: waited
            // for without serving events.
            if (leftMs <= 0 || !line_.waitForBytes(1, qMin(quietMs, leftMs), WaitMode::Block)) return answer;
            continue;
        }
        if (leftMs <= 0) return std::nullopt;
        // A wait for one more character: the line counts what its driver already holds, so a piece that
        // came in with the last read is found at once instead of being waited for.
        if (!line_.waitForBytes(1, leftMs, WaitMode::Yield)) return std::nullopt;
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
    return readAnswer(AnswerKind::Write).has_value();
}

std::optional<QString> MonitorCommands::leggi(int length, int address) {
    line_.setInputLength(0);
    quint64 sum = 0;
    for (int i = 0; i < length; ++i) {
        // Whatever waits now belongs to an earlier command; a line end of an earlier answer that comes
        // in after the discard is skipped by readAnswer.
        line_.discardInput();
        line_.write(readCommand(address + i));
        const std::optional<QByteArray> answer = readAnswer(AnswerKind::Read);
        if (!answer) return std::nullopt;
        sum = sum * 256 + leadingHex(*answer);
    }
    return QString::number(sum);
}

} // namespace kor
