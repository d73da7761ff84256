/*
 * Lists the serial ports the system reports and names each by the links that survive a re-plug.
 * listSerialPorts builds one entry per port, then addStableNames fills byPath and byId by
 * resolving every link under the links folder and matching it to a port's tty. findSerialPort maps
 * any spelling of a device back to its entry, and describeAdapter formats that entry's USB
 * identity.
 */
#include "serial_ports.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

namespace kor {

namespace {

QString hex4(quint16 v) {
    // Four lower-case hex digits, zero-padded: 0x403 gives "0403".
    return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0'));
}

// The tty a path stands for: links followed to their end. Empty when the path leads nowhere.
QString resolved(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

QString SerialPortEntry::usbId() const {
    return hasUsbIds ? hex4(vendorId) + QLatin1Char(':') + hex4(productId) : QString();
}

QString SerialPortEntry::adapter() const {
    if (!hasUsbIds) return QString();
    return serialNumber.isEmpty() ? usbId() : usbId() + QLatin1Char(' ') + serialNumber;
}

QString SerialPortEntry::stableName() const {
    if (!byId.isEmpty() && !serialNumber.isEmpty()) return byId;
    if (!byPath.isEmpty()) return byPath;
    if (!byId.isEmpty()) return byId;
    return device;
}

void addStableNames(QList<SerialPortEntry>& ports, const QString& linksFolder) {
    // The member pointer lets one loop fill either byPath or byId.
    auto scan = [&](const QString& sub, QString SerialPortEntry::*name) {
        const QDir dir(QDir(linksFolder).filePath(sub));
        // QDir::System is what lists links whose target is a device node rather than a regular
        // file.
        const QStringList links =
            dir.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& link : links) {
            const QString path = dir.filePath(link);
            const QString target = resolved(path);
            if (target.isEmpty()) continue;
            for (SerialPortEntry& p : ports)
                if ((p.*name).isEmpty() && resolved(p.device) == target) p.*name = path;
        }
    };
    scan(QStringLiteral("by-path"), &SerialPortEntry::byPath);
    scan(QStringLiteral("by-id"), &SerialPortEntry::byId);
}

QList<SerialPortEntry> listSerialPorts(const QString& linksFolder) {
    QList<SerialPortEntry> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        SerialPortEntry e;
        e.device = info.systemLocation();
        e.hasUsbIds = info.hasVendorIdentifier() && info.hasProductIdentifier();
        e.vendorId = info.vendorIdentifier();
        e.productId = info.productIdentifier();
        e.serialNumber = info.serialNumber().trimmed();
        e.description = info.description();
        // The maker is added only when the description lacks it: "FT232R USB UART" and "FTDI" give
        // "FT232R USB UART, FTDI".
        if (!info.manufacturer().isEmpty() && !e.description.contains(info.manufacturer()))
            e.description +=
                (e.description.isEmpty() ? QString() : QStringLiteral(", ")) + info.manufacturer();
        ports.append(e);
    }
    addStableNames(ports, linksFolder);
    return ports;
}

std::optional<SerialPortEntry> findSerialPort(const QString& device, const QList<SerialPortEntry>& ports) {
    if (device.isEmpty()) return std::nullopt;
    const QString target = resolved(device);
    for (const SerialPortEntry& p : ports) {
        // Exact names are tried before the Windows short name and the resolved path.
        if (p.device == device || p.byPath == device || p.byId == device) return p;
        // "COM3" for "\\.\COM3" on Windows.
        if (QFileInfo(p.device).fileName() == device) return p;
        // An empty target (a path that leads nowhere) matches nothing here, though the name checks
        // above may already have matched it.
        if (!target.isEmpty() && resolved(p.device) == target) return p;
    }
    return std::nullopt;
}

QString describeAdapter(const QString& device, const QList<SerialPortEntry>& ports) {
    const auto entry = findSerialPort(device, ports);
    return entry ? entry->adapter() : QString();
}

QString describeAdapter(const QString& device) {
    // A pseudo-terminal (kor-sim) is never a USB adapter: no need to ask the system.
    if (resolved(device).startsWith(QLatin1String("/dev/pts/"))) return QString();
    return describeAdapter(device, listSerialPorts());
}

} // namespace kor
