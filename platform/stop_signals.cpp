#include "stop_signals.h"

#include <csignal>

#if defined(Q_OS_UNIX) || defined(__unix__)
#include <fcntl.h>
#include <unistd.h>
#define KOR_STOP_SIGNALS_UNIX 1
#endif

namespace kor {

namespace {

// A handler may touch only lock-free atomics and write(2): these are the process's own, by necessity.
std::atomic<int> gReceived{0};
int gPipe[2] = {-1, -1};

#if defined(KOR_STOP_SIGNALS_UNIX)
void onSignal(int signal) {
    int expected = 0;
    if (!gReceived.compare_exchange_strong(expected, signal)) {
        // The second signal: the person wants out now.
        ::_exit(StopSignals::exitStatus(signal));
    }
    if (gPipe[1] >= 0) {
        const char byte = char(signal);
        [[maybe_unused]] const auto written = ::write(gPipe[1], &byte, 1);
    }
}
#endif

} // namespace

void StopSignals::install() {
#if defined(KOR_STOP_SIGNALS_UNIX)
    static bool installed = false;
    if (installed) return;
    installed = true;
    if (::pipe(gPipe) == 0) {
        for (int fd : gPipe) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Waits on the line go on after the handler: the stop is looked at between exchanges.
    action.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(s, &action, nullptr);
#else
    std::signal(SIGINT, [](int s) { gReceived = s; });
    std::signal(SIGTERM, [](int s) { gReceived = s; });
#endif
}

const std::atomic<int>& StopSignals::received() {
    return gReceived;
}

int StopSignals::notifyFd() {
    return gPipe[0];
}

void StopSignals::request(int signal) {
    gReceived = signal;
}

void StopSignals::reset() {
    gReceived = 0;
}

} // namespace kor
