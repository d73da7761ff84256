// The port dialog's list of ports present with their stable names, its refresh while it is open, the
// binding of a COM number to a stable name, and the main window's port line.

#include "app/configuration_form.h"
#include "app/main_form.h"
#include "core/customer_profile.h"
#include "tests/app/layout_check.h"
#include "tests/app/shell_fixture.h"
#include "tests/platform/pty_pair.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

using namespace kor;
using kor::test::ShellTest;

namespace {

// The system's ports as a test wants them: a /dev of its own under the temporary folder (two USB
// adapters and a UART, plain files standing for the ttys, the links udev would make), and a list that
// the test changes between two looks.
class PortNamesTest : public ShellTest {
protected:
    void SetUp() override {
        QDir d(dir.path());
        ASSERT_TRUE(d.mkpath(QStringLiteral("serial/by-path")));
        ASSERT_TRUE(d.mkpath(QStringLiteral("serial/by-id")));
        plug(QStringLiteral("ttyUSB0"));
        plug(QStringLiteral("ttyUSB1"));
        plug(QStringLiteral("ttyS0"));
        ASSERT_TRUE(QFile::link(path(QStringLiteral("ttyUSB0")), path(kFtdiById)));
        ASSERT_TRUE(QFile::link(path(QStringLiteral("ttyUSB0")), path(kFtdiByPath)));
        ASSERT_TRUE(QFile::link(path(QStringLiteral("ttyUSB1")), path(kChByPath)));

        ftdi.device = path(QStringLiteral("ttyUSB0"));
        ftdi.byId = path(kFtdiById);
        ftdi.byPath = path(kFtdiByPath);
        ftdi.hasUsbIds = true;
        ftdi.vendorId = 0x0403;
        ftdi.productId = 0x6001;
        ftdi.serialNumber = QStringLiteral("A10K3XYZ");
        ftdi.description = QStringLiteral("FT232R USB UART, FTDI");
        ch340.device = path(QStringLiteral("ttyUSB1"));
        ch340.byPath = path(kChByPath);
        ch340.hasUsbIds = true;
        ch340.vendorId = 0x1a86;
        ch340.productId = 0x7523;
        ch340.description = QStringLiteral("USB Serial");
        uart.device = path(QStringLiteral("ttyS0"));
        uart.description = QStringLiteral("16550A");
    }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    void plug(const QString& tty) {
        QFile f(path(tty));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    void unplug(const QString& tty) { ASSERT_TRUE(QFile::remove(path(tty))); }
    PortLister lister() {
        return [this] { return present; };
    }
    std::unique_ptr<ConfigurationForm> openDialog() {
        auto form = std::make_unique<ConfigurationForm>(ctx);
        form->setPortLister(lister());
        form->load();
        form->show();
        QCoreApplication::processEvents();
        return form;
    }
    // Each row of the list: device, by path, by id, USB, serial number, description, mark.
    static QList<QStringList> rows(const ConfigurationForm& form) {
        QList<QStringList> r;
        for (int i = 0; i < form.ListPorts->topLevelItemCount(); ++i) {
            QStringList cells;
            for (int c = 0; c < ConfigurationForm::ColCount; ++c)
                cells << form.ListPorts->topLevelItem(i)->text(c);
            r << cells;
        }
        return r;
    }
    QStringList row(const SerialPortEntry& e, const QString& mark) const {
        return {e.device, e.byPath, e.byId, e.usbId(), e.serialNumber, e.description, mark};
    }
    void selectRow(ConfigurationForm& form, const QString& device) {
        const auto found = form.ListPorts->findItems(device, Qt::MatchExactly, ConfigurationForm::ColDevice);
        ASSERT_EQ(found.size(), 1) << device.toStdString();
        form.ListPorts->setCurrentItem(found[0]);
    }

    const QString kFtdiById = QStringLiteral("serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0");
    const QString kFtdiByPath = QStringLiteral("serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0");
    const QString kChByPath = QStringLiteral("serial/by-path/pci-0000:00:14.0-usb-0:3:1.0-port0");
    SerialPortEntry ftdi, ch340, uart;
    QList<SerialPortEntry> present;
};

} // namespace

// The list as it was at the open, then an adapter pulled out and another plugged in between two looks,
// then the first one back: marks, and the COM entry bound to the adapter that came and went.
TEST_F(PortNamesTest, TheListFollowsAdaptersThatComeAndGo) {
    bind(3, ftdi.byId);
    present = {ftdi, uart};
    auto form = openDialog();
    EXPECT_TRUE(form->TimerPorts.isActive());
    EXPECT_EQ(form->TimerPorts.interval(), 1000);
    EXPECT_EQ(rows(*form), QList<QStringList>({row(uart, QString()), row(ftdi, QString())}));
    EXPECT_EQ(form->Combo232->itemText(2),
              QStringLiteral("COM3    ") + ftdi.byId +
                  QStringLiteral(" (FT232R USB UART, FTDI, 0403:6001 A10K3XYZ)"));

    unplug(QStringLiteral("ttyUSB0"));
    present = {ch340, uart};
    form->refreshPorts();
    EXPECT_EQ(rows(*form), QList<QStringList>({row(uart, QString()), row(ftdi, QStringLiteral("gone")),
                                               row(ch340, QStringLiteral("new"))}));
    // The binding stays, shown as absent.
    EXPECT_EQ(form->Combo232->itemText(2),
              QStringLiteral("COM3    ") + ftdi.byId + QStringLiteral(" (not present)"));
    EXPECT_EQ(settings.value(kAppKORupgrader, kSectionPorts, QStringLiteral("COM3")), ftdi.byId);

    plug(QStringLiteral("ttyUSB0"));
    present = {ftdi, ch340, uart};
    form->refreshPorts();
    EXPECT_EQ(rows(*form), QList<QStringList>({row(uart, QString()), row(ftdi, QStringLiteral("new")),
                                               row(ch340, QStringLiteral("new"))}));
    EXPECT_TRUE(form->Combo232->itemText(2).endsWith(QStringLiteral("0403:6001 A10K3XYZ)")));

    // The timer does the same about once a second.
    unplug(QStringLiteral("ttyUSB1"));
    present = {ftdi, uart};
    QElapsedTimer t;
    t.start();
    while (form->ListPorts->findItems(QStringLiteral("gone"), Qt::MatchExactly, ConfigurationForm::ColState)
               .isEmpty() &&
           t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    EXPECT_EQ(rows(*form).value(2), row(ch340, QStringLiteral("gone")));

    form->CmdClose->click();
    EXPECT_FALSE(form->TimerPorts.isActive());
}

// The choice of a refresh stays where the operator put it, in Combo232 and in the list.
TEST_F(PortNamesTest, ARefreshKeepsTheOperatorsChoices) {
    present = {ftdi, uart};
    auto form = openDialog();
    form->Combo232->setCurrentIndex(4);
    selectRow(*form, ftdi.device);
    present = {ftdi, ch340, uart};
    form->refreshPorts();
    EXPECT_EQ(form->Combo232->currentIndex(), 4);
    ASSERT_NE(form->ListPorts->currentItem(), nullptr);
    EXPECT_EQ(form->ListPorts->currentItem()->text(ConfigurationForm::ColDevice), ftdi.device);
    EXPECT_EQ(form->ComboBinding->currentText(), ftdi.byId);
}

// An adapter with a serial number is bound by its by-id name, one without by its USB socket, a UART by
// its tty; any other name, or any path typed, may be bound instead.
TEST_F(PortNamesTest, BindingTakesTheStableNameByDefault) {
    present = {ftdi, ch340, uart};
    auto form = openDialog();
    const struct {
        int port;
        const SerialPortEntry& entry;
        QString binding;
        QStringList offered;
    } cases[] = {
        {2, ftdi, ftdi.byId, {ftdi.byId, ftdi.byPath, ftdi.device}},
        {5, ch340, ch340.byPath, {ch340.byPath, ch340.device}},
        {7, uart, uart.device, {uart.device}},
    };
    for (const auto& c : cases) {
        form->Combo232->setCurrentIndex(c.port - 1);
        selectRow(*form, c.entry.device);
        QStringList offered;
        for (int i = 0; i < form->ComboBinding->count(); ++i)
            offered << form->ComboBinding->itemText(i);
        EXPECT_EQ(offered, c.offered) << c.port;
        EXPECT_EQ(form->ComboBinding->currentText(), c.binding) << c.port;
        form->cmdBind->click();
        EXPECT_EQ(settings.value(kAppKORupgrader, kSectionPorts, QStringLiteral("COM%1").arg(c.port)),
                  c.binding);
        EXPECT_TRUE(form->Combo232->itemText(c.port - 1)
                        .startsWith(QStringLiteral("COM%1").arg(c.port).leftJustified(5) +
                                    QStringLiteral("   ") + c.binding))
            << form->Combo232->itemText(c.port - 1).toStdString();
    }
    // Another name of the same adapter, and a path of the operator's own.
    form->Combo232->setCurrentIndex(1);
    selectRow(*form, ftdi.device);
    form->ComboBinding->setCurrentIndex(2);
    form->cmdBind->click();
    EXPECT_EQ(settings.value(kAppKORupgrader, kSectionPorts, QStringLiteral("COM2")), ftdi.device);
    form->ComboBinding->setEditText(QStringLiteral("  /tmp/ttyKOR "));
    form->cmdBind->click();
    EXPECT_EQ(settings.value(kAppKORupgrader, kSectionPorts, QStringLiteral("COM2")),
              QStringLiteral("/tmp/ttyKOR"));
    // Choosing a COM number shows its binding.
    form->Combo232->setCurrentIndex(4);
    EXPECT_EQ(form->ComboBinding->currentText(), ch340.byPath);
    // Binding stores no "Port": OK does, once the port has been opened.
    EXPECT_EQ(storedPort(), QStringLiteral("absent"));
    EXPECT_TRUE(op.shown.empty());
    EXPECT_EQ(kor::test::layoutProblems(form.get()), QStringList());
}

TEST_F(PortNamesTest, BindingNeedsAPortAndAPath) {
    present = {ftdi};
    auto form = openDialog();
    ASSERT_EQ(form->Combo232->currentIndex(), -1);
    selectRow(*form, ftdi.device);
    form->cmdBind->click();
    ASSERT_EQ(op.shown.size(), 1u);
    EXPECT_EQ(op.shown[0].text, QStringLiteral("Select the COM port to bind first"));
    form->Combo232->setCurrentIndex(0);
    form->ComboBinding->setEditText(QStringLiteral("  "));
    form->cmdBind->click();
    ASSERT_EQ(op.shown.size(), 2u);
    EXPECT_EQ(op.shown[1].text, QStringLiteral("Choose a serial port above, or type the path of a device"));
    EXPECT_FALSE(settings.contains(kAppKORupgrader, kSectionPorts, QStringLiteral("COM1")));
}

TEST_F(PortNamesTest, PortLineTexts) {
    kor::test::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const QList<SerialPortEntry> ports{ftdi, ch340, uart};
    const struct {
        int port;
        QString device;
        QString text;
    } cases[] = {
        {3, ftdi.byId,
         QStringLiteral("Port: COM3  ") + ftdi.byId +
             QStringLiteral("  present, adapter 0403:6001 A10K3XYZ")},
        {4, ch340.byPath,
         QStringLiteral("Port: COM4  ") + ch340.byPath + QStringLiteral("  present, adapter 1a86:7523")},
        {1, uart.device, QStringLiteral("Port: COM1  ") + uart.device + QStringLiteral("  present")},
        {2, pty.slavePath(), QStringLiteral("Port: COM2  ") + pty.slavePath() + QStringLiteral("  present")},
        {5, path(QStringLiteral("ttyUSB9")),
         QStringLiteral("Port: COM5  ") + path(QStringLiteral("ttyUSB9")) + QStringLiteral("  not present")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainForm::portLineText(c.port, c.device, ports), c.text) << c.port;
}

// The profile the port line names: the stored code, whichever window or kor-cli setting stored it.
TEST(CustomerProfileLine, NamesTheProfileOfEveryCode) {
    const struct {
        QString code, text;
    } cases[] = {
        {"7477", "Customer: NORDAX (7477)"},   {"9806", "Customer: ORVELANDA (9806)"},
        {"3030", "Customer: standard (3030)"}, {"", "Customer: standard (none)"},
        {"1234", "Customer: standard (1234)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CustomerProfileText(c.code), c.text) << qPrintable(c.code);
}

// The main window's port line: the chosen port, refreshed while the window shows, and after the dialog.
TEST_F(PortNamesTest, TheMainWindowShowsTheChosenPortAndItsAdapter) {
    bind(3, ftdi.byId);
    settings.set(kAppKORupgrader, kPortKey, QStringLiteral("3"));
    present = {ftdi};
    MainForm main(ctx, {});
    main.setPortLister(lister());
    main.load();
    main.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(main.LabelPort->isVisible());
    // The main window's load stored the first start's profile: it stands first on the line.
    EXPECT_EQ(main.LabelPort->text(), QStringLiteral("Customer: NORDAX (7477)   Port: COM3  ") + ftdi.byId +
                                          QStringLiteral("  present, adapter 0403:6001 A10K3XYZ"));
    EXPECT_TRUE(main.TimerPort.isActive());

    unplug(QStringLiteral("ttyUSB0"));
    present = {};
    QElapsedTimer t;
    t.start();
    while (!main.LabelPort->text().endsWith(QStringLiteral("not present")) && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    EXPECT_EQ(main.LabelPort->text(), QStringLiteral("Customer: NORDAX (7477)   Port: COM3  ") + ftdi.byId +
                                          QStringLiteral("  not present"));

    // The dialog hides the main window (no refresh meanwhile), and it uses the same list.
    main.CmdConfig->click();
    EXPECT_FALSE(main.TimerPort.isActive());
    ASSERT_NE(main.configurationForm(), nullptr);
    plug(QStringLiteral("ttyUSB0"));
    present = {ftdi};
    main.configurationForm()->refreshPorts();
    EXPECT_EQ(rows(*main.configurationForm()).value(0).value(0), ftdi.device);
    main.configurationForm()->CmdClose->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(main.isVisible());
    EXPECT_TRUE(main.TimerPort.isActive());
    EXPECT_TRUE(main.LabelPort->text().endsWith(QStringLiteral("present, adapter 0403:6001 A10K3XYZ")))
        << main.LabelPort->text().toStdString();
}
