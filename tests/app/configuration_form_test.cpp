/*
 * Drives ConfigurationForm offscreen through the ShellTest fixture. Ports are bound to device
 * paths with bind(), PtyPair pseudo-terminals stand in for serial devices, and the fixture's
 * scripted operator records each message box instead of showing it. The tests cover the port list
 * the dialog builds, which entry a stored Port setting selects, the picture and layout per startup
 * customer code, and what OK and Exit do to the stored port and to the device.
 */
#include "app/configuration_form.h"
#include "platform/trace_log.h"
#include "tests/app/layout_check.h"
#include "tests/app/shell_fixture.h"
#include "tests/platform/pty_pair.h"
#include "tests/support/scripted_line.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

using namespace kor;
using kor::test::PtyPair;
using kor::test::ShellTest;

namespace {

class ConfigurationFormTest : public ShellTest {
protected:
    // load() comes before show(), and processEvents lets the widgets reach their shown state
    // before a test looks at them.
    std::unique_ptr<ConfigurationForm> openDialog() {
        auto form = std::make_unique<ConfigurationForm>(ctx);
        form->load();
        form->show();
        QCoreApplication::processEvents();
        return form;
    }
    // The exact refusal text, with a CRLF between its two lines and the port number as chosen, 0
    // included.
    static QString notAvailable(int port) {
        return QStringLiteral("Port COM%1 not available\r\nPlease select another one").arg(port);
    }
    void expectOneNotAvailable(int port) {
        ASSERT_EQ(op.shown.size(), 1u);
        EXPECT_EQ(op.shown[0].text, notAvailable(port));
        EXPECT_EQ(op.shown[0].icon, Icon::Critical);
        EXPECT_EQ(op.shown[0].buttons, Buttons::Ok);
        EXPECT_EQ(op.shown[0].title, QStringLiteral("KOR upgrader"));
    }
};

} // namespace

TEST_F(ConfigurationFormTest, ListsTenPortsWithTheirDevicesAndNothingSelectedWhenNothingIsStored) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // COM3 gets a live pseudo-terminal and COM4 a path that does not exist, so the list has to
    // show both kinds of device.
    bind(3, pty.slavePath());
    bind(4, dir.filePath(QStringLiteral("ttyGone")));
    auto form = openDialog();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Configuration"));
    EXPECT_EQ(form->FrameSeriale->title(), QStringLiteral("Serial Port"));
    EXPECT_EQ(form->cmdOK->text(), QStringLiteral("OK"));
    EXPECT_EQ(form->CmdClose->text(), QStringLiteral("Exit"));
    EXPECT_EQ(form->Combo232->placeholderText(), QStringLiteral("Select COM port"));
    EXPECT_EQ(form->Combo232->currentIndex(), -1);
    EXPECT_EQ(form->Combo232->currentText(), QString());
    ASSERT_EQ(form->Combo232->count(), 10);
    for (int i = 0; i < 10; ++i) {
        const QString text = form->Combo232->itemText(i);
        EXPECT_TRUE(text == QStringLiteral("COM%1").arg(i + 1) ||
                    text.startsWith(QStringLiteral("COM%1 ").arg(i + 1)))
            << text.toStdString();
        EXPECT_EQ(form->Combo232->itemData(i).toInt(), i + 1);
    }
    // Each entry pads its name to eight characters before the device and its state: "COM3" is
    // followed by four spaces, "COM10" by three.
    EXPECT_EQ(form->Combo232->itemText(2),
              QStringLiteral("COM3    ") + pty.slavePath() + QStringLiteral(" (pseudo-terminal)"));
    EXPECT_EQ(form->Combo232->itemText(3), QStringLiteral("COM4    ") +
                                               dir.filePath(QStringLiteral("ttyGone")) +
                                               QStringLiteral(" (not present)"));
    // An unbound COM10 is expected to list /dev/ttyS9.
    EXPECT_TRUE(form->Combo232->itemText(9).startsWith(QStringLiteral("COM10   /dev/ttyS9")));
    EXPECT_EQ(storedPort(), QStringLiteral("absent")); // loading writes nothing
}

TEST_F(ConfigurationFormTest, StoredPortSelectsItsEntry) {
    const struct {
        const char* stored;
        int index;
    } cases[] = {{"1", 0},   {"4", 3},   {" 7 ", 6},   {"10", 9}, {"0", -1},
                 {"11", -1}, {"-3", -1}, {"COM2", -1}, {"", -1}};
    for (const auto& c : cases) {
        settings.set(kAppKORupgrader, QStringLiteral("Port"), QLatin1String(c.stored));
        auto form = openDialog();
        EXPECT_EQ(form->Combo232->currentIndex(), c.index) << c.stored;
    }
}

TEST_F(ConfigurationFormTest, ShowsThePictureOfTheProfileAndIsTidy) {
    // Only 7477 shows Image2; any other code, empty included, shows Image1. The long device bound
    // to COM10 checks that the widest entry still fits the list.
    for (const char* code : {"7477", "3030", ""}) {
        pub.StartupCustomerCode = QLatin1String(code);
        bind(10, QStringLiteral("/dev/a-rather-long-device-name-of-a-usb-adapter"));
        auto form = openDialog();
        const bool customer = QLatin1String(code) == QLatin1String("7477");
        EXPECT_EQ(form->Image2->isVisible(), customer) << code;
        EXPECT_EQ(form->Image1->isVisible(), !customer) << code;
        EXPECT_EQ(kor::test::layoutProblems(form.get()), QStringList()) << code;
        // The longest entry fits the list.
        EXPECT_GE(form->Combo232->width(),
                  form->Combo232->fontMetrics().horizontalAdvance(form->Combo232->itemText(9)));
    }
}

// COM10 bound to a pseudo-terminal: the test-open succeeds, "10" is stored and the dialog goes.
TEST_F(ConfigurationFormTest, OkTestsThePortAndStoresItsNumber) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    bind(10, pty.slavePath());
    settings.set(kAppKORupgrader, QStringLiteral("Port"), QStringLiteral("2"));
    const QString tracePath = dir.filePath(QStringLiteral("trace.txt"));
    auto trace = std::make_shared<TraceLog>(tracePath);
    // The form's line comes from makeLine, so replacing the factory makes its port activity go to
    // the trace file.
    makeLine = [this, trace] {
        auto line = std::make_unique<SerialPortLine>(portMap);
        line->setTrace(trace);
        return line;
    };
    auto form = openDialog();
    QSignalSpy unloaded(form.get(), &ConfigurationForm::unloaded);
    form->Combo232->setCurrentIndex(9);
    form->cmdOK->click();
    EXPECT_TRUE(op.shown.empty()) << op.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(storedPort(), QStringLiteral("10"));
    // The port is also expected under the KORRireveze section, and a lookup that spells the
    // upgrader section in other capitals must still find it.
    EXPECT_EQ(settings.get(QStringLiteral("KORRireveze"), QStringLiteral("Port")), QStringLiteral("10"));
    EXPECT_EQ(settings.get(QStringLiteral("kORUPGRADER"), QStringLiteral("Port")), QStringLiteral("10"));
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(unloaded.count(), 1);
    EXPECT_FALSE(form->MSComm1->isOpen());
    // It was really opened, at 9600 baud, and closed again.
    QFile traced(tracePath);
    ASSERT_TRUE(traced.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(traced.readAll());
    EXPECT_TRUE(log.contains(QStringLiteral("COM10 open ") + pty.slavePath() + QStringLiteral(" 9600,N,8,1")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("COM10 close ") + pty.slavePath())) << log.toStdString();
    // and let go: the port is free for the next window
    SerialPortLine next(portMap);
    next.setPortNumber(10);
    EXPECT_NO_THROW(next.open());
}

TEST_F(ConfigurationFormTest, OkConfiguresTheLineAsTheControllerExpects) {
    // The factory hands the ScriptedLine over as the form's line; the test reads the events it
    // recorded after OK.
    auto* scripted = new kor::test::ScriptedLine;
    makeLine = [scripted] { return std::unique_ptr<Line>(scripted); };
    auto form = openDialog();
    form->Combo232->setCurrentIndex(5);
    form->cmdOK->click();
    // OK only tests the port: it discards first, opens COM6 at 9600,N,8,1, closes again and writes
    // nothing.
    EXPECT_EQ(scripted->events, QStringList({"discard", "open COM6 9600,N,8,1", "close"}));
    EXPECT_EQ(scripted->handshaking(), Handshaking::None);
    EXPECT_EQ(scripted->settings(), QStringLiteral("9600,N,8,1"));
    EXPECT_TRUE(scripted->written().isEmpty());
    EXPECT_EQ(storedPort(), QStringLiteral("6"));
}

TEST_F(ConfigurationFormTest, APortThatCannotBeOpenedIsNotStoredAndTheDialogStays) {
    // Port 7's pseudo-terminal is held open by another line, so the form's open of it fails; port
    // 5 points to a missing path.
    PtyPair held;
    ASSERT_TRUE(held.ok());
    bind(5, dir.filePath(QStringLiteral("ttyMissing")));
    bind(7, held.slavePath());
    SerialPortLine otherWindow(portMap);
    otherWindow.setPortNumber(7);
    otherWindow.open();
    settings.set(kAppKORupgrader, QStringLiteral("Port"), QStringLiteral("2"));
    // The raw settings bytes are kept so that a refusal can be shown to write nothing at all, not
    // just to leave Port unchanged.
    const QByteArray before = iniBytes();

    for (int port : {5, 7}) {
        op.clear();
        auto form = openDialog();
        QSignalSpy unloaded(form.get(), &ConfigurationForm::unloaded);
        form->Combo232->setCurrentIndex(port - 1);
        form->cmdOK->click();
        expectOneNotAvailable(port);
        EXPECT_EQ(storedPort(), QStringLiteral("2")) << port;
        EXPECT_EQ(iniBytes(), before) << port;
        EXPECT_TRUE(form->isVisible()) << port;
        EXPECT_EQ(unloaded.count(), 0) << port;
        EXPECT_FALSE(form->MSComm1->isOpen()) << port;
    }
    // The failed attempt on port 7 leaves the other holder's line open.
    EXPECT_TRUE(otherWindow.isOpen());
}

// After a refusal the operator picks another port in the same dialog.
TEST_F(ConfigurationFormTest, AnotherChoiceAfterARefusalIsStored) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    bind(1, dir.filePath(QStringLiteral("ttyMissing")));
    bind(2, pty.slavePath());
    auto form = openDialog();
    form->Combo232->setCurrentIndex(0);
    form->cmdOK->click();
    expectOneNotAvailable(1);
    EXPECT_EQ(storedPort(), QStringLiteral("absent"));
    form->Combo232->setCurrentIndex(1);
    form->cmdOK->click();
    // The count stays at 1: the successful second OK adds no message.
    EXPECT_EQ(op.shown.size(), 1u);
    EXPECT_EQ(storedPort(), QStringLiteral("2"));
    EXPECT_FALSE(form->isVisible());
}

// Port 0 is no port: OK with nothing chosen is refused like a missing port.
TEST_F(ConfigurationFormTest, OkWithoutAChoiceIsRefused) {
    // Even bound to an existing device, port 0 is refused, so no selection cannot pass as a port.
    bind(0, QStringLiteral("/dev/null"));
    auto form = openDialog();
    ASSERT_EQ(form->Combo232->currentIndex(), -1);
    form->cmdOK->click();
    expectOneNotAvailable(0);
    EXPECT_EQ(storedPort(), QStringLiteral("absent"));
    EXPECT_TRUE(form->isVisible());
}

TEST_F(ConfigurationFormTest, ExitKeepsTheStoredPort) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    bind(6, pty.slavePath());
    settings.set(kAppKORupgrader, QStringLiteral("Port"), QStringLiteral("3"));
    auto form = openDialog();
    QSignalSpy unloaded(form.get(), &ConfigurationForm::unloaded);
    form->Combo232->setCurrentIndex(5);
    // Exit after changing the selection must neither store it nor open the port.
    form->CmdClose->click();
    EXPECT_EQ(storedPort(), QStringLiteral("3"));
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(unloaded.count(), 1);
    EXPECT_TRUE(op.shown.empty());
    EXPECT_EQ(pty.slaveSpeed(), speed_t(B38400)); // never opened: the terminal is as it was made
}
