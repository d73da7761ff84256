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
    // The module did not come into its bootloader, or did not answer at the speed it offered.
    auto failed = [&](const QString& why) {
        QString text = QStringLiteral("HV Module Error") + QStringLiteral("\r\n") +
                       QStringLiteral("Impossible to enter in Boot mode");
        if (!why.isEmpty()) text += QStringLiteral("\r\n") + why;
        ctx_.op.show(text, Icon::Critical);
        if (line_.isOpen()) line_.close();
        return false;
    };
    // The handover is made by the controller's running application: it must answer a window read, as
    // in the connection check, before the boot code goes out. A controller that stayed in its bootloader
    // after "z" (an invalid application) would otherwise answer the HV module's banner test with its
    // own banner and get the HV module's erase and listing.
    {
        QByteArray data;
        applicationSilent_ = ReadWindow(line_, ctx_.pub, ctx_.op, kWindowBootCode, data, true) != kWinData;
        if (applicationSilent_)
            return failed(QStringLiteral("The controller's application did not answer (window %1): it may "
                                         "have stayed in its bootloader. Nothing was sent to the HV module.")
                              .arg(kWindowBootCode));
    }
    // 5. The boot code through the splitter box; the banner alone tells whether it worked.
    WriteWindow(line_, ctx_.pub, ctx_.op, kWindowBootCode,
                Keys::fromSettings(ctx_.settings).HvBootCode.toLatin1(), true);
    // 6.
    Clock::waitYielding(kHvBannerPauseMs);
    line_.setInputLength(0);
    boot.requestPrompt();
    Clock::waitYielding(kHvBannerPauseMs);
    const QByteArray banner = line_.read();

    // 7.
    if (!BootloaderDialogue::hasName(banner)) return failed(QString());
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
    if (speedChanged && prompt.isEmpty()) return failed(QString());
    return true;
}

} // namespace kor
