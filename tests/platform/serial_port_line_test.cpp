#include "platform/port_map.h"
#include "platform/serial_port_line.h"
#include "platform/settings_store.h"
#include "platform/trace_log.h"
#include "tests/platform/pty_pair.h"
#include "tests/platform/qt_print.h"
#include "tests/support/qt_app.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using kor::Line;
using kor::PortError;
using kor::PortMap;
using kor::SerialPortLine;
using kor::SettingsStore;
using kor::WaitMode;
using kor::test::PtyPair;

namespace {

// Long enough that a missed wake-up shows, short enough to keep the suite quick.
constexpr int kLongWaitMs = 5000;
constexpr int kFarSideDelayMs = 100;
constexpr int kShortWaitMs = 200;
constexpr int kReceiveMs = 2000;

class SerialPortLineTest : public ::testing::Test {
protected:
    static constexpr int kPort = 3;

    void SetUp() override {
        kor::test::qtApp();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(pty.ok()) << "posix_openpt failed";
        store.setValue(kor::kAppKORupgrader, kor::kSectionPorts, QStringLiteral("COM%1").arg(kPort),
                       pty.slavePath());
        line.setPortNumber(kPort);
    }

    QTemporaryDir dir;
    SettingsStore store{dir.filePath(QStringLiteral("s.ini"))};
    PortMap map{store};
    PtyPair pty;
    SerialPortLine line{map};
};

QByteArray everyByte() {
    QByteArray all;
    for (int c = 0; c < 256; ++c)
        all.append(char(c));
    return all;
}

} // namespace

TEST_F(SerialPortLineTest, OpensTheMappedDeviceAndClosesIt) {
    EXPECT_EQ(line.device(), pty.slavePath());
    EXPECT_FALSE(line.isOpen());
    line.open();
    EXPECT_TRUE(line.isOpen());
    line.close();
    EXPECT_FALSE(line.isOpen());
    line.close(); // closing twice is harmless
    line.open();  // and the port can be opened again
    EXPECT_TRUE(line.isOpen());
}

// The controller side (kor-sim) reads the line speed from the terminal the tool opened: a wrong speed must
// show there, as it would on a real UART.
TEST_F(SerialPortLineTest, LineSpeedReachesTheTerminal) {
    line.setSettings(QStringLiteral("9600,N,8,1"));
    line.open();
    EXPECT_EQ(pty.slaveSpeed(), speed_t(B9600));
    line.setSettings(QStringLiteral("38400,N,8,1"));
    EXPECT_EQ(pty.slaveSpeed(), speed_t(B38400));
    line.setSettings(QStringLiteral("9600,N,8,1"));
    EXPECT_EQ(pty.slaveSpeed(), speed_t(B9600));
}

// Every byte value goes out as it is: no CR/LF translation, no XON/XOFF eaten, no terminator added.
TEST_F(SerialPortLineTest, WrittenBytesArriveUnchanged) {
    line.open();
    const QByteArray all = everyByte();
    line.write(all);
    EXPECT_EQ(pty.receive(all.size(), kReceiveMs), all);
    line.write(QByteArray("w\r"));
    EXPECT_EQ(pty.receive(2, kReceiveMs), QByteArray("w\r"));
    EXPECT_EQ(pty.receive(1, kFarSideDelayMs), QByteArray()); // and nothing behind them
}

TEST_F(SerialPortLineTest, ReceivedBytesArriveUnchanged) {
    line.open();
    const QByteArray all = everyByte();
    ASSERT_TRUE(pty.send(all));
    ASSERT_TRUE(line.waitForBytes(all.size(), kLongWaitMs, WaitMode::Block));
    EXPECT_EQ(line.read(), all);
}

TEST_F(SerialPortLineTest, ReadHonoursTheInputLength) {
    line.open();
    ASSERT_TRUE(pty.send("ABC"));
    ASSERT_TRUE(line.waitForBytes(3, kLongWaitMs, WaitMode::Block));
    EXPECT_EQ(line.bytesWaiting(), 3);
    line.setInputLength(1);
    EXPECT_EQ(line.read(), QByteArray("A"));
    EXPECT_EQ(line.bytesWaiting(), 2);
    line.setInputLength(0);
    EXPECT_EQ(line.read(), QByteArray("BC"));
    EXPECT_EQ(line.read(), QByteArray());
    line.setInputLength(1);
    EXPECT_EQ(line.read(), QByteArray());
}

// bytesWaiting counts what has arrived at the port, even when no event loop ran since.
TEST_F(SerialPortLineTest, BytesWaitingSeesArrivalsWithoutAnEventLoop) {
    line.open();
    EXPECT_EQ(line.bytesWaiting(), 0);
    ASSERT_TRUE(pty.send("xy"));
    QElapsedTimer t;
    t.start();
    while (line.bytesWaiting() < 2 && t.elapsed() < kReceiveMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(line.bytesWaiting(), 2);
}

TEST_F(SerialPortLineTest, DiscardInputDropsWhatWaits) {
    line.open();
    ASSERT_TRUE(pty.send("stale answer"));
    ASSERT_TRUE(line.waitForBytes(12, kLongWaitMs, WaitMode::Block));
    line.discardInput();
    EXPECT_EQ(line.bytesWaiting(), 0);
    EXPECT_EQ(line.read(), QByteArray());
    ASSERT_TRUE(pty.send("fresh"));
    ASSERT_TRUE(line.waitForBytes(5, kLongWaitMs, WaitMode::Block));
    EXPECT_EQ(line.read(), QByteArray("fresh"));
}

TEST_F(SerialPortLineTest, YieldingWaitIsWokenByData) {
    line.open();
    bool timerRan = false;
    QTimer::singleShot(kFarSideDelayMs / 2, [&] { timerRan = true; }); // the window's timers go on
    QTimer::singleShot(kFarSideDelayMs, [&] { pty.send("ok"); });
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(line.waitForBytes(2, kLongWaitMs, WaitMode::Yield));
    EXPECT_LT(t.elapsed(), kLongWaitMs / 2);
    EXPECT_TRUE(timerRan);
    EXPECT_EQ(line.read(), QByteArray("ok"));
}

TEST_F(SerialPortLineTest, YieldingWaitCollectsBytesArrivingPiecemeal) {
    line.open();
    QTimer::singleShot(kFarSideDelayMs / 2, [&] { pty.send("1"); });
    QTimer::singleShot(kFarSideDelayMs, [&] { pty.send("2"); });
    QTimer::singleShot(kFarSideDelayMs * 3 / 2, [&] { pty.send("3"); });
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(line.waitForBytes(3, kLongWaitMs, WaitMode::Yield));
    EXPECT_LT(t.elapsed(), kLongWaitMs / 2);
    EXPECT_EQ(line.read(), QByteArray("123"));
}

TEST_F(SerialPortLineTest, BlockingWaitIsWokenByData) {
    line.open();
    std::thread farSide([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(kFarSideDelayMs));
        pty.send("1");
        std::this_thread::sleep_for(std::chrono::milliseconds(kFarSideDelayMs));
        pty.send("23");
    });
    QElapsedTimer t;
    t.start();
    const bool got = line.waitForBytes(3, kLongWaitMs, WaitMode::Block);
    const qint64 elapsed = t.elapsed();
    farSide.join();
    EXPECT_TRUE(got);
    EXPECT_LT(elapsed, kLongWaitMs / 2);
    EXPECT_EQ(line.read(), QByteArray("123"));
}

TEST_F(SerialPortLineTest, WaitsEndAtTheirLimitWhenNothingComes) {
    line.open();
    for (WaitMode mode : {WaitMode::Yield, WaitMode::Block}) {
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(line.waitForBytes(1, kShortWaitMs, mode));
        EXPECT_GE(t.elapsed(), kShortWaitMs - 20);
        EXPECT_LT(t.elapsed(), kShortWaitMs + 1000);
    }
    // Too few bytes is a time-out too, and the bytes stay to be read.
    ASSERT_TRUE(pty.send("ab"));
    for (WaitMode mode : {WaitMode::Yield, WaitMode::Block})
        EXPECT_FALSE(line.waitForBytes(3, kShortWaitMs, mode));
    EXPECT_EQ(line.read(), QByteArray("ab"));
}

TEST_F(SerialPortLineTest, WaitOnAClosedPortThrows) {
    EXPECT_THROW(line.waitForBytes(1, kShortWaitMs, WaitMode::Yield), PortError);
    EXPECT_THROW(line.write("x"), PortError);
    EXPECT_EQ(line.read(), QByteArray());
}

TEST_F(SerialPortLineTest, ADeviceThatDoesNotExistIsNotFound) {
    store.setValue(kor::kAppKORupgrader, kor::kSectionPorts, QStringLiteral("COM%1").arg(kPort),
                   dir.filePath(QStringLiteral("ttyMissing")));
    try {
        line.open();
        FAIL() << "opened a missing device";
    } catch (const PortError& e) {
        EXPECT_EQ(e.kind(), PortError::Kind::NotFound);
        EXPECT_EQ(e.portNumber(), kPort);
    }
    EXPECT_FALSE(line.isOpen());
}

TEST_F(SerialPortLineTest, PortNumbersOutsideTheListAreNotFound) {
    for (int n : {0, 11}) {
        line.setPortNumber(n);
        try {
            line.open();
            FAIL() << "opened COM" << n;
        } catch (const PortError& e) {
            EXPECT_EQ(e.kind(), PortError::Kind::NotFound) << n;
        }
    }
}

// Only one window uses the line at a time; a second open (another window, another program) is refused.
TEST_F(SerialPortLineTest, ABusyPortCannotBeOpenedTwice) {
    line.open();
    SerialPortLine second(map);
    second.setPortNumber(kPort);
    try {
        second.open();
        FAIL() << "opened a port that is in use";
    } catch (const PortError& e) {
        EXPECT_EQ(e.kind(), PortError::Kind::Busy);
    }
    EXPECT_FALSE(second.isOpen());
    EXPECT_THROW(line.open(), PortError);
    EXPECT_TRUE(line.isOpen());
    // Once the first lets go, the second may have it.
    line.close();
    EXPECT_NO_THROW(second.open());
}

// An adapter pulled out mid-exchange must end the exchange with an error, never a silent hang or a
// time-out that looks like a controller that did not answer.
TEST_F(SerialPortLineTest, FarSideGoneDuringAWaitMakesItThrow) {
    for (WaitMode mode : {WaitMode::Yield, WaitMode::Block}) {
        PtyPair far;
        ASSERT_TRUE(far.ok());
        SerialPortLine l(map, far.slavePath());
        l.open();
        // A blocking wait lets no timer run, so the far side goes from another thread.
        std::thread farSide([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(kFarSideDelayMs));
            far.closeMaster();
        });
        QElapsedTimer t;
        t.start();
        EXPECT_THROW(l.waitForBytes(1, kLongWaitMs, mode), PortError) << int(mode);
        EXPECT_LT(t.elapsed(), kLongWaitMs / 2) << int(mode);
        farSide.join();
        // Every later operation fails the same way until the port is opened again.
        EXPECT_THROW(l.waitForBytes(1, kShortWaitMs, mode), PortError) << int(mode);
        EXPECT_THROW(l.bytesWaiting(), PortError) << int(mode);
    }
}

TEST_F(SerialPortLineTest, FarSideGoneMakesAWriteThrow) {
    line.open();
    pty.closeMaster();
    EXPECT_THROW(
        {
            // The loss may only be noticed at the first operation after it; a second write must fail.
            for (int i = 0; i < 2; ++i)
                line.write("x");
        },
        PortError);
}

TEST_F(SerialPortLineTest, TraceRecordsEveryByteBothWays) {
    const QString path = dir.filePath(QStringLiteral("trace.txt"));
    line.setTrace(std::make_shared<kor::TraceLog>(path));
    line.open();
    line.write(QByteArray("\x02"
                          "AB",
                          3));
    ASSERT_EQ(pty.receive(3, kReceiveMs).size(), 3);
    pty.send("*");
    ASSERT_TRUE(line.waitForBytes(1, kLongWaitMs, WaitMode::Block));
    line.read();
    line.close();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("> 02 41 42  |.AB|"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("< 2A  |*|"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("open"))) << text.toStdString();
}
