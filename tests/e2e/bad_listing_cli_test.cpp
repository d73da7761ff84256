// kor-cli program against a controller whose flash and EEPROM already hold a good program and parameter
// set, with the wrong file chosen: every listing the bootloader cannot take whole is refused before the
// port is opened, so the controller's memories stay exactly as they were and not a byte reaches it.

#include "check_fixture.h"
#include "tests/support/cli_process.h"
#include "tests/support/sim_process.h"

#include "core/keys.h"
#include "platform/port_map.h"
#include "platform/settings_store.h"
#include "programming/srecord_writer.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kor {
namespace {

using Cli = test::CliProcess;
using Result = test::CliResult;

// A controller with a program and a calibrated parameter set.
const QString kPreloaded = QStringLiteral("[flash]\n"
                                          "0000 = 0102030405060708090A0B0C0D0E0F10\n"
                                          "4000 = A5A5A5A5\n"
                                          "[eeprom]\n"
                                          "0200 = 138800FA000A00011170\n");

// Writes content under name in dir and returns the path; a failed open is recorded but not fatal,
// so the case still runs.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path;
}

// A fixed seed and a linear congruential step (the arithmetic wraps modulo 2^32 in quint32) make
// the "random bytes" listing the same on every run. Each byte is the top 8 bits of the state,
// because the low bits of such a generator repeat with short periods.
QByteArray randomBytes(int n) {
    QByteArray b;
    quint32 x = 12345;
    for (int i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b.append(char(x >> 24));
    }
    return b;
}

QByteArray goodRecords(int n) {
    QByteArray out = SRecordWriter::header("app") + "\r\n";
    QByteArray data(16, '\x5A');
    for (int i = 0; i < n; ++i)
        out += SRecordWriter::data('1', quint32(0x1000 + 16 * i), data) + "\r\n";
    return out;
}

TEST(BadListingsAgainstAPreloadedController, NothingIsErasedAndNoByteIsSent) {
    QTemporaryDir dir;
    auto sim = test::SimProcess::fromText(kPreloaded);
    ASSERT_TRUE(sim->started()) << qPrintable(sim->error());
    const QString store = test::boundStore(dir, sim->device());

    auto corrupt = [](QByteArray listing, int lineIndex) {
        QList<QByteArray> lines = listing.split('\n');
        QByteArray& l = lines[lineIndex];
        const qsizetype last = l.size() - 2; // the checksum's last digit, before the CR
        l[last] = l[last] == '0' ? '1' : '0';
        return lines.join('\n');
    };
    const QByteArray badFirst = corrupt(goodRecords(3), 0);
    const QByteArray badMiddle = corrupt(goodRecords(50), 25);
    const QByteArray odd = goodRecords(2) + "S10500000102F\r\n";
    // Many short lines, records all but the last (the whole file is read).
    QByteArray shortLines = goodRecords(1);
    for (int i = 0; i < 200000; ++i)
        shortLines += "S9030000FC\r\n";
    shortLines += "xyz\r\n";
    QByteArray manyParameters = "0\r\n";
    for (int i = 0; i < 100000; ++i)
        manyParameters += "2,P" + QByteArray::number(i) + ",1\r\n";
    // 4 << 20 is 4 194 304 digits; with "2,VE," in front, the field's line is 4 194 309 bytes, the
    // count the message quotes in place of the line.
    const QByteArray hugeField = "512\r\n2,VREF,4096\r\n2,VE," + QByteArray(4 << 20, '7') + "\r\n";
    const QString goodPar = writeFile(dir, "par.txt", "512\r\n2,VREF,4096\r\n2,VE,250\r\n");

    struct Case {
        const char* what;
        QStringList args;
        QString says; // the message on standard error
    };
    // Building the cases writes every listing into dir before any CLI runs; only the flash cases
    // add --run.
    auto flash = [&](const char* name, const QByteArray& content) {
        return QStringList{"program", "--flash", writeFile(dir, QString::fromLatin1(name), content), "--run"};
    };
    auto eeprom = [&](const char* name, const QByteArray& content) {
        return QStringList{"program", "--eeprom", writeFile(dir, QString::fromLatin1(name), content)};
    };
    const Case cases[] = {
        {"empty file", flash("empty.s19", {}), "empty.s19: the listing holds no S-record"},
        {"random bytes", flash("random.s19", randomBytes(4096)), "random.s19, line "},
        {"a text with w, x and y in it",
         flash("text.s19", "hello world, this is not a program listing: xyz\r\n" + goodRecords(2)),
         "text.s19, line 1: \"hello world, this is not a program listing: xyz\" is not an S-record"},
        {"NUL bytes", flash("nul.s19", QByteArray(512, '\0')), "nul.s19, line 1: binary data (byte 00"},
        {"bad checksum in the first record", flash("first.s19", badFirst), "first.s19, line 1: "},
        {"bad checksum in a middle record", flash("middle.s19", badMiddle), "middle.s19, line 26: "},
        {"odd-length record", flash("odd.s19", odd), "odd.s19, line 4: "},
        {"many short lines", flash("short.s19", shortLines),
         "short.s19, line 200003: \"xyz\" is not an S-record"},
        {"100 000 parameters", eeprom("many.txt", manyParameters),
         "many.txt, line 32770: P32768: the EEPROM image runs past FFFF"},
        {"a huge field", eeprom("huge.txt", hugeField), "... (4194309 bytes) is longer than a listing line"},
        {"VREF that is no number",
         {"program", "--eeprom", goodPar, "--vref", "abc"},
         "VREF: \"abc\" is not a decimal number"},
        {"VE that does not fit",
         {"program", "--eeprom", goodPar, "--ve", "70000"},
         "VE: the value 70000 does not fit 2 byte(s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = Cli(store, c.args).finish(60000);
        // Status 64 is what every refused input gives; in the tests below, a refused record exits
        // 1 and a port failure exits 2.
        EXPECT_EQ(r.status, 64) << qPrintable(r.err);
        EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("kor-cli: program: "))) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(c.says)) << qPrintable(r.err.left(2000));
        // One bounded line: a huge field is never quoted whole.
        EXPECT_LT(r.err.size(), 1000);
    }

    // Stopping the simulator returns its memories and counters. Zero bytes received shows that no
    // case opened the port, and zero erases shows that nothing was cleared.
    const test::SimMemory m = sim->stop();
    EXPECT_EQ(m.state.value("bytes_received"), QStringLiteral("0"));
    EXPECT_EQ(m.state.value("flash_erases"), QStringLiteral("0"));
    EXPECT_EQ(m.state.value("eeprom_erases"), QStringLiteral("0"));
    EXPECT_EQ(test::SimMemory::bytes(m.flash, 0, 16).toHex(), QByteArray("0102030405060708090a0b0c0d0e0f10"));
    EXPECT_EQ(test::SimMemory::bytes(m.flash, 0x4000, 4).toHex(), QByteArray("a5a5a5a5"));
    // 20 bytes is the 16 at 0000 plus the 4 at 4000 of kPreloaded, so no case added flash;
    // likewise, 10 is the EEPROM's preloaded parameter set.
    EXPECT_EQ(m.flash.size(), 20);
    EXPECT_EQ(test::SimMemory::bytes(m.eeprom, 0x200, 10).toHex(), QByteArray("138800fa000a00011170"));
    EXPECT_EQ(m.eeprom.size(), 10);
}

// A FAIL carries its reason: the record the bootloader refused and its answer.
TEST(BadListingsAgainstAPreloadedController, ARefusedRecordGivesItsReason) {
    QTemporaryDir dir;
    auto sim =
        test::SimProcess::fromText(QStringLiteral("[faults]\nrecord_target = flash\nrecord_nack = 3\n"));
    ASSERT_TRUE(sim->started()) << qPrintable(sim->error());
    const QString listing = writeFile(dir, "app.s19", goodRecords(6));
    const Result r = Cli(test::boundStore(dir, sim->device()), {"program", "--flash", listing}).finish(60000);
    // Exit 1, with standard output listing the steps up to the one that failed; nothing is printed
    // after flash-program.
    EXPECT_EQ(r.status, 1) << qPrintable(r.err);
    EXPECT_EQ(r.out, QStringLiteral("check: PASS\nflash-erase: PASS\nflash-program: FAIL\n"));
    EXPECT_TRUE(r.err.contains(QStringLiteral("Warning (critical): Flash program error\n"
                                              "record 3 (line 3) refused: the bootloader answered "
                                              "\"ERR")))
        << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(QStringLiteral("reason: record 3 (line 3) refused: the bootloader answered "
                                              "\"ERR")))
        << qPrintable(r.err);
}

// A line that closes in the middle of a transfer is a failure of the port, with a cause a person can read.
TEST(BadListingsAgainstAPreloadedController, ALineClosedMidTransferIsAPortFailure) {
    QTemporaryDir dir;
    auto sim = test::SimProcess::fromText(QStringLiteral("[faults]\ncut_after_records = 4\ncut = close\n"));
    ASSERT_TRUE(sim->started()) << qPrintable(sim->error());
    const QString listing = writeFile(dir, "app.s19", goodRecords(8));
    const Result r = Cli(test::boundStore(dir, sim->device()), {"program", "--flash", listing}).finish(60000);
    // Exit 2 marks a failure of the port, apart from 1 for a refused record and 64 for refused
    // input.
    EXPECT_EQ(r.status, 2) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(QStringLiteral("The line to the controller on COM1 failed: ")))
        << qPrintable(r.err);
    // The bare system error text must not reach the user; a readable cause stands in its place.
    EXPECT_FALSE(r.err.contains(QStringLiteral("Inappropriate ioctl"))) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(QStringLiteral("the adapter was unplugged, or the device at the far end")))
        << qPrintable(r.err);
}

} // namespace
} // namespace kor
