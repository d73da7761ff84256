#pragma once
// The way into the running application's monitor mode, where the parameters go when the bootloader lacks
// the EEPROM commands: the bootloader is left ("z"), and on the application's line (9600 baud, no
// handshaking, opened by the caller) CR + "U" asks for the monitor, whose banner begins with "QE". An
// application that does not answer yet is given the monitor through window 500.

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
// The running application's window that enables the monitor.
constexpr int kWindowMonitorEnable = 500;

class MonitorModeEntry {
public:
    MonitorModeEntry(Line& line, Public& pub, Operator& op) : line_(line), pub_(pub), op_(op) {}

    // In the bootloader: start the application ("z").
    void leaveBootloader();
    // On the application's line: true when the monitor answered the last request with its banner.
    bool askMonitor();

private:
    void requestMonitor();

    Line& line_;
    Public& pub_;
    Operator& op_;
};

} // namespace kor
