#pragma once
// Time as the controller dialogue measures it: a monotonic clock in seconds, and waits that either yield to
// the event loop (timers and repaints go on) or block (the window does not respond). Neither spins.

namespace kor {

class Clock {
public:
    // Seconds since the program started; monotonic, microsecond resolution.
    static double seconds();
    static void waitYielding(int ms);
    static void waitBlocking(int ms);
    // One turn of the event loop (repaints, timer ticks).
    static void yieldOnce();
};

} // namespace kor
