/*
 * Turns the operator's port number into a device name. A trimmed "COM<n>" entry in the Ports
 * section of the settings store wins; otherwise the platform default applies. describe tells what
 * the system knows of a device, from the list of serial ports present or from the file system.
 */
#include "port_map.h"

#include "settings_store.h"

#include <QFileInfo>

namespace kor {

QString PortMap::platformDefault(int port) {
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(port);
#else
    // Port 1 opens /dev/ttyS0, port 10 /dev/ttyS9.
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
#endif
}

bool PortMap::isBound(int port) const {
    // An entry of spaces only counts as unbound. The number is not range-checked here.
    return !settings_.value(kAppKORupgrader, kSectionPorts, QStringLiteral("COM%1").arg(port))
                .trimmed()
                .isEmpty();
}

QString PortMap::deviceFor(int port) const {
    if (port < kFirstPort || port > kLastPort) return QString();
    const QString bound =
        settings_.value(kAppKORupgrader, kSectionPorts, QStringLiteral("COM%1").arg(port)).trimmed();
    return bound.isEmpty() ? platformDefault(port) : bound;
}

QString PortMap::describe(const QString& device) {
    return describe(device, listSerialPorts());
}

QString PortMap::describe(const QString& device, const QList<SerialPortEntry>& ports) {
    if (const auto entry = findSerialPort(device, ports)) {
        QString d = entry->description;
        const QString adapter = entry->adapter();
        // "FT232R USB UART" and an adapter "FTDI, 0403:6001" join with ", "; either alone stands
        // without the comma.
        if (!adapter.isEmpty()) d += (d.isEmpty() ? QString() : QStringLiteral(", ")) + adapter;
        return d;
    }
    // Follows links, so a link to /dev/pts/3 reads as a pseudo-terminal; a missing device gives an
    // empty path and falls through to the next test.
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.startsWith(QLatin1String("/dev/pts/"))) return QStringLiteral("pseudo-terminal");
    if (!QFileInfo::exists(device)) return QStringLiteral("not present");
    return QString();
}

} // namespace kor
