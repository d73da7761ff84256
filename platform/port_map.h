#pragma once
// The operator speaks of COM1..COM10. Each number maps to a device: an entry "COM<n>" in section "Ports"
// of the settings store binds it (a USB adapter, or the pseudo-terminal of kor-sim); without one the
// platform default applies: COMn on Windows, /dev/ttyS<n-1> elsewhere.

#include "serial_ports.h"

#include <QString>

namespace kor {

class SettingsStore;

inline const QString kSectionPorts = QStringLiteral("Ports");
constexpr int kFirstPort = 1;
constexpr int kLastPort = 10;

class PortMap {
public:
    explicit PortMap(const SettingsStore& settings) : settings_(settings) {}
    // Empty for a number outside 1..10.
    QString deviceFor(int port) const;
    bool isBound(int port) const;
    static QString platformDefault(int port);
    // What the system knows of the device ("USB-Serial Controller", "pseudo-terminal", ...), or empty.
    static QString describe(const QString& device);
    // The same from a list of the ports present: the port's description and its adapter
    // ("FT232R USB UART, FTDI, 0403:6001 A10K3XYZ"), "pseudo-terminal", "not present", or empty.
    static QString describe(const QString& device, const QList<SerialPortEntry>& ports);

private:
    const SettingsStore& settings_;
};

} // namespace kor
