#pragma once
// The line to the HV module behind the splitter box. After the controller's application start the box is
// reached anew: the port is reopened at 9600 baud, the boot code written to window 999 hands the line to
// the module's bootloader, whose banner must answer a CR; the module's offer of 38400 baud is taken, and a
// prompt at the new speed shows that it took the change. Nothing else confirms the connection.

#include <QString>
#include <functional>

namespace kor {

class Line;
class RunView;
enum class Handshaking;
struct Context;

// After the controller's application start the splitter box needs this long before the module can be
// reached through it.
constexpr int kHvModuleStartMs = 9000;
// Pauses after the port is opened, around the CR that asks for the banner, and after the speed offer and
// the speed change, as the module's bootloader needs them.
constexpr int kHvAfterOpenMs = 2000;
constexpr int kHvBannerPauseMs = 1000;
constexpr int kHvAfterSpeedOfferMs = 2000;
constexpr int kHvAfterSpeedChangeMs = 2000;
// The running application's window that takes the boot codes.
constexpr int kWindowBootCode = 999;

inline const QString kConnectingHvModule = QStringLiteral("Connecting HV Module...");
inline const QString kHvModuleConnected = QStringLiteral("HV Module Connected....");
inline const QString kHvModuleConnectionError = QStringLiteral("HV Module Connection Error");
inline const QString kApplicationRunningBox = QStringLiteral("APPLICATION RUNNING....");

class HvModuleLink {
public:
    // Opens the port with the key Port in these settings (the run's own opening, whose failures it
    // reports).
    using OpenLine = std::function<void(Handshaking, const QString&)>;

    HvModuleLink(const Context& ctx, Line& line, RunView& view, OpenLine openLine);

    // From the controller's running application to the module's bootloader prompt. False when the module
    // did not come into its bootloader or did not answer at the speed it offered: the operator has been
    // told, and the port is closed. Throws PortError when the line fails.
    bool connect();
    // The last connect() failed before the boot code: the controller's application did not answer the
    // read of window 999 (it did not start after "z").
    bool applicationSilent() const { return applicationSilent_; }

private:
    const Context& ctx_;
    Line& line_;
    RunView& view_;
    OpenLine openLine_;
    bool applicationSilent_ = false;
};

} // namespace kor
