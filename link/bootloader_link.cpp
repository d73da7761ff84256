#include "bootloader_link.h"

#include "platform/clock.h"
#include "platform/serial_line.h"

namespace kor {

QByteArray WaitForPrompt(Line& line) {
    const double started = Clock::seconds();
    const double total = kPromptWaitMs / 1000.0;
    // Shown while it lasts (a silent bootloader makes it last its whole 3 s), and cleared when it ends.
    const bool told = Clock::hasWaitListener();
    auto done = [&](QByteArray text) {
        if (told) Clock::tellWait(QString(), 0, total);
        return text;
    };
    QByteArray text;
    for (;;) {
        const int leftMs = kPromptWaitMs - int((Clock::seconds() - started) * 1000.0);
        if (leftMs <= 0) return done(QByteArray());
        while (line.bytesWaiting() > 0)
            text += line.read();
        // The bootloader's prompts end with " :" (menus) or "? " (questions).
        if (text.contains(" :") || text.contains("? ")) return done(text);
        if (told) Clock::tellWait(kWaitBootloaderPrompt, leftMs / 1000.0, total);
        line.waitForBytes(1, told ? qMin(leftMs, Clock::kWaitTellMs) : leftMs, WaitMode::Yield);
    }
}

} // namespace kor
