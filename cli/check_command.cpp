// kor-cli check: the connection check of the connection window, without its closing pause.

#include "cli_command.h"
#include "cli_session.h"
#include "core/text_helpers.h"
#include "link/connection_check.h"
#include "platform/port_map.h"
#include "platform/serial_ports.h"

namespace kor::cli {

namespace {

// The countdown is reported every this many wake-up sequences (about once a second).
constexpr int kCountdownReportEvery = 50;

class StderrView : public ConnectionCheckView {
public:
    explicit StderrView(QTextStream& err) : err_(err) {}
    void stage(const QString& what) override { err_ << "check: " << what << Qt::endl; }
    void powerOnCaption(const QString& caption) override { err_ << "check: " << caption << Qt::endl; }
    void powerOnCountdown(int count, int maximum) override {
        if (count == maximum || count % kCountdownReportEvery == 0 || count == 1)
            err_ << "check: countdown " << count << Qt::endl;
    }

private:
    QTextStream& err_;
};

int runCheck(CliSession& session, const QStringList&) {
    StderrView view(session.err());
    ConnectionCheck check(session.context(), &view);
    const ConnectionCheck::Outcome outcome = check.run();
    // The port failed: nothing was read, and nothing is printed as if it had been (the message says why).
    if (check.portFailed()) return kExitPort;
    // Nothing answered: no value was read either.
    if (check.lineSilent()) return kExitFailed;
    const Public& pub = session.pub();
    session.out() << "address: " << pub.SerialAddress << "\n";
    session.out() << "bootloader: ";
    // The name as the banner had it, high codes included; a control character (a NUL, an escape that
    // would drive the terminal) is written as \xNN.
    session.writeOut(PrintableText(QString::fromLatin1(check.bootloaderName())).toLatin1());
    session.out() << "\n"
                  << "line: " << pub.PortSettings << "\n"
                  << "eeprom: " << (pub.BootOffersEeprom ? "yes" : "no") << "\n";
    const QString& device = session.options().device;
    session.out() << "adapter: "
                  << describeAdapter(
                         device.isEmpty()
                             ? PortMap(session.settings()).deviceFor(session.context().portNumber())
                             : device)
                  << Qt::endl;
    return outcome == ConnectionCheck::Outcome::Pass ? kExitOk : kExitFailed;
}

} // namespace

extern const CliCommand kCheckCommand = {
    QStringLiteral("check"),
    QStringLiteral("check"),
    QStringLiteral(
        "The connection check of the connection window: reads the RS-485 address (window 503), puts the\n"
        "service windows in place, wakes and identifies the bootloader and raises it to 38400 baud\n"
        "when offered (a switched-off controller is waited for: switch it on during the countdown).\n"
        "Prints address, bootloader (the name shown, empty when none), line (the line settings the\n"
        "bootloader link ended at), eeprom (yes|no) and adapter (the USB adapter of the port: "
        "vendor:product\n"
        "and serial number, 0403:6001 A10K3XYZ; empty for a pseudo-terminal), one per line; progress on\n"
        "standard error.\n"
        "Exit 0 when a NEW bootloader answered, 1 otherwise, 2 when the port failed (then nothing is\n"
        "printed but the message on standard error)."),
    0,
    0,
    runCheck,
};

} // namespace kor::cli
