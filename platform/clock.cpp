/*
 * Clock readings and plain waits. While a test Source is installed through setSource, every
 * reading and wait goes to it; otherwise seconds reads a monotonic QElapsedTimer. A yielding wait
 * runs a nested event loop until a precise single-shot timer quits it, and a blocking wait sleeps
 * the thread; both add their length to one atomic total that all threads share.
 */
#include "clock.h"

#include <atomic>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace kor {

namespace {
Clock::Source* g_source = nullptr;
} // namespace

void Clock::setSource(Source* source) {
    g_source = source;
}

Clock::Source* Clock::source() {
    return g_source;
}

double Clock::seconds() {
    if (g_source) return g_source->seconds();
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(timer.nsecsElapsed()) / 1e9;
}

namespace {

// Milliseconds this process spent in the controller's waits, every thread together.
std::atomic<qint64> g_waitedMs{0};

} // namespace

double Clock::waitedSeconds() {
    return g_waitedMs.load() / 1000.0;
}

void Clock::waitYielding(int ms) {
    if (g_source) {
        g_source->wait(ms, true);
        return;
    }
    // Only positive real waits count toward waitedSeconds; a zero or negative yielding wait still
    // gives the event loop one turn.
    if (ms > 0) g_waitedMs += ms;
    if (ms <= 0) {
        yieldOnce();
        return;
    }
    QEventLoop loop;
    // The timer is parented to the loop, so it cannot outlive it.
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void Clock::waitBlocking(int ms) {
    if (g_source) {
        g_source->wait(ms, false);
        return;
    }
    if (ms <= 0) return;
    g_waitedMs += ms;
    QThread::msleep(ulong(ms));
}

void Clock::yieldOnce() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace kor
