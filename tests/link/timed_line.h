#pragma once
// A scripted line whose bytes can also arrive one by one over time, as a slow controller sends them.
// Records the kind of every wait so that a test can tell a blocking wait from a yielding one.

#include "platform/clock.h"
#include "tests/support/scripted_line.h"

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

namespace kor::test {

class TimedLine : public ScriptedLine {
public:
    // The bytes arrive one at a time, `intervalMs` apart, the first `intervalMs` from now.
    void drip(const QByteArray& bytes, int intervalMs) {
        double at = Clock::seconds();
        for (const char c : bytes) {
            at += intervalMs / 1000.0;
            due_.emplace_back(at, c);
        }
    }

    int bytesWaiting() override {
        release();
        return ScriptedLine::bytesWaiting();
    }

    bool waitForBytes(int count, int timeoutMs, WaitMode mode) override {
        waitModes.push_back(mode);
        if (!isOpen()) return ScriptedLine::waitForBytes(count, timeoutMs, mode);
        const double deadline = Clock::seconds() + timeoutMs / 1000.0;
        for (;;) {
            if (bytesWaiting() >= count) return true;
            const double now = Clock::seconds();
            if (now >= deadline) return false;
            const double next = due_.empty() ? deadline : std::min(deadline, due_.front().first);
            passTime(std::max(0.2, (next - now) * 1000.0));
        }
    }

    std::vector<WaitMode> waitModes;

private:
    void release() {
        QByteArray arrived;
        const double now = Clock::seconds();
        while (!due_.empty() && due_.front().first <= now) {
            arrived += due_.front().second;
            due_.pop_front();
        }
        if (!arrived.isEmpty()) feed(arrived);
    }

    std::deque<std::pair<double, char>> due_;
};

} // namespace kor::test
