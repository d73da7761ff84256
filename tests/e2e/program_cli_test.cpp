// kor-cli program against simulated controllers, as a production script runs it.

#include "check_fixture.h"
#include "tests/support/cli_process.h"

#include "programming/srecord_writer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

namespace kor {
namespace {

using Cli = test::CliProcess;
using Result = test::CliResult;

// Builds n test bytes where byte i is (i*31+5) & 0xFF, e.g. 5, 36, 67 for i = 0, 1, 2, and 28 for
// i = 9. Because 31 is odd, every 256 consecutive bytes are distinct, so data written at a shifted
// address cannot compare equal.
QByteArray pattern(int n) {
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char((i * 31 + 5) & 0xFF));
    return b;
}

// Writes data as S-records starting at the given address, between a header named "app" and an S9
// end record. Every call in a directory writes the same app.s19, so two listings that must coexist
// need separate directories.
QString writeListing(const QTemporaryDir& dir, const QByteArray& data, quint32 address) {
    const QString path = dir.filePath(QStringLiteral("app.s19"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(SRecordWriter::header("app") + "\r\n");
    for (const auto& r : SRecordWriter::dataRecords(address, data))
        f.write(r + "\r\n");
    f.write(SRecordWriter::end('9', 0) + "\r\n");
    return path;
}

// The typical update: connection check (the line goes to 38400 baud), erase, program, application start.
TEST(ProgramCliAgainstSim, ProgramsTheFlashAndStartsTheApplication) {
    // The new-bootloader scenario is the standard controller, taken from a scenario file.
    QTemporaryDir dir;
    test::SimProcess sim(QStringLiteral("new-bootloader.ini"));
    ASSERT_TRUE(sim.started()) << qPrintable(sim.error());
    // The listing holds 2048 pattern bytes at 0x4000, checked byte for byte in the simulator's
    // flash after the run.
    const QByteArray data = pattern(2048);
    const QString listing = writeListing(dir, data, 0x4000);
    const Result r =
        Cli(test::boundStore(dir, "s.ini", sim.device()), {"program", "--flash", listing, "--run"})
            .finish(60000);
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, QStringLiteral("check: PASS\nflash-erase: PASS\nflash-program: PASS\nrun: PASS\n"));
    // The progress line on standard error counts records as they are sent. Standard output keeps
    // only the step outcomes.
    EXPECT_TRUE(r.err.contains(QLatin1String("program: record 129/129"))) << qPrintable(r.err);
    // The controller's waits are named on the progress lines, counting down.
    for (const char* wait : {"program: Waiting for the controller to start its bootloader: 1 s left\n",
                             "program: Waiting for the controller after the flash erase: 3 s left\n",
                             "program: Waiting for the controller after the flash erase: 2 s left\n",
                             "program: Waiting for the controller after the flash erase: 1 s left\n"})
        EXPECT_EQ(r.err.count(QLatin1String(wait)), 1) << wait << "\n" << qPrintable(r.err);
    // stop() ends the simulator and returns its memory and state. The comparisons are made in hex
    // so that a mismatch prints readably.
    const test::SimMemory m = sim.stop();
    EXPECT_EQ(test::SimMemory::bytes(m.flash, 0x4000, data.size()).toHex(), data.toHex());
    // --run must have started the application exactly once.
    EXPECT_EQ(m.state.value("app_starts"), QStringLiteral("1"));
}

// A CliProcess starts on construction. The vfp run is started first and only collected at the end,
// so it runs alongside the three quick runs below.
TEST(ProgramCliAgainstSim, FailuresGiveTheirStatusAndLines) {
    QTemporaryDir dir;
    const QString listing = writeListing(dir, pattern(64), 0);

    auto vfpSim = test::SimProcess::fromText(QStringLiteral("[bootloader]\nerase_result = vfp\n"));
    ASSERT_TRUE(vfpSim->started()) << qPrintable(vfpSim->error());
    Cli vfpRun(test::boundStore(dir, "vfp.ini", vfpSim->device()), {"program", "--flash", listing, "--run"});

    // The store is bound to a path in the temporary directory that does not exist, so check fails
    // when it opens the port.
    const QString noPort = test::boundStore(dir, "none.ini", dir.filePath(QStringLiteral("no-tty")));
    // Status 2 means the port failed. Without --run there is no run line, but the erase and
    // program steps that were asked for show as SKIPPED.
    const Result port = Cli(noPort, {"program", "--flash", listing}).finish(20000);
    EXPECT_EQ(port.status, 2) << qPrintable(port.err);
    EXPECT_EQ(port.out, QStringLiteral("check: FAIL\nflash-erase: SKIPPED\nflash-program: SKIPPED\n"))
        << "every operation asked for and not reached";
    EXPECT_TRUE(port.err.contains(QLatin1String("does not exist"))) << qPrintable(port.err);
    EXPECT_FALSE(port.err.contains(QLatin1String("already open"))) << qPrintable(port.err);

    // A listing that cannot be read is refused with status 64 before any port is opened, and
    // nothing reaches standard output.
    const Result missing = Cli(noPort, {"program", "--flash", dir.filePath("absent.s19")}).finish(10000);
    EXPECT_EQ(missing.status, 64);
    EXPECT_TRUE(missing.out.isEmpty());
    // program with --run but no listing is a usage error.
    const Result usage = Cli(noPort, {"program", "--run"}).finish(10000);
    EXPECT_EQ(usage.status, 64);

    const Result r = vfpRun.finish(60000);
    EXPECT_EQ(r.status, 1) << qPrintable(r.err);
    // The refused erase fails the run (status 1). The program step is SKIPPED, while run still
    // reports FAIL instead of being skipped.
    EXPECT_EQ(r.out, QStringLiteral("check: PASS\nflash-erase: FAIL\nflash-program: SKIPPED\nrun: FAIL\n"));
    EXPECT_TRUE(r.err.contains(QLatin1String("Warning (critical): Vfp not present"))) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(QLatin1String("Error (exclamation): Impossible Run Application")))
        << qPrintable(r.err);
}

} // namespace
} // namespace kor

namespace kor {
namespace {

// Writes the given bytes unchanged to a file in the directory and returns its path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path;
}

// First line: the start address, 512. Each later line: size in bytes, name, value.
const QByteArray kParameterListing = "512\r\n2,VREF,4096\r\n2,VE,250\r\n2,crc_fp,10\r\n4,HOURS,70000\r\n";

TEST(ProgramCliAgainstSim, ProgramsTheEepromThroughTheBootloader) {
    QTemporaryDir dir;
    test::SimProcess sim(QStringLiteral("new-bootloader.ini"));
    ASSERT_TRUE(sim.started()) << qPrintable(sim.error());
    // This listing, with VREF overridden by --vref, goes through the bootloader's EEPROM erase and
    // program.
    const QString listing = writeFile(dir, "par.txt", kParameterListing);
    const Result r = Cli(test::boundStore(dir, "s.ini", sim.device()),
                         {"program", "--eeprom", listing, "--vref", "5000", "--app-dir", dir.path()})
                         .finish(60000);
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, QStringLiteral("check: PASS\neeprom-erase: PASS\neeprom-program: PASS\n"));
    // No tmp.s19 may be left behind in the app directory after the run.
    EXPECT_FALSE(QFile::exists(dir.filePath("tmp.s19")));
    const test::SimMemory m = sim.stop();
    // 512 = 0x200: VREF 5000 (from the command line), VE 250, crc_fp 10, HOURS 70000.
    EXPECT_EQ(test::SimMemory::bytes(m.eeprom, 0x200, 10).toHex(), QByteArray("138800fa000a00011170"));
    // Nothing beyond the listing's 10 bytes was written.
    EXPECT_EQ(m.eeprom.size(), 10);
    // No --run was given, so the application was never started.
    EXPECT_EQ(m.state.value("app_starts"), QStringLiteral("0"));
}

// Without "x." in the menu the parameters go through the application's monitor mode: kor-cli prints the
// listing's parameter CRC and goes on as the window's CRC button does, with or without --verify.
TEST(ProgramCliAgainstSim, MonitorPathPrintsTheParameterCrc) {
    QTemporaryDir dir;
    // --throttle is passed to the simulator for this scenario.
    test::SimProcess sim(QStringLiteral("monitor-path.ini"), {"--throttle"});
    ASSERT_TRUE(sim.started()) << qPrintable(sim.error());
    const QString listing = writeFile(dir, "par.txt", kParameterListing);
    const Result r = Cli(test::boundStore(dir, "s.ini", sim.device()),
                         {"program", "--eeprom", listing, "--app-dir", dir.path()})
                         .finish(60000);
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    // Without --verify the output still ends with crc-check and eeprom-verify. 000A is the crc_fp
    // value 10 from the listing.
    EXPECT_EQ(r.out, QStringLiteral("check: PASS\ncrc: 000A\nmonitor: ready\ncrc-check: PASS\n"
                                    "eeprom-verify: PASS\n"));
    const test::SimMemory m = sim.stop();
    // No --vref was given, so VREF keeps the listing's 4096 (0x1000) instead of 5000.
    EXPECT_EQ(test::SimMemory::bytes(m.eeprom, 0x200, 10).toHex(), QByteArray("100000fa000a00011170"))
        << "the listing is in the EEPROM";
    EXPECT_EQ(m.state.value("mode"), QStringLiteral("monitor"));
    // The monitor path writes without erasing the EEPROM.
    EXPECT_EQ(m.state.value("eeprom_erases"), QStringLiteral("0"));
}

// VREF and VE are written by the bootloader path only: a listing without them goes through the monitor
// path written and verified, and is refused by the bootloader path once the check has found it, with the
// controller's application started again and nothing erased.
TEST(ProgramCliAgainstSim, AListingWithoutVrefAndVeIsRefusedOnlyWhereTheyAreWritten) {
    QTemporaryDir dir;
    // Without VREF and VE the listing is 6 bytes at 0x200: crc_fp 10 as 000A and HOURS 70000 as
    // 00011170.
    const QString listing = writeFile(dir, "par.txt", "512\r\n2,crc_fp,10\r\n4,HOURS,70000\r\n");
    // One expected outcome per scenario. eeprom holds the expected hex and appStarts the expected
    // number of application starts.
    struct Case {
        const char* scenario;
        int status;
        const char* out;
        const char* eeprom; // hex from 0x200; empty: nothing written
        const char* appStarts;
    };
    const Case cases[] = {
        {"monitor-path.ini", 0,
         "check: PASS\ncrc: 000A\nmonitor: ready\ncrc-check: PASS\neeprom-verify: PASS\n", "000a00011170",
         "1"},
        {"new-bootloader.ini", 1, "check: PASS\neeprom-erase: SKIPPED\neeprom-program: SKIPPED\n", "", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        test::SimProcess sim(QString::fromLatin1(c.scenario), {"--throttle"});
        ASSERT_TRUE(sim.started()) << qPrintable(sim.error());
        // Settings files are named after the expected status (0.ini, 1.ini), so the two cases do
        // not share a store.
        const Result r = Cli(test::boundStore(dir, QStringLiteral("%1.ini").arg(c.status), sim.device()),
                             {"program", "--eeprom", listing, "--verify", "--app-dir", dir.path()})
                             .finish(90000);
        EXPECT_EQ(r.status, c.status) << qPrintable(r.err);
        EXPECT_EQ(r.out, QString::fromLatin1(c.out)) << qPrintable(r.err);
        if (c.status != 0) {
            // The refusal names the missing parameter.
            EXPECT_TRUE(r.err.contains(QLatin1String("there is no parameter VREF"))) << qPrintable(r.err);
        }
        const test::SimMemory m = sim.stop();
        // qstrlen/2 turns hex length into a byte count: 12 characters compare 6 bytes, and an
        // empty string compares none.
        EXPECT_EQ(test::SimMemory::bytes(m.eeprom, 0x200, int(qstrlen(c.eeprom) / 2)).toHex(),
                  QByteArray(c.eeprom));
        EXPECT_EQ(m.state.value("eeprom_erases"), QStringLiteral("0"));
        // Both cases end with one application start. In the refused bootloader case that start is
        // the restart after the refusal.
        EXPECT_EQ(m.state.value("app_starts"), QString::fromLatin1(c.appStarts));
        if (c.status != 0) {
            // After the refusal the controller is back in its application, not left in the
            // bootloader.
            EXPECT_EQ(m.state.value("mode"), QStringLiteral("application"));
        }
    }
}

// A monitor may end its answer to a write with a line end or not: on a line at its real rate every answer is
// read to its end, so none is taken for the next command's, and the read-back finds the listing.
TEST(ProgramCliAgainstSim, MonitorWriteAnswersWithOrWithoutALineEnd) {
    QTemporaryDir dir;
    // crc_fp 1 matches crc = 0001 in the scenario below.
    QByteArray par = "512\r\n2,crc_fp,1\r\n";
    // 14 entries rotate through 1, 2 and 4 bytes, named B, W or L plus i, with value i*17+1. For
    // example i = 2 gives "4,L2,35". The largest byte value is 205 (B12), so every value fits its
    // size, and the listing totals 2 + 5 + 10 + 16 = 33 bytes.
    for (int i = 0; i < 14; ++i)
        par += (i % 3 == 0   ? "1,B"
                : i % 3 == 1 ? "2,W"
                             : "4,L") +
               QByteArray::number(i) + "," + QByteArray::number(i * 17 + 1) + "\r\n";
    const QString listing = writeFile(dir, "par.txt", par);
    // The three ways the monitor ends a write answer: star then CR, star then CR LF, and a bare
    // star. They are written as escapes inside the quoted scenario value.
    for (const char* answer : {"*\\r", "*\\r\\n", "*"}) {
        SCOPED_TRACE(answer);
        auto sim = test::SimProcess::fromText(
            QStringLiteral(
                "[bootloader]\neeprom_commands = false\n[monitor]\ncrc = 0001\nwrite_answer = \"%1\"\n"
                "[windows]\n999 = 000000\n")
                .arg(QLatin1String(answer)),
            {"--throttle"});
        ASSERT_TRUE(sim->started()) << qPrintable(sim->error());
        // Store names come from the answer's length (s3, s5, s1), one per case.
        const Result r =
            Cli(test::boundStore(dir, QStringLiteral("s%1.ini").arg(qstrlen(answer)), sim->device()),
                {"program", "--eeprom", listing, "--verify", "--app-dir", dir.path()})
                .finish(90000);
        EXPECT_EQ(r.status, 0) << qPrintable(r.out) << qPrintable(r.err);
        EXPECT_TRUE(r.out.endsWith(QLatin1String("crc-check: PASS\neeprom-verify: PASS\n")))
            << qPrintable(r.out);
        // A mismatch would show that an answer had been taken as the next command's.
        EXPECT_FALSE(r.out.contains(QLatin1String("mismatch"))) << qPrintable(r.out);
        EXPECT_FALSE(r.err.contains(QLatin1String("mismatch"))) << qPrintable(r.err);
        // Each case stops its own simulator before the next one starts.
        sim->stop();
    }
}

TEST(ProgramCliAgainstSim, SplitterBoxProgramsAndStartsTheHVModule) {
    QTemporaryDir dir;
    test::SimProcess sim(QStringLiteral("splitter-box.ini"));
    ASSERT_TRUE(sim.started()) << qPrintable(sim.error());
    const QByteArray data = pattern(256);
    const QString listing = writeListing(dir, data, 0x800);
    // --device-type is a global option before the program action. Only the HV listing is given, at
    // 0x800.
    const Result r = Cli(test::boundStore(dir, "s.ini", sim.device()),
                         {"--device-type", "Splitter Box", "program", "--hv-flash", listing, "--hv-run"})
                         .finish(120000);
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    // The controller's application is started (run) before the HV module is erased, programmed and
    // started.
    EXPECT_EQ(r.out, QStringLiteral("check: PASS\nrun: PASS\nhv-flash-erase: PASS\nhv-flash-program: PASS\n"
                                    "hv-run: PASS\n"));
    const test::SimMemory m = sim.stop();
    // The HV data lands in the HV module's own memory, not in the controller's flash.
    EXPECT_EQ(test::SimMemory::bytes(m.hvflash, 0x800, int(data.size())).toHex(), data.toHex());
    EXPECT_EQ(m.state.value("hv_app_starts"), QStringLiteral("1"));
}

// Every case must be refused with status 64 before the line. The store points at a missing port,
// so reaching the line would give status 2 instead.
TEST(ProgramCli, WrongCommandLinesTouchNoController) {
    QTemporaryDir dir;
    const QString store = test::boundStore(dir, "s.ini", dir.filePath(QStringLiteral("no-tty")));
    // An S-record listing, used for the HV and flash options.
    const QString hv = writeListing(dir, pattern(16), 0);
    const QString bad = writeFile(dir, "bad.txt", "512\r\n3,VREF,1\r\n");
    const QString good = writeFile(dir, "par.txt", kParameterListing);
    struct Case {
        const char* what;
        QStringList args;
        const char* says;
    };
    const Case cases[] = {
        {"HV without the splitter box", {"program", "--hv-run"}, "--device-type"},
        {"HV flash without the splitter box", {"program", "--hv-flash", hv}, "--device-type"},
        {"VREF without EEPROM", {"program", "--flash", hv, "--vref", "1"}, "--vref"},
        {"malformed parameter listing", {"program", "--eeprom", bad}, "line 2"},
        {"missing parameter listing", {"program", "--eeprom", dir.filePath("absent.txt")}, "cannot read"},
        {"EEPROM option without its file", {"program", "--eeprom"}, "unexpected --eeprom"},
        {"unknown option", {"program", "--eeprom", good, "--vee", "1"}, "unexpected --vee"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = Cli(store, c.args).finish(10000);
        EXPECT_EQ(r.status, 64) << qPrintable(r.err);
        EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);
        // Each refusal must name the option or place at fault.
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << qPrintable(r.err);
    }
}

// Behind the splitter box, a controller whose third flash record is refused (its bootloader at 9600, no
// speed offer): the controller's application is not started, and the HV sequence is not entered, so
// nothing of the HV listing reaches the controller's flash.
TEST(ProgramCliAgainstSim, NoHvSequenceAfterAControllerFailure) {
    QTemporaryDir dir;
    // The third flash record is refused, and the bootloader offers no faster speed.
    auto sim = test::SimProcess::fromText(
        QStringLiteral("[bootloader]\nspeed_offer = none\n[hv]\npresent = true\n[windows]\n999 = 000000\n"
                       "[faults]\nrecord_target = flash\nrecord_nack = 3\n"));
    ASSERT_TRUE(sim->started()) << qPrintable(sim->error());
    const QString app = writeListing(dir, pattern(256), 0x1000);
    QTemporaryDir hvDir;
    // The HV listing lives in its own directory because writeListing always writes app.s19 and
    // would overwrite the controller's listing.
    const QString hv = writeListing(hvDir, pattern(64), 0x2000);
    const QString par = writeFile(dir, "par.txt", kParameterListing);
    const Result r = Cli(test::boundStore(dir, "s.ini", sim->device()),
                         {"--device-type", "Splitter Box", "program", "--flash", app, "--eeprom", par,
                          "--hv-flash", hv, "--hv-run", "--run", "--app-dir", dir.path()})
                         .finish(120000);
    // The controller's failure sets the status to 1. EEPROM and the whole HV sequence show as
    // SKIPPED, while run reports FAIL.
    EXPECT_EQ(r.status, 1) << qPrintable(r.err);
    EXPECT_EQ(r.out,
              QStringLiteral("check: PASS\nflash-erase: PASS\nflash-program: FAIL\neeprom-erase: SKIPPED\n"
                             "eeprom-program: SKIPPED\nrun: FAIL\nhv-flash-erase: SKIPPED\n"
                             "hv-flash-program: SKIPPED\nhv-run: SKIPPED\n"));
    // The refusal to start the application is reported exactly once.
    EXPECT_EQ(r.err.count(QLatin1String("Impossible Run Application")), 1) << qPrintable(r.err);
    const test::SimMemory m = sim->stop();
    // Exactly one flash erase happened, and no EEPROM or HV erase.
    EXPECT_EQ(m.state.value("flash_erases"), QStringLiteral("1"));
    EXPECT_EQ(m.state.value("eeprom_erases"), QStringLiteral("0")) << "the calibration stays where it is";
    EXPECT_EQ(m.state.value("hv_flash_erases"), QStringLiteral("0"));
    EXPECT_EQ(m.state.value("app_starts"), QStringLiteral("0"));
    EXPECT_EQ(m.state.value("mode"), QStringLiteral("bootloader"));
    EXPECT_TRUE(m.hvflash.isEmpty());
    // 0x2000 is the HV listing's address. The controller's flash there still reads 0xFF, so none
    // of the HV data was written to it.
    EXPECT_EQ(test::SimMemory::bytes(m.flash, 0x2000, 64), QByteArray(64, '\xFF'))
        << "no HV record in the controller's flash";
}

// On the monitor path a failed flash step refuses the application start: no "z", no monitor, no CRC.
TEST(ProgramCliAgainstSim, NoMonitorEntryAfterAFailedFlashStep) {
    QTemporaryDir dir;
    // eeprom_commands = false sends the EEPROM through the monitor, and the third flash record is
    // again refused.
    auto sim = test::SimProcess::fromText(
        QStringLiteral("[bootloader]\neeprom_commands = false\n[monitor]\nenabled = always\ncrc = 000A\n"
                       "[windows]\n999 = 000000\n[faults]\nrecord_target = flash\nrecord_nack = 3\n"));
    ASSERT_TRUE(sim->started()) << qPrintable(sim->error());
    const QString app = writeListing(dir, pattern(256), 0x1000);
    const QString par = writeFile(dir, "par.txt", kParameterListing);
    const Result r =
        Cli(test::boundStore(dir, "s.ini", sim->device()), {"program", "--flash", app, "--eeprom", par})
            .finish(60000);
    EXPECT_EQ(r.status, 1) << qPrintable(r.err);
    // The monitor step is SKIPPED instead of being entered, so no crc or crc-check line appears.
    EXPECT_EQ(r.out,
              QStringLiteral("check: PASS\nflash-erase: PASS\nflash-program: FAIL\nmonitor: SKIPPED\n"));
    EXPECT_EQ(r.err.count(QLatin1String("Impossible Run Application")), 1) << qPrintable(r.err);
    const test::SimMemory m = sim->stop();
    EXPECT_EQ(m.state.value("app_starts"), QStringLiteral("0"));
    // The controller stays in its bootloader, with no application start.
    EXPECT_EQ(m.state.value("mode"), QStringLiteral("bootloader"));
}

} // namespace
} // namespace kor

namespace kor {
namespace {

// After a flash kor-cli prints the acknowledgement delays on standard error, beside the step's duration;
// standard output keeps its lines. A simulated USB latency timer shows in them (they cannot be shorter).
TEST(ProgramCliAgainstSim, PrintsTheAcknowledgementDelaysOfTheFlash) {
    QTemporaryDir dir;
    const QString listing = writeListing(dir, pattern(256), 0x4000);
    // 25 ms is the delivery latency passed to the simulator in the second pass. The first pass
    // uses 0.
    constexpr int kLatencyMs = 25;
    for (const int latency : {0, kLatencyMs}) {
        test::SimProcess sim(
            QStringLiteral("new-bootloader.ini"),
            {QStringLiteral("--throttle"), QStringLiteral("--delivery-latency"), QString::number(latency)});
        ASSERT_TRUE(sim.started()) << qPrintable(sim.error());
        // One settings file per latency (s0.ini, s25.ini).
        const Result r = Cli(test::boundStore(dir, QStringLiteral("s%1.ini").arg(latency), sim.device()),
                             {"program", "--flash", listing})
                             .finish(60000);
        EXPECT_EQ(r.status, 0) << qPrintable(r.err);
        EXPECT_EQ(r.out, QStringLiteral("check: PASS\nflash-erase: PASS\nflash-program: PASS\n"));
        // Mean and maximum each have one decimal place. MultilineOption lets ^ and $ match the
        // ack-delay line anywhere in standard error.
        const QRegularExpression ack(QStringLiteral("^ack-delay: mean (\\d+\\.\\d) ms, max (\\d+\\.\\d) ms$"),
                                     QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = ack.match(r.err);
        ASSERT_TRUE(m.hasMatch()) << qPrintable(r.err);
        const double mean = m.captured(1).toDouble(), max = m.captured(2).toDouble();
        // The mean can never exceed the maximum.
        EXPECT_LE(mean, max);
        if (latency > 0) {
            // Allows 2 ms below the simulated latency: with 25 ms the mean must be at least 23.
            EXPECT_GE(mean, latency - 2) << qPrintable(r.err);
        }
        // After the flash-program outcome line.
        EXPECT_GT(r.err.indexOf(QLatin1String("ack-delay:")),
                  r.err.indexOf(QLatin1String("flash-program: PASS")));
    }
}

} // namespace
} // namespace kor
