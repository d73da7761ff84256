#include "hv_module_link.h"

#include "run_view.h"

#include "core/context.h"
#include "core/keys.h"
#include "link/bootloader_dialogue.h"
#include "link/connection_check.h"
#include "link/window_protocol.h"
#include "platform/clock.h"
#include "platform/operator.h"
#include "platform/serial_line.h"

namespace kor {

HvModuleLink::HvModuleLink(const Context& ctx, Line& line, RunView& view, OpenLine openLine)
    : ctx_(ctx), line_(line), view_(view), openLine_(std::move(openLine)) {}

bool HvModuleLink::connect() {
    BootloaderDialogue boot(line_);
    // 1. The controller's application now runs; the box is reached anew.
    if (line_.isOpen()) line_.close();
    view_.hvLinkChanged(HvLink::Connecting);
    // 2.
    Clock::waitYielding(kHvModuleStartMs);
    // 3.
    openLine_(Handshaking::XonXoff, kLine9600);
    view_.hvPortOpened(line_.settings());
    // 4.
    Clock::waitYielding(kHvAfterOpenMs);
    view_.hvAnimationStarted();
    // 5. The boot code through the splitter box; the banner alone tells whether it worked.
    WriteWindow(line_, ctx_.pub, ctx_.op, kWindowBootCode,
                Keys::fromSettings(ctx_.settings).HvBootCode.toLatin1(), true);
    // 6.
    Clock::waitYielding(kHvBannerPauseMs);
    line_.setInputLength(0);
    boot.requestPrompt();
    Clock::waitYielding(kHvBannerPauseMs);
    const QByteArray banner = line_.read();

    // The module did not come into its bootloader, or did not answer at the speed it offered.
    auto failed = [&] {
        ctx_.op.show(QStringLiteral("HV Module Error") + QStringLiteral("\r\n") +
                         QStringLiteral("Impossible to enter in Boot mode"),
                     Icon::Critical);
        if (line_.isOpen()) line_.close();
        return false;
    };
    // 7.
    if (!BootloaderDialogue::hasName(banner)) return failed();
    // 8. Speed change: "2" when the module offers 38400 baud; otherwise nothing is chosen and the module
    // stays at 9600 baud.
    const QByteArray offer = boot.askSpeeds();
    Clock::waitYielding(kHvAfterSpeedOfferMs);
    const bool speedChanged = BootloaderDialogue::offers38400(offer);
    if (speedChanged) {
        boot.choose38400();
        line_.close();
        openLine_(Handshaking::XonXoff, kLine38400);
        view_.hvPortOpened(line_.settings());
        Clock::waitYielding(kHvAfterSpeedChangeMs);
    }
    // 9. After the speed change the prompt is the only sign that the module took it: without one, no
    // record could reach it.
    const QByteArray prompt = boot.askPrompt();
    if (speedChanged && prompt.isEmpty()) return failed();
    return true;
}

} // namespace kor
