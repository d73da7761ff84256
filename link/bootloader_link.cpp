#include "bootloader_link.h"

#include "platform/clock.h"
#include "platform/serial_line.h"

namespace kor {

QByteArray WaitForPrompt(Line& line) {
    const double started = Clock::seconds();
    QByteArray text;
    for (;;) {
        const int leftMs = kPromptWaitMs - int((Clock::seconds() - started) * 1000.0);
        if (leftMs <= 0) return QByteArray();
        while (line.bytesWaiting() > 0)
            text += line.read();
        // The bootloader's prompts end with " :" (menus) or "? " (questions).
        if (text.contains(" :") || text.contains("? ")) return text;
        line.waitForBytes(1, leftMs, WaitMode::Yield);
    }
}

} // namespace kor
