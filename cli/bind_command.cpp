// kor-cli bind N PATH: binds COM N to a device and makes it the chosen port.

#include "cli_command.h"
#include "cli_session.h"
#include "platform/port_map.h"
#include "platform/serial_ports.h"
#include "platform/settings_store.h"

#include <QFileInfo>

namespace kor::cli {

namespace {

int runBind(CliSession& session, const QStringList& args) {
    bool ok = false;
    const int port = args.at(0).toInt(&ok);
    if (!ok || port < kFirstPort || port > kLastPort) {
        session.err() << "kor-cli: \"" << args.at(0) << "\" is not a COM number (" << kFirstPort << " to "
                      << kLastPort << ")" << Qt::endl;
        return kExitUsage;
    }
    QString device = args.at(1).trimmed();
    if (device.isEmpty()) {
        session.err() << "kor-cli: bind needs a device path" << Qt::endl;
        return kExitUsage;
    }
    // The tool is started from anywhere: a relative path that names a file here is stored absolute.
    const QFileInfo info(device);
    if (info.isRelative() && info.exists()) device = info.absoluteFilePath();
    if (!QFileInfo::exists(device))
        session.err() << "kor-cli: note: " << device << " does not exist now" << Qt::endl;
    // A tty name changes with the order in which adapters are plugged in; a stable name does not.
    if (const auto entry = findSerialPort(device, listSerialPorts());
        entry && entry->device == device && entry->stableName() != device)
        session.err() << "kor-cli: note: " << device
                      << " may name another adapter after a re-plug; its stable name is "
                      << entry->stableName() << Qt::endl;

    SettingsStore& s = session.settings();
    if (!s.setValue(kAppKORupgrader, kSectionPorts, QStringLiteral("COM%1").arg(port), device) ||
        !s.set(kAppKORupgrader, QStringLiteral("Port"), QString::number(port))) {
        session.err() << "kor-cli: bind: " << s.errorText() << Qt::endl;
        return kExitFailed;
    }
    session.out() << "COM" << port << " = " << device << " (chosen port, " << s.path() << ")" << Qt::endl;
    return kExitOk;
}

} // namespace

extern const CliCommand kBindCommand = {
    QStringLiteral("bind"),
    QStringLiteral("bind N PATH"),
    QStringLiteral(
        "Binds COM N (1..10) to the device PATH (settings section \"Ports\", key \"COM<N>\") and makes N "
        "the\n"
        "chosen port (\"Port\"), as the port configuration dialog would. Used to bind a USB adapter or\n"
        "the pseudo-terminal of kor-sim. PATH may be the tty or a stable name (/dev/serial/by-id/...,\n"
        "/dev/serial/by-path/...), which is stored as it is."),
    2,
    2,
    runBind,
};

} // namespace kor::cli
