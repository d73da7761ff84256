// The clock of the fuzz builds: the engine's waits move virtual time instead of spending real time, so that
// a connection check with its seconds of pauses runs in microseconds. Linked into every fuzz target in
// place of platform/clock.cpp (the static library's member is then never pulled in).

#include "fuzz_support.h"
#include "platform/clock.h"

namespace kor {

namespace {
double now = 0;
}

double Clock::seconds() {
    return now;
}

void Clock::waitYielding(int ms) {
    fuzz::advanceMs(ms);
}

void Clock::waitBlocking(int ms) {
    fuzz::advanceMs(ms);
}

void Clock::yieldOnce() {
    // A turn of the event loop takes a little time, so that loops that count on it end.
    now += 1e-6;
}

void fuzz::advanceMs(int ms) {
    if (ms > 0) now += ms / 1000.0;
}

} // namespace kor
