#include "monitor_mode_entry.h"

#include "link/bootloader_dialogue.h"
#include "link/window_protocol.h"
#include "platform/serial_line.h"

namespace kor {

namespace {
const QByteArray kMonitorBannerStart = "QE";
} // namespace

void MonitorModeEntry::leaveBootloader() {
    BootloaderDialogue(line_).startApplication();
}

void MonitorModeEntry::requestMonitor() {
    line_.write("\rU");
}

bool MonitorModeEntry::askMonitor() {
    // An application that has just started may miss the first request.
    requestMonitor();
    if (!line_.waitForBytes(kMonitorBannerFirstChars, kMonitorEntryWaitMs, WaitMode::Yield)) {
        line_.discardInput();
        requestMonitor();
        line_.waitForBytes(kMonitorBannerFirstChars, kMonitorEntryWaitMs, WaitMode::Yield);
    }
    // A monitor that does not answer yet is enabled through window 500.
    if (!line_.read().startsWith(kMonitorBannerStart))
        WriteWindow(line_, pub_, op_, kWindowMonitorEnable, QByteArrayLiteral("1"), true);

    // The request that counts.
    line_.discardInput();
    requestMonitor();
    line_.waitForBytes(kMonitorBannerChars, kMonitorEntryWaitMs, WaitMode::Yield);
    return line_.read().startsWith(kMonitorBannerStart);
}

} // namespace kor
