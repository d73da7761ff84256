/*
 * Runs ConnectionCheck against FakeController over a ScriptedLine and checks the bytes written,
 * the line's log of discards, opens, setting changes and closes, and what the check leaves in
 * Public and reports through its accessors. The application stage reads window 503 for the RS-485
 * address, reads window 999 and writes the keys' codes; the bootloader stage sends CR, reads the
 * banner and may change the speed to 38400 before the closing CR. The outcome is Pass, Fail when
 * no bootloader answers even after the power-on countdown, or Aborted on a port failure or an
 * unusable address, each Aborted case showing one operator message.
 */
#include "link/connection_check.h"

#include "check_fixture.h"
#include "core/keys.h"
#include "link/window_protocol.h"
#include "platform/clock.h"
#include "tests/support/test_clock.h"
#include <algorithm>

namespace kor {
namespace {

using test::CheckFixture;

// Builds a frame from byte codes, so bytes of 0x80 and up can be listed as ints.
QByteArray bytes(std::initializer_list<int> codes) {
    QByteArray b;
    for (int c : codes)
        b += char(c);
    return b;
}

struct ConnectionCheckTest : CheckFixture {
    // A bootloader that offers no speed change: the check then spends only the 1 s after the
    // application stage.
    void plainBootloader() { controller.banner = "\r\nNEW Bootloader 2.00\r\nSelect :"; }
    // The check's waits (prompts, speed change, power-on countdown) pass on the test clock.
    test::TestClock clock;
};

// The default controller: the application at 9600 with address 5 and window 999 at six zeros, and
// a bootloader offering 38400.
TEST_F(ConnectionCheckTest, TypicalBootloaderIsRaisedTo38400ByteForByte) {
    store.setValue(kAppKORupgrader, QStringLiteral("Keys"), QStringLiteral("BootCode"),
                   QStringLiteral("135790"));
    pub.BootType = QStringLiteral("old");
    pub.HalvikMode = false;
    ConnectionCheck check(ctx);
    const double t0 = Clock::seconds();
    EXPECT_EQ(check.run(), ConnectionCheck::Outcome::Pass);
    const double took = Clock::seconds() - t0;

    // The 503 read goes to address 0 before the address is known; its checksum "85" is the XOR of
    // 0x80, '5', '0', '3', '0' and ETX, 0x85. Window 999 is then read and written at address 5
    // (0x85), and CR, "y", "2" and CR drive the bootloader's speed menu.
    const std::vector<QByteArray> expected = {
        bytes({0x02, 0x80, '5', '0', '3', '0', 0x03, '8', '5'}),
        bytes({0x02, 0x85, '9', '9', '9', '0', 0x03, '8', 'F'}),
        bytes({0x02, 0x85, '9', '9', '9', '1', '1', '3', '5', '7', '9', '0', 0x03, '8', '7'}),
        "\r",
        "y",
        "2",
        "\r",
    };
    ASSERT_EQ(line->writes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(QString::fromLatin1(line->writes[i].toHex(' ')),
                  QString::fromLatin1(expected[i].toHex(' ')))
            << i;
    // Input is discarded before each window request, and the port is opened three times: for the
    // application stage, for the bootloader at 9600 and again at 38400 after the speed change.
    EXPECT_EQ(line->events, QStringList({"discard", "open COM1 9600,N,8,1", "discard", "discard", "discard",
                                         "close", "discard", "open COM1 9600,N,8,1", "close", "discard",
                                         "open COM1 38400,N,8,1", "close"}));
    EXPECT_EQ(pub.BootType, QStringLiteral("NEWBOOT"));
    EXPECT_EQ(pub.PortSettings, QStringLiteral("38400,N,8,1"));
    EXPECT_EQ(pub.SerialAddress, 5);
    // True for the default banner, which lists an eeprom entry; the customer banner tested below
    // leaves it false.
    EXPECT_TRUE(pub.BootOffersEeprom);
    EXPECT_FALSE(pub.HalvikMode);
    EXPECT_EQ(check.bootloaderName(), QByteArray("NEW Bootloader 1.0"));
    EXPECT_EQ(check.comPortCaption(), QStringLiteral("38400,N,8,1"));
    EXPECT_FALSE(check.comPortBold());
    EXPECT_TRUE(op.shown.empty());
    // 1 s after the application stage and 2 s for the speed change; the prompts came at once.
    EXPECT_GE(took, (kAfterApplicationStageMs + kSpeedChangeMs) / 1000.0);
    EXPECT_LT(took, (kAfterApplicationStageMs + kSpeedChangeMs) / 1000.0 + 0.01);
}

// With CustomerCode set, window 506 is written with the service code before window 999, so the 506
// write is the second write and the 999 write the fourth.
TEST_F(ConnectionCheckTest, TheServiceAndBootCodesComeFromTheKeys) {
    const Keys keys = Keys::fromSettings(store);
    pub.CustomerCode = QStringLiteral("9806");
    plainBootloader();
    ConnectionCheck check(ctx);
    check.run();
    EXPECT_EQ(controller.windowWrites, QStringList({QStringLiteral("506=") + keys.ServiceCode506,
                                                    QStringLiteral("999=") + keys.BootCode}));
    // Both writes carry address 5, the answer to window 503.
    Public at5;
    at5.SerialAddress = 5;
    EXPECT_EQ(line->writes[1], BuildWriteFrame(at5, 506, keys.ServiceCode506.toLatin1()));
    EXPECT_EQ(line->writes[3], BuildWriteFrame(at5, 999, keys.BootCode.toLatin1()));
}

// Only the exact text "000000" allows the write: another digit, a single zero, and six zeros with
// trailing text all skip it. The fixture is reused across rounds, so windowWrites is cleared each
// time.
TEST_F(ConnectionCheckTest, Window999IsWrittenOnlyWhileItReadsSixZeros) {
    for (const QByteArray& w999 : {QByteArray("000001"), QByteArray("0"), QByteArray("000000 x")}) {
        controller.window999 = w999;
        controller.windowWrites.clear();
        plainBootloader();
        ConnectionCheck check(ctx);
        check.run();
        EXPECT_TRUE(controller.windowWrites.isEmpty()) << w999.constData();
    }
}

TEST_F(ConnectionCheckTest, HalvikModeIsResetBeforeWindow999) {
    pub.HalvikMode = true; // left so by an earlier window
    // Window 503 stays silent, so every 503 request goes unanswered.
    controller.window503.clear();
    plainBootloader();
    ConnectionCheck check(ctx);
    check.run();
    // 503 is tried in the Halvik framing first, then twice in the standard one (no answer), and the framing
    // is reset before window 999.
    ASSERT_GE(line->writes.size(), 6u);
    EXPECT_TRUE(line->writes[0].startsWith('\x09'));
    EXPECT_TRUE(line->writes[1].startsWith('\x09'));
    EXPECT_TRUE(line->writes[2].startsWith('\x02'));
    // Public{} is the standard framing at address 0: with 503 unanswered the address stays 0.
    EXPECT_EQ(line->writes[4], BuildReadFrame(Public{}, 999));
    EXPECT_FALSE(pub.HalvikMode);
}

// The speed entry of this menu is "c", and its speed question offers only 9600, so "1" is chosen.
TEST_F(ConnectionCheckTest, CustomerBootloaderWithoutSpeedChoiceStaysAt9600) {
    controller.banner = "\r\nNORDAX Bootloader V3.2 build 7\r\nc) speed\r\nSelect :";
    controller.speedQuestion = "\r\n1. 9600 only? ";
    ConnectionCheck check(ctx);
    EXPECT_EQ(check.run(), ConnectionCheck::Outcome::Pass);
    ASSERT_GE(line->writes.size(), 4u);
    const std::vector<QByteArray> tail(line->writes.end() - 3, line->writes.end());
    EXPECT_EQ(tail, (std::vector<QByteArray>{"c", "1", "\r"}));
    EXPECT_EQ(pub.PortSettings, QStringLiteral("9600,N,8,1"));
    EXPECT_FALSE(pub.BootOffersEeprom);
    EXPECT_EQ(check.bootloaderName(), QByteArray("NORDAX Bootloader V3."));
    EXPECT_FALSE(line->events.contains(QStringLiteral("open COM1 38400,N,8,1")));
}

// The bootloader offered 38400 baud but is not there after "2" (it did not take the change, or the "2"
// never reached it): an empty prompt at the new speed is no bootloader found. The check goes on as when
// no bootloader answers (the power-on countdown) and ends without one.
TEST_F(ConnectionCheckTest, NoPromptAfterTheSpeedChangeIsNoBootloader) {
    // The bootloader answers at 9600, so the speed change is offered and taken, and then nothing
    // answers at 38400.
    controller.bootAt38400 = false;
    ConnectionCheck check(ctx);
    EXPECT_EQ(check.run(), ConnectionCheck::Outcome::Fail);
    EXPECT_TRUE(pub.BootType.isEmpty());
    EXPECT_TRUE(check.bootloaderName().isEmpty());
    EXPECT_EQ(check.comPortCaption(), QStringLiteral("CHECK CONNECTION"));
    EXPECT_TRUE(check.comPortBold());
    // The "2" was sent, and the CR that looks for the prompt followed it.
    const auto two = std::find(line->writes.begin(), line->writes.end(), QByteArray("2"));
    ASSERT_NE(two, line->writes.end());
    EXPECT_EQ(*(two + 1), QByteArray("\r"));
    EXPECT_EQ(controller.wakeUps, kPowerOnAttempts) << "the power-on countdown ran";
    EXPECT_TRUE(op.shown.empty());
}

TEST_F(ConnectionCheckTest, BootloaderOnlyAt38400IsFoundWithoutASpeedChange) {
    // Without a bootloader at 9600, the first CR goes unanswered and the check looks at 38400
    // instead.
    controller.bootAt9600 = false;
    ConnectionCheck check(ctx);
    EXPECT_EQ(check.run(), ConnectionCheck::Outcome::Pass);
    // CR at 9600 (unanswered), CR at 38400 (the banner, with "y"), and the closing CR: no "y" sent.
    const std::vector<QByteArray> tail(line->writes.end() - 4, line->writes.end());
    EXPECT_EQ(tail[0].at(0), '\x02'); // the last window write of the application stage
    EXPECT_EQ(tail[1], QByteArray("\r"));
    EXPECT_EQ(tail[2], QByteArray("\r"));
    EXPECT_EQ(tail[3], QByteArray("\r"));
    EXPECT_EQ(pub.PortSettings, QStringLiteral("38400,N,8,1"));
    // The log shows the line switched to 38400 through its settings.
    EXPECT_TRUE(line->events.contains(QStringLiteral("settings 38400,N,8,1")));
}

TEST_F(ConnectionCheckTest, A415ApplicationAt38400IsReadAtThatSpeed) {
    // For this device type window 0 is read first, and the application is sought at 38400 before
    // 9600.
    pub.DeviceType = QStringLiteral("415 / 627");
    plainBootloader();
    controller.appAt38400 = true;
    controller.appAt9600 = false;
    ConnectionCheck check(ctx);
    check.run();
    EXPECT_EQ(line->writes[0], BuildReadFrame(Public{}, 0));
    EXPECT_EQ(line->writes[1], BuildReadFrame(Public{}, 503));
    EXPECT_EQ(pub.SerialAddress, 5);
    EXPECT_EQ(line->events.mid(0, 4),
              QStringList({"discard", "open COM1 38400,N,8,1", "discard", "discard"}));
}

TEST_F(ConnectionCheckTest, A415ApplicationThatIsSilentAt38400IsTriedAt9600) {
    pub.DeviceType = QStringLiteral("415 / 627");
    plainBootloader();
    ConnectionCheck check(ctx);
    check.run();
    Public standard, halvik;
    halvik.HalvikMode = true;
    // Window 0 twice in each framing; the read leaves the framing switched, so window 503 is asked in the
    // Halvik framing twice before the standard framing is tried again.
    const std::vector<QByteArray> expected = {BuildReadFrame(standard, 0),  BuildReadFrame(standard, 0),
                                              BuildReadFrame(halvik, 0),    BuildReadFrame(halvik, 0),
                                              BuildReadFrame(halvik, 503),  BuildReadFrame(halvik, 503),
                                              BuildReadFrame(standard, 503)};
    ASSERT_GE(line->writes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(line->writes[i], expected[i]) << i;
    // Four discards for the four window 0 attempts at 38400, then the port is closed and opened
    // again at 9600, where window 503 is read without reading window 0 again.
    EXPECT_EQ(line->events.mid(0, 8), QStringList({"discard", "open COM1 38400,N,8,1", "discard", "discard",
                                                   "discard", "discard", "close", "discard"}));
    EXPECT_EQ(line->events.at(8), QStringLiteral("open COM1 9600,N,8,1"));
    EXPECT_EQ(pub.SerialAddress, 5);
}

// Each answer is a text outside the integers 0 to 127: letters, a fraction, one past the top, a
// negative and a number far too large.
TEST_F(ConnectionCheckTest, AWindow503AnswerThatIsNoAddressEndsTheCheck) {
    for (const QByteArray& bad :
         {QByteArray("abc"), QByteArray("12.5"), QByteArray("128"), QByteArray("-1"), QByteArray("99999")}) {
        // The fixture is reused, so the messages are cleared and BootType is preset each round to
        // show that an aborted check leaves it.
        op.clear();
        controller.window503 = bad;
        pub.BootType = QStringLiteral("kept");
        pub.SerialAddress = 9;
        ConnectionCheck check(ctx);
        EXPECT_EQ(check.run(), ConnectionCheck::Outcome::Aborted) << bad.constData();
        EXPECT_FALSE(check.portFailed());
        EXPECT_EQ(pub.BootType, QStringLiteral("kept"));
        ASSERT_EQ(op.shown.size(), 1u);
        EXPECT_EQ(op.shown[0].text,
                  QStringLiteral("Window 503 answered \"%1\", which is not an RS-485 address (0 "
                                 "to 127).")
                      .arg(QString::fromLatin1(bad)));
        EXPECT_EQ(op.shown[0].icon, Icon::Critical);
        EXPECT_FALSE(line->isOpen());
        // The 503 read was answered at the first request, and the check stopped there.
        EXPECT_EQ(line->writes.size(), 1u); // nothing after window 503
    }
}

TEST_F(ConnectionCheckTest, AddressesAtTheEndsOfTheRangeAreTaken) {
    plainBootloader();
    // Both ends of 0 to 127 are accepted, and leading zeros read as a number: "007" gives 7.
    for (const QByteArray& good : {QByteArray("0"), QByteArray("127"), QByteArray("007")}) {
        controller.window503 = good;
        ConnectionCheck check(ctx);
        EXPECT_EQ(check.run(), ConnectionCheck::Outcome::Pass);
        EXPECT_EQ(pub.SerialAddress, good.toInt());
    }
}

TEST_F(ConnectionCheckTest, APortThatCannotBeOpenedEndsTheCheckWithThePortMessage) {
    // Blanks around the stored port number are dropped: " 3 " is read as COM3, as the message
    // shows.
    store.set(kAppKORupgrader, QStringLiteral("Port"), QStringLiteral(" 3 "));
    failOpen = PortError::Kind::NotFound;
    pub.BootType = QStringLiteral("kept");
    ConnectionCheck check(ctx);
    EXPECT_EQ(check.run(), ConnectionCheck::Outcome::Aborted);
    EXPECT_TRUE(check.portFailed());
    EXPECT_EQ(pub.BootType, QStringLiteral("kept"));
    ASSERT_EQ(op.shown.size(), 1u);
    // The cause and what to do; "already open" only for a port this program holds.
    EXPECT_EQ(op.shown[0].text,
              QStringLiteral("The port COM3 does not exist: check the cable or adapter, or choose the "
                             "controller's port in the port configuration."));
    EXPECT_EQ(op.shown[0].icon, Icon::Critical);
    EXPECT_EQ(op.shown[0].title, kAppTitle);
    // A port failure leaves the port caption empty rather than showing CHECK CONNECTION.
    EXPECT_TRUE(check.comPortCaption().isEmpty());
}

TEST_F(ConnectionCheckTest, APortOverrideIsUsedAndNotStored) {
    store.set(kAppKORupgrader, QStringLiteral("Port"), QStringLiteral("2"));
    // The override wins over the stored "2", and the settings keep "2".
    ctx.portOverride = 7;
    plainBootloader();
    ConnectionCheck check(ctx);
    check.run();
    EXPECT_EQ(line->events.at(1), QStringLiteral("open COM7 9600,N,8,1"));
    EXPECT_EQ(store.get(kAppKORupgrader, QStringLiteral("Port")), QStringLiteral("2"));
}

TEST_F(ConnectionCheckTest, APortFailureInsideTheBootloaderStageIsTrappedToo) {
    pub.BootType = QStringLiteral("kept");
    // Wraps the controller's responder so the application stage answers, while the first CR, which
    // opens the bootloader stage, throws as an unplugged line would.
    ctx.lineFactory = [this] {
        auto l = std::make_unique<test::ScriptedLine>();
        auto* raw = l.get();
        auto app = controller.responder(raw);
        raw->responder = [raw, app](const QByteArray& w) -> QByteArray {
            if (w == "\r")
                throw PortError(PortError::Kind::Io, raw->portNumber(), QStringLiteral("unplugged"));
            return app(w);
        };
        line = raw;
        return l;
    };
    ConnectionCheck check(ctx);
    EXPECT_EQ(check.run(), ConnectionCheck::Outcome::Aborted);
    EXPECT_TRUE(check.portFailed());
    EXPECT_EQ(pub.BootType, QStringLiteral("kept"));
    EXPECT_EQ(op.texts(),
              QStringList{"The line on COM1 failed (unplugged): check the cable and the adapter."});
    EXPECT_FALSE(line->isOpen());
}

// Text in front of the name, such as a first line or a lower-case word, is dropped, and the name
// can end before the banner's version text does; a banner with no name, or no text at all, gives
// an empty name.
TEST(BootloaderName, IsCutFromTheBanner) {
    const struct {
        QByteArray banner;
        QByteArray name;
    } cases[] = {
        {"\r\nNEW Bootloader 1.04 (c)\r\nSelect :", "NEW Bootloader 1.0"},
        {"Menu\r\nNORDAX Bootloader V3.2 build\r\n :", "NORDAX Bootloader V3."},
        {"NEW Bootloader :", "NEW Bootloader :"},
        {"xyz NORDAX Bootloader", "NORDAX Bootloader"},
        {"only lower case ? ", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConnectionCheck::nameFromBanner(c.banner), c.name) << c.banner.constData();
}

} // namespace
} // namespace kor
