#pragma once
// Time as the controller dialogue measures it: a monotonic clock in seconds, and waits that either yield to
// the event loop (timers and repaints go on) or block (the window does not respond). Neither spins.
//
// Tests may put a source of their own in place of the real clock, so that a prescribed wait is seen from
// below and above without spending it: while a source is installed every reading and every wait goes to it.

namespace kor {

class Clock {
public:
    // Seconds since the program started; monotonic, microsecond resolution.
    static double seconds();
    static void waitYielding(int ms);
    static void waitBlocking(int ms);
    // One turn of the event loop (repaints, timer ticks).
    static void yieldOnce();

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
