// kor-sim seen from the tool's side of a real pseudo-terminal: frames, speeds, a flash session, power-on,
// the monitor, a malformed scenario, and the cost of waiting idle.

#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

using kor::test::SimMemory;
using kor::test::SimProcess;

namespace {

constexpr char STX = 0x02, ETX = 0x03, HT = 0x09, CR = 0x0D, ACK = 0x06;
// Long enough for any answer of the simulator; the silence tests wait this long for nothing.
constexpr int kAnswerMs = 400;
// The simulator notices a change of speed at once; bytes sent after this are judged at the new speed.
constexpr int kSettleMs = 50;

void sleepMs(int ms) {
    timespec t{ms / 1000, long(ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

qint64 nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

QByteArray checksum(const QByteArray& s) {
    quint8 x = 0;
    for (const char c : s)
        x ^= quint8(c);
    return QByteArray::number(x, 16).rightJustified(2, '0').toUpper();
}

QByteArray standardFrame(int address, int window, const QByteArray* data = nullptr) {
    QByteArray body = char(0x80 + address) + QByteArray::number(window).rightJustified(3, '0');
    body += data ? "1" + *data : QByteArray("0");
    return STX + body + ETX + checksum(body + ETX);
}

QByteArray halvikFrame(int window, const QByteArray* data = nullptr) {
    QByteArray body = QByteArray(2, char(0x80)) + QByteArray::number(window).rightJustified(3, '0');
    body += data ? "1" + *data : QByteArray("0");
    return HT + body + checksum(body) + CR;
}

// The tool's side of the line: the pty slave, raw, at a chosen speed.
class Terminal {
public:
    Terminal(const QString& device, speed_t speed) {
        fd_ = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ >= 0) setSpeed(speed);
    }
    ~Terminal() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool isOpen() const { return fd_ >= 0; }

    void setSpeed(speed_t speed, bool settle = true) {
        termios tio{};
        tcgetattr(fd_, &tio);
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        cfsetispeed(&tio, speed);
        cfsetospeed(&tio, speed);
        tcsetattr(fd_, TCSANOW, &tio);
        if (settle) sleepMs(kSettleMs);
    }
    void send(const QByteArray& bytes) {
        ASSERT_EQ(::write(fd_, bytes.constData(), size_t(bytes.size())), bytes.size());
    }

    // Everything that arrives until `gapMs` pass without a byte (or `limitMs` in all).
    QByteArray receive(int gapMs = kAnswerMs, int limitMs = 5000) {
        QByteArray got;
        const qint64 end = nowMs() + limitMs;
        for (;;) {
            const int left = int(qMin<qint64>(gapMs, end - nowMs()));
            if (left <= 0) return got;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, left) <= 0) return got;
            char buf[512];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0) got.append(buf, int(n));
        }
    }
    // Everything until `text` has arrived, or `limitMs`.
    QByteArray receiveUntil(const QByteArray& text, int limitMs = 5000) {
        QByteArray got;
        const qint64 end = nowMs() + limitMs;
        while (!got.contains(text)) {
            const int left = int(end - nowMs());
            if (left <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, left) <= 0) break;
            char buf[512];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0) got.append(buf, int(n));
        }
        return got;
    }

private:
    int fd_ = -1;
};

// An S-record with its checksum: type, address (of the type's width), data.
QByteArray srecord(char type, quint32 address, const QByteArray& data) {
    const int addressBytes = type == '2' || type == '8' ? 3 : type == '3' || type == '7' ? 4 : 2;
    QByteArray bytes;
    bytes += char(addressBytes + data.size() + 1);
    for (int i = addressBytes - 1; i >= 0; --i)
        bytes += char((address >> (8 * i)) & 0xFF);
    bytes += data;
    quint8 sum = 0;
    for (const char c : bytes)
        sum = quint8(sum + quint8(c));
    bytes += char(~sum);
    return QByteArray("S") + type + bytes.toHex().toUpper();
}

} // namespace

TEST(SimScenario, MalformedScenarioNamesFileAndLineAndFails) {
    struct Case {
        const char* text;
        int line;
        const char* says;
    };
    const Case cases[] = {
        {"[controller]\naddress = 0\nframing = sideways\n", 3, "sideways"},
        {"[controller]\n\n; comment\naddress = 200\n", 4, "0..127"},
        {"[bootloader]\nnmae = NEW\n", 2, "unknown key \"nmae\""},
        {"[bootlaoder]\n", 1, "unknown section"},
        {"address = 0\n", 1, "before any [section]"},
        {"[windows]\n1000 = x\n", 2, "window number"},
        {"[controller]\napp_speed = 9601\n", 2, "line speed"},
        {"[controller]\naddress = 1\naddress = 2\n", 3, "twice"},
        {"[faults]\nnack = 503\n", 2, "WINDOW:CODE"},
        {"[bootloader]\nprompt = Ready>\n", 2, "prompt"},
        {"[controller]\ndelivery_latency_ms = 2000\n", 2, "0..1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto sim = SimProcess::fromText(QString::fromLatin1(c.text));
        EXPECT_FALSE(sim->started());
        EXPECT_TRUE(sim->device().isEmpty());
        EXPECT_EQ(sim->exitStatus(), 2);
        const QString where = QStringLiteral("%1:%2:").arg(sim->scenarioPath()).arg(c.line);
        EXPECT_TRUE(sim->error().contains(where)) << sim->error().toStdString();
        EXPECT_TRUE(sim->error().contains(QLatin1String(c.says))) << sim->error().toStdString();
    }
}

TEST(SimScenario, EveryShippedScenarioLoads) {
    const QStringList names{
        "new-bootloader.ini",    "customer-bootloader.ini", "halvik-only.ini",       "monitor-path.ini",
        "splitter-box.ini",      "switched-off.ini",        "bootloader-38400.ini",  "reading.ini",
        "reading-415-38400.ini", "reading-7qrm.ini",        "reading-orvelanda.ini", "reading-splitter.ini"};
    for (const QString& name : names) {
        SimProcess sim(name);
        EXPECT_TRUE(sim.started()) << name.toStdString() << ": " << sim.error().toStdString();
        EXPECT_EQ(sim.stop().state.value(QStringLiteral("mode")).isEmpty(), false) << name.toStdString();
    }
}

// Requests as the tool builds them, answers byte for byte.
TEST(SimWindows, AnswersFramesByteForByte) {
    SimProcess sim(QStringLiteral("new-bootloader.ini"));
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    Terminal t(sim.device(), B9600);
    ASSERT_TRUE(t.isOpen());

    const QByteArray code502 = "415926", wrong502 = "000000", code506 = "161803", boot = "415926";
    auto status = [](char code) {
        const QByteArray body = QByteArray(1, char(0x80)) + code;
        return STX + body + ETX + checksum(body + ETX);
    };
    struct Case {
        const char* what;
        QByteArray request;
        QByteArray answer;
    };
    const QByteArray body503 = QByteArray(1, char(0x80)) + "50300";
    const QByteArray halvik503 = QByteArray(2, char(0x80)) + "50300";
    const Case cases[] = {
        {"read 503 standard", standardFrame(0, 503), STX + body503 + ETX + "B5"},
        {"read 503 Halvik", halvikFrame(503), HT + halvik503 + checksum(halvik503) + CR},
        {"read an unknown window", standardFrame(0, 7), status('2')},
        {"write the disabled window 506", standardFrame(0, 506, &code506), status('5')},
        {"write the access code to 502", standardFrame(0, 502, &code502), status(ACK)},
        {"write a wrong code to 502", standardFrame(0, 502, &wrong502), status('4')},
        {"read 503 at another address", standardFrame(5, 503), QByteArray()},
        {"a frame with a wrong checksum", standardFrame(0, 503).replace(7, 2, "00"), QByteArray()},
        {"garbage, then a frame", QByteArray("\xA5\x17zz", 4) + standardFrame(0, 503),
         STX + body503 + ETX + "B5"},
        {"the boot code to 999", standardFrame(0, 999, &boot), status(ACK)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t.send(c.request);
        EXPECT_EQ(t.receive(c.answer.isEmpty() ? kAnswerMs : 100).toHex(), c.answer.toHex());
    }
    // The bootloader now has the line: a frame is a string of unknown commands to it.
    t.send(standardFrame(0, 503));
    const QByteArray refused = t.receive(100);
    EXPECT_FALSE(refused.contains(STX));
    EXPECT_TRUE(refused.contains("ERR")) << refused.toStdString();
    const SimMemory m = sim.stop();
    EXPECT_EQ(sim.exitStatus(), 0);
    EXPECT_EQ(m.state.value(QStringLiteral("mode")), QStringLiteral("bootloader"));
    EXPECT_EQ(m.state.value(QStringLiteral("window.502")), QStringLiteral("415926"));
    EXPECT_EQ(m.state.value(QStringLiteral("window.999")), QStringLiteral("415926"));
}

// A UART at the wrong speed: garbage or nothing, never an answer; at the right speed again, an answer.
TEST(SimLine, WrongSpeedIsGarbageOrSilence) {
    for (const char* mode : {"garbage", "silence"}) {
        SCOPED_TRACE(mode);
        auto sim =
            SimProcess::fromText(QStringLiteral("[controller]\nwrong_speed = %1\n").arg(QLatin1String(mode)));
        ASSERT_TRUE(sim->started()) << sim->error().toStdString();
        Terminal t(sim->device(), B38400);
        t.send(standardFrame(0, 503));
        const QByteArray got = t.receive();
        EXPECT_FALSE(got.contains(STX)) << got.toHex().toStdString();
        t.setSpeed(B9600);
        t.send(standardFrame(0, 503));
        EXPECT_TRUE(t.receive().startsWith(STX));
    }
}

// The bootloader dialogue with the speed change, a flash session, the EEPROM erase in two replies, and
// the dump holding exactly what was programmed.
TEST(SimBootloader, SpeedChangeAndFlashSession) {
    SimProcess sim(QStringLiteral("new-bootloader.ini"), {QStringLiteral("--log")});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    Terminal t(sim.device(), B9600);
    const QByteArray boot = "415926";
    t.send(standardFrame(0, 999, &boot));
    t.receive(100);

    t.send("\r");
    const QByteArray banner = t.receiveUntil("Select :");
    EXPECT_TRUE(banner.contains("NEW Bootloader")) << banner.toStdString();
    EXPECT_TRUE(banner.contains("x.") && banner.contains("y"));
    t.send("y");
    EXPECT_TRUE(t.receiveUntil("? ").contains("2"));
    // The tool switches its own speed right after sending "2", before the controller has read it.
    t.send("2");
    t.setSpeed(B38400, false);
    sleepMs(300);
    t.receive(50);
    t.send("\r");
    EXPECT_TRUE(t.receiveUntil("Select :").contains("NEW Bootloader"));

    t.send("w");
    EXPECT_EQ(t.receive(), QByteArray("*"));
    // Header and first record back to back: exactly one acknowledgement.
    const QByteArray data1 = QByteArray::fromHex("0102030405060708");
    const QByteArray data2 = QByteArray::fromHex("A0A1A2");
    t.send(srecord('0', 0, "HDR") + srecord('1', 0x0100, data1));
    EXPECT_EQ(t.receive(), QByteArray("*"));
    t.send(srecord('2', 0x012000, data2) + "\r\n");
    EXPECT_EQ(t.receive(), QByteArray("*"));
    QByteArray bad = srecord('1', 0x0200, data2);
    bad[bad.size() - 1] = bad.endsWith('0') ? '1' : '0';
    t.send(bad);
    EXPECT_TRUE(t.receive().startsWith("ERR")) << "a wrong checksum is refused";
    t.send(srecord('1', 0x0100, QByteArray::fromHex("FF")));
    EXPECT_TRUE(t.receive().startsWith("ERR")) << "flash bits do not come back without an erase";
    t.send(srecord('9', 0, {}));
    EXPECT_EQ(t.receive(), QByteArray("*"));

    // "x": the echo, then "*" after a pause longer than the tool's 50 ms reply gap.
    t.send("x");
    EXPECT_EQ(t.receive(30), QByteArray("x"));
    EXPECT_EQ(t.receive(), QByteArray("*"));
    t.send(srecord('1', 0x0010, QByteArray::fromHex("BEEF")));
    EXPECT_EQ(t.receive(), QByteArray("*"));

    const SimMemory m = sim.stop();
    EXPECT_EQ(m.flash.size(), data1.size() + data2.size());
    EXPECT_EQ(SimMemory::bytes(m.flash, 0x0100, data1.size()), data1);
    EXPECT_EQ(SimMemory::bytes(m.flash, 0x012000, data2.size()), data2);
    EXPECT_EQ(m.eeprom.size(), 2);
    EXPECT_EQ(SimMemory::bytes(m.eeprom, 0x0010, 2), QByteArray::fromHex("BEEF"));
    EXPECT_EQ(m.state.value(QStringLiteral("speed")), QStringLiteral("38400"));
    EXPECT_EQ(m.state.value(QStringLiteral("records_acked")), QStringLiteral("4"));
    EXPECT_TRUE(sim.logText().contains(QLatin1String("S-record S1 @0100 ok"))) << sim.logText().toStdString();
}

// Switched off: nothing until the operator switches it on during the wake-up sequences; then one banner,
// and the "x" inside later wake-up sequences is not taken for the EEPROM erase.
TEST(SimPower, WakesUpOnTheWakeUpSequence) {
    auto sim = SimProcess::fromText(QStringLiteral("[controller]\npower = off\npower_on_delay_ms = 300\n"));
    ASSERT_TRUE(sim->started()) << sim->error().toStdString();
    Terminal t(sim->device(), B9600);
    t.send(standardFrame(0, 503));
    EXPECT_EQ(t.receive(), QByteArray());
    const QByteArray wake("\x15\xB5\x78\x4F", 4);
    QByteArray got;
    const qint64 start = nowMs();
    while (!got.contains("NEW Bootloader") && nowMs() - start < 3000) {
        t.send(wake);
        got += t.receive(20, 20);
    }
    EXPECT_TRUE(got.contains("NEW Bootloader"));
    EXPECT_GE(nowMs() - start, 300);
    for (int i = 0; i < 5; ++i)
        t.send(wake);
    EXPECT_EQ(t.receive(200), QByteArray()) << "wake-up sequences while the bootloader runs are ignored";
    const SimMemory m = sim->stop();
    EXPECT_EQ(m.state.value(QStringLiteral("mode")), QStringLiteral("bootloader"));
    EXPECT_EQ(m.state.value(QStringLiteral("eeprom_erases")), QStringLiteral("0"));
}

// The application's monitor: locked until window 500 is written "1", then E, R and C.
TEST(SimMonitor, EnteredAfterWindow500) {
    SimProcess sim(QStringLiteral("monitor-path.ini"));
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    Terminal t(sim.device(), B9600);
    t.send("\rU");
    EXPECT_FALSE(t.receive().startsWith("QE"));
    const QByteArray one = "1";
    t.send(standardFrame(0, 500, &one));
    EXPECT_TRUE(t.receive(100).startsWith(STX));
    t.send("\rU");
    const QByteArray banner = t.receive();
    EXPECT_TRUE(banner.startsWith("QE"));
    EXPECT_GE(banner.size(), 13);
    t.send("E010103\r");
    EXPECT_FALSE(t.receive().isEmpty());
    t.send("E0102E8\r");
    EXPECT_FALSE(t.receive().isEmpty());
    t.send("R0101\r");
    EXPECT_EQ(t.receive(), QByteArray("03\r\n"));
    t.send("R0200\r");
    EXPECT_EQ(t.receive(), QByteArray("FF\r\n")) << "erased EEPROM";
    t.send("C000a\r");
    EXPECT_EQ(t.receive(), QByteArray("\r"));
    t.send("C000B\r");
    const QByteArray no = t.receive();
    EXPECT_FALSE(no.isEmpty());
    EXPECT_NE(no, QByteArray("\r"));
    const SimMemory m = sim.stop();
    EXPECT_EQ(SimMemory::bytes(m.eeprom, 0x0101, 2), QByteArray::fromHex("03E8"));
}

// Monitor faults: one address reads back wrong (and is stored right); the monitor falls silent after a
// number of commands, banner included.
TEST(SimMonitor, FaultsReadBackWrongAndFallSilent) {
    auto sim =
        SimProcess::fromText(QStringLiteral("[monitor]\nenabled = always\n"
                                            "[faults]\nmonitor_bad_read = 0101\nmonitor_silent_after = 4\n"));
    ASSERT_TRUE(sim->started()) << sim->error().toStdString();
    Terminal t(sim->device(), B9600);
    t.send("\rU");
    EXPECT_TRUE(t.receive().startsWith("QE"));
    t.send("E010103\r");
    EXPECT_EQ(t.receive(), QByteArray("*"));
    t.send("R0101\r");
    EXPECT_EQ(t.receive(), QByteArray("02\r\n")) << "the lowest bit flipped";
    t.send("R0102\r");
    EXPECT_EQ(t.receive(), QByteArray("FF\r\n")) << "other addresses read right";
    t.send("C0000\r");
    EXPECT_EQ(t.receive(), QByteArray("\r")) << "the fourth command is still answered";
    t.send("R0102\r");
    EXPECT_EQ(t.receive(), QByteArray()) << "silent after four";
    t.send("\rU");
    EXPECT_EQ(t.receive(), QByteArray()) << "not even the banner";
    const SimMemory m = sim->stop();
    EXPECT_EQ(SimMemory::bytes(m.eeprom, 0x0101, 1), QByteArray::fromHex("03"));
}

// Waiting idle costs next to nothing; the link is made and removed; SIGTERM ends it cleanly.
TEST(SimProcessTest, IdleLinkAndCleanExit) {
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyKOR"));
    SimProcess sim(QStringLiteral("new-bootloader.ini"), {QStringLiteral("--link"), link});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), sim.device());

    auto cpuTicks = [&] {
        QFile f(QStringLiteral("/proc/%1/stat").arg(sim.pid()));
        if (!f.open(QIODevice::ReadOnly)) return -1LL;
        const QByteArray s = f.readAll();
        // Fields after the command name (which ends with ')'): utime and stime are the 12th and 13th.
        const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
        return fields.value(11).toLongLong() + fields.value(12).toLongLong();
    };
    {
        Terminal t(sim.device(), B9600); // a port held open, as the tool holds it
        const long long before = cpuTicks();
        sleepMs(2000);
        const long long used = cpuTicks() - before;
        ASSERT_GE(before, 0);
        EXPECT_LT(double(used) / double(sysconf(_SC_CLK_TCK)), 0.2);
    }
    sim.stop();
    EXPECT_EQ(sim.exitStatus(), 0);
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

// The faults a scenario asks for, as the tool will meet them.
TEST(SimFaults, FramesAndRecordsMisbehaveAsAsked) {
    auto app = SimProcess::fromText(QStringLiteral("[faults]\n"
                                                   "nack = 503:53, 8:21\n"
                                                   "garbage_before_answer = 3\n"
                                                   "start_char_inside_answer = true\n"
                                                   "silent_after_frames = 3\n"));
    ASSERT_TRUE(app->started()) << app->error().toStdString();
    Terminal t(app->device(), B9600);
    auto body = [](const QByteArray& answer) {
        // What the tool keeps: from the last start character to the ETX.
        const int start = answer.lastIndexOf(STX);
        return start < 0 ? QByteArray() : answer.mid(start + 1, answer.indexOf(ETX, start) - start - 1);
    };
    t.send(standardFrame(0, 503));
    QByteArray a = t.receive(100);
    EXPECT_EQ(a.count(STX), 2) << a.toHex().toStdString();
    for (int i = 0; i < 3; ++i)
        EXPECT_GE(quint8(a[i]), 0x80) << "junk before the answer";
    EXPECT_EQ(body(a), QByteArray("\x80"
                                  "5",
                                  2));
    t.send(standardFrame(0, 8));
    EXPECT_EQ(body(t.receive(100)), QByteArray("\x80\x15", 2));
    t.send(standardFrame(0, 0));
    EXPECT_EQ(body(t.receive(100)), QByteArray("\x80"
                                               "000"
                                               "0"
                                               "0",
                                               6));
    t.send(standardFrame(0, 0));
    EXPECT_EQ(t.receive(), QByteArray()) << "silent after three frames";

    auto boot = SimProcess::fromText(QStringLiteral("[controller]\nstart = bootloader\n"
                                                    "[bootloader]\nerase_ms = 0\nack_delay_ms = 150\n"
                                                    "[faults]\nrecord_nack = 3\n"));
    ASSERT_TRUE(boot->started()) << boot->error().toStdString();
    Terminal b(boot->device(), B9600);
    b.send("w");
    EXPECT_EQ(b.receive(), QByteArray("*"));
    b.send(srecord('0', 0, "H") + srecord('1', 0x0000, "\x11"));
    const qint64 sent = nowMs();
    EXPECT_EQ(b.receiveUntil("*"), QByteArray("*"));
    EXPECT_GE(nowMs() - sent, 140) << "a slow acknowledgement";
    b.send(srecord('1', 0x0001, "\x22"));
    EXPECT_TRUE(b.receive().startsWith("ERR")) << "the third record is refused";
    const SimMemory m = boot->stop();
    EXPECT_EQ(SimMemory::bytes(m.flash, 0, 2), QByteArray::fromHex("11FF"));
}

// A USB adapter's latency timer: what the controller sends reaches the tool no earlier than the latency
// after it was sent, whole. (No bound from above: a loaded machine may add to it.)
TEST(SimLine, DeliveryLatencyHoldsWhatTheControllerSends) {
    constexpr int kLatencyMs = 60;
    for (const bool byOption : {true, false}) {
        SCOPED_TRACE(byOption ? "option" : "scenario");
        auto sim = byOption ? SimProcess::fromText(QString(), {QStringLiteral("--delivery-latency"),
                                                               QString::number(kLatencyMs)})
                            : SimProcess::fromText(
                                  QStringLiteral("[controller]\ndelivery_latency_ms = %1\n").arg(kLatencyMs));
        ASSERT_TRUE(sim->started()) << sim->error().toStdString();
        Terminal t(sim->device(), B9600);
        const qint64 sent = nowMs();
        t.send(standardFrame(0, 503));
        const QByteArray first = t.receiveUntil(QByteArray(1, STX), 2000);
        const qint64 arrived = nowMs();
        ASSERT_TRUE(first.startsWith(STX)) << first.toHex().toStdString();
        EXPECT_GE(arrived - sent, kLatencyMs - 2);
        // The answer came in one piece, as the adapter hands over what it held.
        const QByteArray rest = t.receive(kLatencyMs * 3);
        EXPECT_TRUE((first + rest).contains(ETX)) << (first + rest).toHex().toStdString();
    }
}

TEST(SimLine, DeliveryLatencyOutsideItsRangeIsRefused) {
    for (const char* bad : {"-1", "1001", "soon"}) {
        SimProcess sim(QStringLiteral("new-bootloader.ini"),
                       {QStringLiteral("--delivery-latency"), QLatin1String(bad)});
        EXPECT_FALSE(sim.started()) << bad;
        EXPECT_TRUE(sim.error().contains(QStringLiteral("--delivery-latency"))) << sim.error().toStdString();
    }
}
