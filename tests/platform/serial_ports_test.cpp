/*
 * Tests the helpers that give serial ports their udev-style stable names and adapter texts, using
 * a fake /dev in a temporary directory. Plain files stand in for ttys, and symlinks under
 * serial/by-path and serial/by-id point at them. SetUp fills three SerialPortEntry values by hand:
 * an adapter with a serial number, one without, and a plain UART. addStableNames then fills in
 * their link names. The tests check which name stableName() picks, the USB id texts, and how
 * describeAdapter and findSerialPort follow any chain of links back to its entry. A last test asks
 * the real system about a pseudo-terminal.
 */
#include "platform/serial_ports.h"
#include "tests/platform/pty_pair.h"
#include "tests/platform/qt_print.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using kor::SerialPortEntry;

namespace {

// A /dev of the test's own: two ttys (plain files) and the links udev would make for them under
// serial/by-path and serial/by-id.
class SerialPortsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QDir d(dir.path());
        ASSERT_TRUE(d.mkpath(QStringLiteral("serial/by-path")));
        ASSERT_TRUE(d.mkpath(QStringLiteral("serial/by-id")));
        // The files stay empty; they only need to exist so the links below resolve.
        for (const char* tty : {"ttyUSB0", "ttyUSB1", "ttyS0"}) {
            QFile f(d.filePath(QLatin1String(tty)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        link(QStringLiteral("ttyUSB0"), kFtdiByPath);
        link(QStringLiteral("ttyUSB0"), kFtdiById);
        link(QStringLiteral("ttyUSB1"), kChByPath);
        link(QStringLiteral("ttyUSB1"), kChById);
        // A link whose adapter is gone.
        link(QStringLiteral("ttyUSB7"), QStringLiteral("serial/by-id/usb-gone-if00-port0"));

        ftdi.device = path(QStringLiteral("ttyUSB0"));
        ftdi.hasUsbIds = true;
        ftdi.vendorId = 0x0403;
        ftdi.productId = 0x6001;
        ftdi.serialNumber = QStringLiteral("A10K3XYZ");
        ftdi.description = QStringLiteral("FT232R USB UART, FTDI");
        ch340.device = path(QStringLiteral("ttyUSB1"));
        ch340.hasUsbIds = true;
        // No serial number is set here, and the by-id name for this adapter carries none either.
        ch340.vendorId = 0x1a86;
        ch340.productId = 0x7523;
        ch340.description = QStringLiteral("USB Serial");
        // The UART only gets a device, and no link points at it, so it should end up with neither
        // by-path nor by-id.
        uart.device = path(QStringLiteral("ttyS0"));
        ports = {ftdi, ch340, uart};
        // This must run after every link exists. It fills in the copies held in ports, so the
        // ftdi, ch340 and uart members keep empty byPath and byId.
        kor::addStableNames(ports, path(QStringLiteral("serial")));
    }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    void link(const QString& target, const QString& name) {
        // QFile::link takes the target first and the new link's name second; both are made
        // absolute under the temporary directory.
        ASSERT_TRUE(QFile::link(path(target), path(name))) << name.toStdString();
    }

    // The names copy udev's patterns; by-path has colons in it, and by-id holds the vendor name
    // and serial number.
    const QString kFtdiByPath = QStringLiteral("serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0");
    const QString kFtdiById = QStringLiteral("serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0");
    const QString kChByPath = QStringLiteral("serial/by-path/pci-0000:00:14.0-usb-0:3:1.0-port0");
    const QString kChById = QStringLiteral("serial/by-id/usb-1a86_USB_Serial-if00-port0");
    QTemporaryDir dir;
    SerialPortEntry ftdi, ch340, uart;
    QList<SerialPortEntry> ports;
};

} // namespace

TEST_F(SerialPortsTest, StableNamesAreFoundForEveryAdapter) {
    ASSERT_EQ(ports.size(), 3);
    EXPECT_EQ(ports[0].byPath, path(kFtdiByPath));
    EXPECT_EQ(ports[0].byId, path(kFtdiById));
    EXPECT_EQ(ports[1].byPath, path(kChByPath));
    EXPECT_EQ(ports[1].byId, path(kChById));
    // ttyS0 has no link pointing at it, so both of its names stay empty.
    EXPECT_EQ(ports[2].byPath, QString());
    EXPECT_EQ(ports[2].byId, QString());
}

// by-id follows an adapter with a serial number; one without (two of them share their by-id name) is
// bound to its USB socket; a port without either keeps its tty.
TEST_F(SerialPortsTest, TheDefaultBindingIsTheStableName) {
    // The choice is traced per entry: ftdi has a serial number and gets byId; ch340 has none and
    // gets byPath; the UART has neither link and keeps its device.
    EXPECT_EQ(ports[0].stableName(), path(kFtdiById));
    EXPECT_EQ(ports[1].stableName(), path(kChByPath));
    EXPECT_EQ(ports[2].stableName(), ports[2].device);
    // With byPath cleared from a copy, byId is the fallback before the tty itself.
    SerialPortEntry onlyId = ports[1];
    onlyId.byPath.clear();
    EXPECT_EQ(onlyId.stableName(), path(kChById));
}

TEST_F(SerialPortsTest, AdapterTexts) {
    // usbId formats vendor and product as four lowercase hex digits each, so 0x0403 and 0x6001
    // give "0403:6001". adapter() adds the serial number after a space only when there is one.
    EXPECT_EQ(ports[0].usbId(), QStringLiteral("0403:6001"));
    EXPECT_EQ(ports[0].adapter(), QStringLiteral("0403:6001 A10K3XYZ"));
    EXPECT_EQ(ports[1].adapter(), QStringLiteral("1a86:7523"));
    EXPECT_EQ(ports[2].usbId(), QString());
    EXPECT_EQ(ports[2].adapter(), QString());
}

// Any name of the device leads to its adapter: the tty, by-id, by-path, and a link of the user's own.
TEST_F(SerialPortsTest, TheAdapterIsFoundBehindAnyNameOfItsDevice) {
    // Two hops: bench-station-1 points to the by-id link, and that link points to ttyUSB0.
    link(kFtdiById, QStringLiteral("bench-station-1"));
    const struct {
        QString device;
        QString adapter;
    } cases[] = {
        {path(QStringLiteral("ttyUSB0")), QStringLiteral("0403:6001 A10K3XYZ")},
        {path(kFtdiById), QStringLiteral("0403:6001 A10K3XYZ")},
        {path(kFtdiByPath), QStringLiteral("0403:6001 A10K3XYZ")},
        {path(QStringLiteral("bench-station-1")), QStringLiteral("0403:6001 A10K3XYZ")},
        {path(kChByPath), QStringLiteral("1a86:7523")},
        {path(QStringLiteral("ttyS0")), QString()},
        {path(QStringLiteral("serial/by-id/usb-gone-if00-port0")), QString()},
        {path(QStringLiteral("ttyUSB9")), QString()},
        {QString(), QString()},
    };
    // A missing device, a dangling link, a non-USB tty and an empty path all give an empty text
    // instead of an error.
    for (const auto& c : cases)
        EXPECT_EQ(kor::describeAdapter(c.device, ports), c.adapter) << c.device.toStdString();
    // findSerialPort returns the entry whose device the path resolves to, or no value when none
    // matches.
    EXPECT_FALSE(kor::findSerialPort(path(QStringLiteral("ttyUSB9")), ports).has_value());
    const auto found = kor::findSerialPort(path(kChById), ports);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->device, path(QStringLiteral("ttyUSB1")));
}

// A pseudo-terminal (kor-sim) is no USB adapter, also behind a link; the system is asked as it is.
TEST(SerialPortsSystemTest, APseudoTerminalHasNoAdapter) {
    kor::test::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    QTemporaryDir dir;
    const QString link = QDir(dir.path()).filePath(QStringLiteral("ttyKOR"));
    ASSERT_TRUE(QFile::link(pty.slavePath(), link));
    // Called with only a path, describeAdapter asks the system's own list of ports, so a pty, a
    // link to it and a missing path all come back empty.
    EXPECT_EQ(kor::describeAdapter(pty.slavePath()), QString());
    EXPECT_EQ(kor::describeAdapter(link), QString());
    EXPECT_EQ(kor::describeAdapter(QStringLiteral("/dev/no-such-tty")), QString());
    // The system's list must not offer pty slaves as serial ports.
    for (const SerialPortEntry& p : kor::listSerialPorts())
        EXPECT_FALSE(p.device.startsWith(QLatin1String("/dev/pts/"))) << p.device.toStdString();
}
