#pragma once
// The way into the running application's monitor mode, where the parameters go when the bootloader lacks
// the EEPROM commands: the bootloader is left ("z"), and on the application's line (9600 baud, no
// handshaking, opened by the caller) CR + "U" asks for the monitor, whose banner begins with "QE". An
// application that does not answer yet is given the monitor through window 500.
//
// The banner is a fixed text longer than the characters the entry waits for ("QE MONITOR 1.0" CR LF, or
// a longer version text): each answer is read to its end (its last line end followed by a short silence,
// or a longer silence, within a bound) before anything else is sent or the port is closed, so that its
// tail is never taken for the answer to the next command.

#include <QByteArray>

namespace kor {

class Line;
class Operator;
struct Public;

// Each request CR + "U" is given this long for its answer.
constexpr int kMonitorEntryWaitMs = 1000;
// The monitor's banner is at least this long; the first requests wait for 12 characters, the last for 13.
constexpr int kMonitorBannerFirstChars = 12;
constexpr int kMonitorBannerChars = 13;
// After those characters the rest of the banner is read: it has ended when a line end is followed by this
// much silence (about 20 characters at 9600 baud), or when nothing at all comes for kMonitorBannerQuietMs;
// the whole tail is given at most kMonitorBannerTailMs.
constexpr int kMonitorBannerEndQuietMs = 20;
constexpr int kMonitorBannerQuietMs = 200;
constexpr int kMonitorBannerTailMs = 1000;
// The running application's window that enables the monitor.
constexpr int kWindowMonitorEnable = 500;

class MonitorModeEntry {
public:
    MonitorModeEntry(Line& line, Public& pub, Operator& op) : line_(line), pub_(pub), op_(op) {}

    // In the bootloader: start the application ("z").
    void leaveBootloader();
    // On the application's line: true when the monitor answered the last request with its banner. Every
    // answer has been read to its end when this returns.
    bool askMonitor();
    // The last answer to CR + "U", whole.
    QByteArray lastAnswer() const { return answer_; }

private:
    void requestMonitor();
    // Waits up to kMonitorEntryWaitMs for `chars` characters; false when fewer came.
    bool awaitAnswer(int chars);
    // Reads the rest of the answer that has begun.
    void readToEnd();

    Line& line_;
    Public& pub_;
    Operator& op_;
    QByteArray answer_;
};

} // namespace kor
