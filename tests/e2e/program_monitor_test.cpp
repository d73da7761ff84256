// The monitor path to its end against kor-sim over real pseudo-terminals: START puts the application into
// monitor mode, the CRC button asks for the parameter CRC, writes the listing with "E" and reads it back
// with "R". The window and kor-cli program --eeprom --verify, with a controller that does it right, one
// that reads a byte back wrong, and one whose monitor falls silent in the middle.

#include "check_fixture.h"
#include "tests/support/cli_process.h"

#include "platform/clock.h"
#include "programming/monitor_form.h"
#include "programming/program_form_new.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace kor {
namespace {

// A NEW bootloader without "x." at 9600 baud, as the connection window left it; the monitor opens after
// window 500 and knows the parameter CRC 000A. Every byte takes its line time, as on a real line.
const QString kMonitorController = QStringLiteral("[controller]\n"
                                                  "start = bootloader\n"
                                                  "throttle = true\n"
                                                  "[bootloader]\n"
                                                  "speed = 9600\n"
                                                  "eeprom_commands = false\n"
                                                  "[monitor]\n"
                                                  "enabled = after_window_500\n"
                                                  "crc = 000A\n");

// 15 bytes from 0100: VREF 1000 0100, VE 00FA, crc_fp 000A, OFFSET FFFE1DC0, MODE FE, HOURS 00011170.
const QByteArray kListing = "256+EEPROM\r\n"
                            "2,VREF,4096\r\n"
                            "2,VE,250\r\n"
                            "2,crc_fp,10\r\n"
                            "4,OFFSET,-123456\r\n"
                            "1,MODE,-2\r\n"
                            "4,HOURS,70000\r\n";
const QByteArray kEeprom = QByteArray::fromHex("100000FA000AFFFE1DC0FE00011170");
constexpr quint32 kBase = 0x100;

struct MonitorPathE2E : test::SimFixture {
    QString listing(const QByteArray& text = kListing) {
        const QString path = dir.filePath(QStringLiteral("par.txt"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }
    // START on the monitor path: the window waits with the CRC controls for the CRC button.
    std::unique_ptr<ProgramFormNEW> startMonitorPath() {
        pub.PortSettings = QStringLiteral("9600,N,8,1");
        pub.BootType = QStringLiteral("NEWBOOT");
        pub.BootOffersEeprom = false;
        store.set(kAppKORupgrader, QStringLiteral("Parameter"), listing());
        store.set(kAppKORupgrader, QStringLiteral("CEEP"), QStringLiteral("1"));
        auto f = std::make_unique<ProgramFormNEW>(ctx);
        f->show();
        QTest::mouseClick(f->StartCommand, Qt::LeftButton);
        EXPECT_EQ(f->run().monitorEntry(), MonitorEntry::Ready);
        EXPECT_TRUE(f->CRCCommand->isVisible());
        EXPECT_EQ(f->CRCParText->text(), QStringLiteral("000A"));
        return f;
    }
    static QStringList lines(const QListWidget* l) { return MonitorForm::lines(l); }
};

TEST_F(MonitorPathE2E, WindowWritesAndVerifiesTheListing) {
    ASSERT_TRUE(startSimText(kMonitorController)) << sim->error().toStdString();
    auto f = startMonitorPath();
    QTest::mouseClick(f->CRCCommand, Qt::LeftButton);

    EXPECT_TRUE(op.shown.empty()) << op.texts().join('|').toStdString();
    EXPECT_EQ(f->verification().crcCheck(), CrcVerification::CrcCheck::Match);
    EXPECT_EQ(f->EsitoEEpromProgramMonitor->text(), QStringLiteral("PASS"));
    EXPECT_EQ(f->CRCCommand->text(), QStringLiteral("LOG"));
    EXPECT_EQ(f->TextOperation->text(), QStringLiteral("RESTART THE CONTROLLER"));
    EXPECT_EQ(lines(f->monitorFormIfLoaded()->ListPar).size(), 7);
    EXPECT_EQ(lines(f->monitorFormIfLoaded()->ListPar)[4], QStringLiteral("0106\t 4\tOFFSET\t\t\t-123456"));
    EXPECT_EQ(lines(f->monitorFormIfLoaded()->ListParError).size(), 1);
    EXPECT_FALSE(f->line().isOpen());
    f->close();

    const test::SimMemory m = sim->stop();
    EXPECT_EQ(test::SimMemory::bytes(m.eeprom, kBase, int(kEeprom.size())).toHex(' '), kEeprom.toHex(' '));
    EXPECT_EQ(m.eeprom.size(), kEeprom.size()) << "nothing else was written";
    EXPECT_EQ(m.state.value("mode"), QStringLiteral("monitor"));
}

TEST_F(MonitorPathE2E, WindowListsTheRecordThatReadsBackWrong) {
    ASSERT_TRUE(startSimText(kMonitorController + "[faults]\nmonitor_bad_read = 0109\n"))
        << sim->error().toStdString();
    auto f = startMonitorPath();
    QTest::mouseClick(f->CRCCommand, Qt::LeftButton);
    EXPECT_EQ(f->EsitoEEpromProgramMonitor->text(), QStringLiteral("FAIL"));
    EXPECT_EQ(lines(f->monitorFormIfLoaded()->ListParError),
              QStringList({"Parameter\tParameter file value \tController Value",
                           "OFFSET\t\t-123456\t\t\t4294843841"}));
    EXPECT_EQ(op.beeps, 1);
    EXPECT_TRUE(op.shown.empty()) << op.texts().join('|').toStdString();
    const test::SimMemory m = sim->stop();
    EXPECT_EQ(test::SimMemory::bytes(m.eeprom, kBase, int(kEeprom.size())).toHex(' '), kEeprom.toHex(' '))
        << "written right; only its read-back is wrong";
}

TEST_F(MonitorPathE2E, WindowSurvivesAMonitorThatFallsSilent) {
    // The CRC query and five writes are answered: the second byte of crc_fp gets no answer.
    ASSERT_TRUE(startSimText(kMonitorController + "[faults]\nmonitor_silent_after = 6\n"))
        << sim->error().toStdString();
    auto f = startMonitorPath();
    const double start = Clock::seconds();
    QTest::mouseClick(f->CRCCommand, Qt::LeftButton);
    const double took = Clock::seconds() - start;
    EXPECT_LT(took, kMonitorAnswerMs / 1000.0 + 1.5) << "one bound, not one per record";
    ASSERT_EQ(op.shown.size(), 1u);
    EXPECT_EQ(op.shown[0].icon, Icon::Critical);
    EXPECT_TRUE(op.shown[0].text.contains(QLatin1String("at parameter crc_fp.")))
        << op.shown[0].text.toStdString();
    EXPECT_EQ(f->EsitoEEpromProgramMonitor->text(), QStringLiteral("FAIL"));
    EXPECT_EQ(f->CRCCommand->text(), QStringLiteral("LOG"));
    EXPECT_EQ(lines(f->monitorFormIfLoaded()->ListParError).value(1), QStringLiteral("crc_fp\t\t 10\t\t\t"));
    EXPECT_TRUE(f->ExitCommand->isEnabled());
    EXPECT_FALSE(f->line().isOpen());
    QTest::mouseClick(f->ExitCommand, Qt::LeftButton);
    EXPECT_FALSE(f->isVisible());
    const test::SimMemory m = sim->stop();
    EXPECT_EQ(m.eeprom.size(), 5);
}

// A monitor whose banner is longer than the characters the entry waits for ("QE monitor 2.04" CR LF, 17
// characters), open at once: each START enters it at the first request, and the CRC button's pass finds
// its CR, not the banner's tail. Twenty windows in a row, each on a throttled line.
TEST_F(MonitorPathE2E, WindowPassesTwentyTimesOnAThrottledLine) {
    const QString scenario =
        QString(kMonitorController)
            .replace(QStringLiteral("enabled = after_window_500"),
                     QStringLiteral("enabled = always\nbanner = \"QE monitor 2.04\\r\\n\""));
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(startSimText(scenario)) << sim->error().toStdString();
        auto f = startMonitorPath();
        QTest::mouseClick(f->CRCCommand, Qt::LeftButton);
        EXPECT_TRUE(op.shown.empty()) << op.texts().join('|').toStdString();
        EXPECT_EQ(f->verification().crcCheck(), CrcVerification::CrcCheck::Match);
        EXPECT_EQ(f->EsitoEEpromProgramMonitor->text(), QStringLiteral("PASS"));
        f->close();
        const test::SimMemory m = sim->stop();
        EXPECT_EQ(test::SimMemory::bytes(m.eeprom, kBase, int(kEeprom.size())).toHex(' '),
                  kEeprom.toHex(' '));
        EXPECT_FALSE(m.state.contains(QStringLiteral("window.500"))) << "entered at the first request";
        op.clear();
        if (HasFailure()) break;
    }
}

// ---------------------------------------------------------------------------------------------- kor-cli

using Cli = test::CliProcess;
using Result = test::CliResult;

const QString kMonitorPathCli = QStringLiteral("[controller]\n"
                                               "throttle = true\n"
                                               "[bootloader]\n"
                                               "eeprom_commands = false\n"
                                               "[monitor]\n"
                                               "crc = 000A\n");

struct VerifyCliCase {
    const char* what;
    QString faults;    // added to the scenario
    QStringList extra; // added to the command line
    int status;
    const char* out; // after "check: PASS\ncrc: 000A\nmonitor: ready\n"
    int eepromBytes;
};

TEST(ProgramVerifyCli, MonitorPathToTheEnd) {
    const VerifyCliCase cases[] = {
        {"pass", {}, {}, 0, "crc-check: PASS\neeprom-verify: PASS\n", 15},
        {"wrong read-back",
         "[faults]\nmonitor_bad_read = 0100\n",
         {},
         1,
         "crc-check: PASS\nmismatch: VREF file=4096 controller=4352\neeprom-verify: FAIL\n",
         15},
        {"silent monitor",
         "[faults]\nmonitor_silent_after = 3\n",
         {},
         1,
         "crc-check: PASS\nmismatch: VE file=250 controller=\neeprom-verify: FAIL\n",
         2},
        {"CRC mismatch, no",
         "[monitor]\ncrc = 000B\n",
         {"--no"},
         1,
         "crc-check: FAIL\neeprom-verify: SKIPPED\n",
         0},
        {"CRC mismatch, yes",
         "[monitor]\ncrc = 000B\n",
         {"--yes"},
         1,
         "crc-check: FAIL\neeprom-verify: PASS\n",
         15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        QString scenario = kMonitorPathCli;
        if (c.faults.startsWith(QLatin1String("[monitor]")))
            scenario.replace(QStringLiteral("crc = 000A"), c.faults.mid(10).trimmed());
        else
            scenario += c.faults;
        auto sim = test::SimProcess::fromText(scenario);
        ASSERT_TRUE(sim->started()) << qPrintable(sim->error());
        const QString listing = dir.filePath(QStringLiteral("par.txt"));
        {
            QFile f(listing);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(kListing);
        }
        const Result r =
            Cli(test::boundStore(dir, sim->device()),
                QStringList{"program", "--eeprom", listing, "--verify", "--app-dir", dir.path()} + c.extra)
                .finish(60000);
        EXPECT_EQ(r.status, c.status) << qPrintable(r.err);
        EXPECT_EQ(r.out, QStringLiteral("check: PASS\ncrc: 000A\nmonitor: ready\n") + QLatin1String(c.out))
            << qPrintable(r.err);
        const test::SimMemory m = sim->stop();
        EXPECT_EQ(m.eeprom.size(), c.eepromBytes);
        if (c.eepromBytes == 15) {
            EXPECT_EQ(test::SimMemory::bytes(m.eeprom, kBase, 15).toHex(' '), kEeprom.toHex(' '));
        }
    }
}

// The same monitor path from kor-cli, twenty runs (two at a time, each against its own throttled
// simulator), half of them with the long banner: every one writes the listing, reads it back and exits 0,
// with or without --verify.
TEST(ProgramVerifyCli, TwentyRunsOnAThrottledLineAllPass) {
    QTemporaryDir dir;
    const QString listing = dir.filePath(QStringLiteral("par.txt"));
    {
        QFile f(listing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kListing);
    }
    const QString longBanner =
        kMonitorPathCli + QStringLiteral("enabled = always\nbanner = \"QE monitor 2.04\\r\\n\"\n");
    int passed = 0;
    for (int pair = 0; pair < 10; ++pair) {
        std::unique_ptr<test::SimProcess> sims[2];
        std::unique_ptr<Cli> runs[2];
        for (int k = 0; k < 2; ++k) {
            sims[k] = test::SimProcess::fromText(k == 0 ? kMonitorPathCli : longBanner);
            ASSERT_TRUE(sims[k]->started()) << qPrintable(sims[k]->error());
            // Each run its own application folder: two runs in one folder are refused by design.
            const QString appDir = dir.filePath(QStringLiteral("app%1").arg(k));
            QDir().mkpath(appDir);
            QStringList args{"program", "--eeprom", listing, "--app-dir", appDir};
            if (pair % 2) args << "--verify";
            runs[k] = std::make_unique<Cli>(
                test::boundStore(dir, QStringLiteral("s%1-%2.ini").arg(pair).arg(k), sims[k]->device()),
                args);
        }
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(QStringLiteral("run %1").arg(pair * 2 + k).toStdString());
            const Result r = runs[k]->finish(60000);
            EXPECT_EQ(r.status, 0) << qPrintable(r.err);
            EXPECT_EQ(r.out, QStringLiteral("check: PASS\ncrc: 000A\nmonitor: ready\ncrc-check: PASS\n"
                                            "eeprom-verify: PASS\n"))
                << qPrintable(r.err);
            const test::SimMemory m = sims[k]->stop();
            EXPECT_EQ(test::SimMemory::bytes(m.eeprom, kBase, 15).toHex(' '), kEeprom.toHex(' '));
            if (r.status == 0) ++passed;
        }
    }
    EXPECT_EQ(passed, 20);
}

TEST(ProgramVerifyCli, VerifyNeedsTheMonitorPathAndAListing) {
    QTemporaryDir dir;
    const Result usage = Cli(test::boundStore(dir, dir.filePath(QStringLiteral("no-tty"))),
                             {"program", "--flash", dir.filePath(QStringLiteral("app.s19")), "--verify"})
                             .finish(10000);
    EXPECT_EQ(usage.status, 64);
    EXPECT_TRUE(usage.err.contains(QLatin1String("--verify goes with --eeprom FILE")))
        << qPrintable(usage.err);

    // A bootloader with the EEPROM commands programs the EEPROM itself: --verify is noted and ignored.
    test::SimProcess sim(QStringLiteral("new-bootloader.ini"));
    ASSERT_TRUE(sim.started()) << qPrintable(sim.error());
    const QString listing = dir.filePath(QStringLiteral("par.txt"));
    {
        QFile f(listing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kListing);
    }
    const Result r = Cli(test::boundStore(dir, sim.device()),
                         {"program", "--eeprom", listing, "--verify", "--app-dir", dir.path()})
                         .finish(60000);
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, QStringLiteral("check: PASS\neeprom-erase: PASS\neeprom-program: PASS\n"));
    EXPECT_TRUE(r.err.contains(QLatin1String("--verify is ignored"))) << qPrintable(r.err);
}

} // namespace
} // namespace kor
