#pragma once
// A scripted line whose answers can arrive in pieces, as they do on a real UART:
//  - afterRead(piece): the piece arrives right after the tool has next read what was waiting (the line
//    end of an answer whose digits the tool has already taken);
//  - afterPause(piece): the piece arrives only when the tool waits longer than a reply gap (a second
//    reply after a pause, such as the "*" that follows the echo of "x"). A shorter wait ends without it,
//    at once.
// Pieces are kept in order per kind.

#include "programming/flash_routines.h"
#include "tests/support/scripted_line.h"

#include <deque>

namespace kor::test {

class PacedLine : public ScriptedLine {
public:
    void afterRead(const QByteArray& piece) { afterRead_.push_back(piece); }
    void afterPause(const QByteArray& piece) { afterPause_.push_back(piece); }

    bool waitForBytes(int count, int timeoutMs, WaitMode mode) override {
        if (bytesWaiting() < count && !afterPause_.empty()) {
            if (timeoutMs <= kReplyGapMs) return false;
            feed(afterPause_.front());
            afterPause_.pop_front();
            return bytesWaiting() >= count;
        }
        return ScriptedLine::waitForBytes(count, timeoutMs, mode);
    }

protected:
    QByteArray readRaw(qint64 maxBytes) override {
        const QByteArray out = ScriptedLine::readRaw(maxBytes);
        if (!out.isEmpty() && !afterRead_.empty()) {
            feed(afterRead_.front());
            afterRead_.pop_front();
        }
        return out;
    }

private:
    std::deque<QByteArray> afterRead_;
    std::deque<QByteArray> afterPause_;
};

} // namespace kor::test
