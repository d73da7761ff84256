#pragma once
// SIGINT, SIGTERM and SIGHUP as a request to stop: a run in progress ends at its next safe point (no
// exchange begins after it) and leaves its record, its pump's state told, its locks and files removed.
// A second such signal ends the process at once. The request is a number a line looks at before every
// write (Line::setStop), so the engine needs no signal code of its own.

#include <atomic>

namespace kor {

class StopSignals {
public:
    // Installs the handlers (once per process). The windows also get `onStop`, called on the thread of the
    // event loop that is running when the signal arrives (through a self-pipe), where they close their
    // windows as their Close does.
    static void install();
    // The signal that asked to stop (SIGINT, SIGTERM, SIGHUP), 0 while none did.
    static const std::atomic<int>& received();
    // The exit status of a process ended by `signal`: 128 + its number (130, 143, 129).
    static int exitStatus(int signal) { return 128 + signal; }
    // The descriptor that becomes readable when a stop is asked (-1 before install()); for a
    // QSocketNotifier of the windows.
    static int notifyFd();
    // For tests: asks to stop as the signal would, and forgets it again.
    static void request(int signal);
    static void reset();
};

} // namespace kor
