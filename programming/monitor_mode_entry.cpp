#include "monitor_mode_entry.h"

#include "monitor_commands.h"

#include "link/bootloader_dialogue.h"
#include "link/window_protocol.h"
#include "platform/clock.h"
#include "platform/serial_line.h"

namespace kor {

namespace {
const QByteArray kMonitorBannerStart = "QE";
} // namespace

void MonitorModeEntry::leaveBootloader() {
    BootloaderDialogue(line_).startApplication();
}

void MonitorModeEntry::requestMonitor() {
    line_.setInputLength(0);
    line_.write("\rU");
    answer_.clear();
}

bool MonitorModeEntry::awaitAnswer(int chars) {
    return readMonitorAnswer(
        line_, answer_, [chars](const QByteArray& a) { return a.size() >= chars; }, kMonitorEntryWaitMs);
}

void MonitorModeEntry::readToEnd() {
    if (answer_.isEmpty()) return;
    // A line end with silence after it ends the banner; so does a longer silence anywhere.
    const double start = Clock::seconds();
    while (Clock::seconds() - start < kMonitorBannerTailMs / 1000.0) {
        const bool atLineEnd = answer_.endsWith('\n') || answer_.endsWith('\r');
        QByteArray more;
        readMonitorAnswer(
            line_, more, [](const QByteArray& m) { return !m.isEmpty(); },
            atLineEnd ? kMonitorBannerEndQuietMs : kMonitorBannerQuietMs);
        if (more.isEmpty()) return;
        answer_ += more;
    }
}

bool MonitorModeEntry::askMonitor() {
    // An application that has just started may miss the first request.
    requestMonitor();
    if (!awaitAnswer(kMonitorBannerFirstChars)) {
        line_.discardInput();
        requestMonitor();
        awaitAnswer(kMonitorBannerFirstChars);
    }
    readToEnd();
    // A monitor that does not answer yet is enabled through window 500.
    if (!answer_.startsWith(kMonitorBannerStart))
        WriteWindow(line_, pub_, op_, kWindowMonitorEnable, QByteArrayLiteral("1"), true);

    // The request that counts.
    line_.discardInput();
    requestMonitor();
    awaitAnswer(kMonitorBannerChars);
    readToEnd();
    return answer_.startsWith(kMonitorBannerStart);
}

} // namespace kor
