#include "port_map.h"

#include "settings_store.h"

#include <QFileInfo>
#include <QSerialPortInfo>

namespace kor {

QString PortMap::platformDefault(int port) {
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(port);
#else
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
#endif
}

bool PortMap::isBound(int port) const {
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
    const QString target = QFileInfo(device).canonicalFilePath();
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        if (info.systemLocation() == device || info.systemLocation() == target || info.portName() == device) {
            QString d = info.description();
            if (!info.manufacturer().isEmpty() && !d.contains(info.manufacturer()))
                d += (d.isEmpty() ? QString() : QStringLiteral(", ")) + info.manufacturer();
            return d;
        }
    }
    if (target.startsWith(QLatin1String("/dev/pts/"))) return QStringLiteral("pseudo-terminal");
    if (!QFileInfo::exists(device)) return QStringLiteral("not present");
    return QString();
}

} // namespace kor
