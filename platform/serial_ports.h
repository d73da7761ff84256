#pragma once
// The serial ports the system knows of, with the names that survive a re-plug: /dev/ttyUSB0 changes with
// the order in which adapters are plugged in, /dev/serial/by-path/... names the physical USB socket (also
// for adapters without a serial number), /dev/serial/by-id/... follows one adapter wherever it is plugged.

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace kor {

// Where udev keeps the by-path and by-id links.
inline const QString kSerialLinksFolder = QStringLiteral("/dev/serial");

struct SerialPortEntry {
    QString device; // the tty: /dev/ttyUSB0 (COM3 on Windows)
    QString byPath; // /dev/serial/by-path/..., or empty
    QString byId;   // /dev/serial/by-id/..., or empty
    bool hasUsbIds = false;
    quint16 vendorId = 0;
    quint16 productId = 0;
    QString serialNumber; // the adapter's own, empty for the many adapters without one
    QString description;  // what the driver or the adapter calls itself, with its maker

    // "0403:6001", empty without USB ids.
    QString usbId() const;
    // "0403:6001 A10K3XYZ": vendor:product and the serial number; empty without USB ids.
    QString adapter() const;
    // The name a COM number is bound to by default. by-id when the adapter has a serial number (the
    // name follows that adapter, and no other adapter can take it); otherwise by-path (the USB socket:
    // two adapters of one make without serial numbers share their by-id name); the tty when neither exists.
    QString stableName() const;

    bool operator==(const SerialPortEntry&) const = default;
};

// Lists the ports present; the port dialog and the main window ask one of these about once a second.
using PortLister = std::function<QList<SerialPortEntry>()>;

// Every serial port present (QSerialPortInfo), with its by-path and by-id names looked up under
// `linksFolder`.
QList<SerialPortEntry> listSerialPorts(const QString& linksFolder = kSerialLinksFolder);
// Fills byPath and byId of `ports` from the links in `linksFolder`/by-path and `linksFolder`/by-id.
void addStableNames(QList<SerialPortEntry>& ports, const QString& linksFolder);

// The entry behind `device`: the tty itself, or any link to it (by-id, by-path, a link of the user's own),
// which is resolved to its tty first. Nothing when the device is absent or not among `ports`.
std::optional<SerialPortEntry> findSerialPort(const QString& device, const QList<SerialPortEntry>& ports);

// The USB adapter behind `device` as the run log and `kor-cli check` name it: "0403:6001 A10K3XYZ"
// (vendor:product, then the serial number when the adapter has one). Empty for a pseudo-terminal, a
// device without USB ids, or one that is not present.
QString describeAdapter(const QString& device, const QList<SerialPortEntry>& ports);
QString describeAdapter(const QString& device);

} // namespace kor
