#pragma once
// Time as the controller dialogue measures it: a monotonic clock in seconds, and waits that either yield to
// the event loop (timers and repaints go on) or block (the window does not respond). Neither spins.
//
// Tests may put a source of their own in place of the real clock, so that a prescribed wait is seen from
// below and above without spending it: while a source is installed every reading and every wait goes to it.

#include <QString>
#include <functional>

namespace kor {

class Clock {
public:
    // Seconds since the program started; monotonic, microsecond resolution.
    static double seconds();
    static void waitYielding(int ms);
    static void waitBlocking(int ms);
    // Seconds this process has spent in waitYielding and waitBlocking on the real clock (the waits the
    // controller prescribes), every thread together: a benchmark's figure.
    static double waitedSeconds();
    // One turn of the event loop (repaints, timer ticks).
    static void yieldOnce();

    // A wait of the controller's (the pause after an erase, the bootloader's prompt after the last
    // record) is told to whoever shows the run, so that the operator sees what the tool waits for and for
    // how much longer rather than a bar that stands still: the listener gets the wait's name, the seconds
    // left and its whole length as it counts down, and an empty name when it is over. One listener per
    // thread (each Station row runs the engine in a thread of its own); an empty function removes it.
    using WaitListener = std::function<void(const QString& what, double secondsLeft, double secondsTotal)>;
    static void setWaitListener(WaitListener listener);
    static void tellWait(const QString& what, double secondsLeft, double secondsTotal);
    static bool hasWaitListener();
    // This thread's listener for the life of the object.
    class WaitListenerScope {
    public:
        explicit WaitListenerScope(WaitListener listener) { setWaitListener(std::move(listener)); }
        ~WaitListenerScope() { setWaitListener({}); }
        WaitListenerScope(const WaitListenerScope&) = delete;
        WaitListenerScope& operator=(const WaitListenerScope&) = delete;
    };
    // A named wait of `ms`, told to this thread's listener about every quarter of a second.
    static void waitNamed(const QString& what, int ms, bool yielding);
    // The steps a named wait is told in.
    static constexpr int kWaitTellMs = 250;

    class Source {
    public:
        virtual ~Source() = default;
        virtual double seconds() = 0;
        // A wait of the program's own (not a wait of the line for its bytes).
        virtual void wait(int ms, bool yielding) = 0;
    };
    // nullptr puts the real clock back.
    static void setSource(Source* source);
    static Source* source();
};

} // namespace kor
