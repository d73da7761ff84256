#pragma once
// A clock the test drives: time stands still until the program waits, and every wait moves it on at once
// by its length. So a test sees a prescribed wait from below and above without spending wall time, and a
// wait that is missing or too long shows as a wrong time on the lines' records.
//
// Installed for the life of the object (one at a time). The scripted lines move it on when they wait for
// bytes that do not come, instead of sleeping.

#include "platform/clock.h"

#include <vector>

namespace kor::test {

class TestClock : public Clock::Source {
public:
    struct Wait {
        double at; // seconds when the wait began
        int ms;
        bool yielding;
    };

    TestClock() { Clock::setSource(this); }
    ~TestClock() override { Clock::setSource(nullptr); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    // The installed test clock, if any.
    static TestClock* current() { return dynamic_cast<TestClock*>(Clock::source()); }

    double seconds() override { return now_; }
    void wait(int ms, bool yielding) override {
        waits.push_back({now_, ms, yielding});
        if (ms > 0) now_ += ms / 1000.0;
    }
    // Time that passes on the line (bytes that do not come, bytes that take their time).
    void advance(double seconds) { now_ += seconds; }

    // The program's own waits, in order.
    std::vector<Wait> waits;

private:
    double now_ = 1000.0;
};

} // namespace kor::test
