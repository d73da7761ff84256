// The named waits of the clock, apart from its readings and plain waits: a build with a clock of its own
// (the fuzz targets' virtual time) links this file with it.

#include "clock.h"

#include <QtGlobal>

namespace kor {

namespace {
thread_local Clock::WaitListener t_waitListener;
} // namespace

void Clock::setWaitListener(WaitListener listener) {
    t_waitListener = std::move(listener);
}

bool Clock::hasWaitListener() {
    return bool(t_waitListener);
}

void Clock::tellWait(const QString& what, double secondsLeft, double secondsTotal) {
    if (t_waitListener) t_waitListener(what, qMax(0.0, secondsLeft), secondsTotal);
}

void Clock::waitNamed(const QString& what, int ms, bool yielding) {
    auto wait = [yielding](int part) { yielding ? waitYielding(part) : waitBlocking(part); };
    if (!t_waitListener) {
        wait(ms);
        return;
    }
    const double total = ms / 1000.0;
    const double started = seconds();
    for (;;) {
        const int leftMs = ms - int((seconds() - started) * 1000.0);
        if (leftMs <= 0) break;
        tellWait(what, leftMs / 1000.0, total);
        wait(qMin(leftMs, kWaitTellMs));
    }
    tellWait(QString(), 0, total);
}

} // namespace kor
