// kor-cli program with the calibration of a backup, against kor-sim: the listing is updated before the
// EEPROM is erased, and the EEPROM then holds what the updated listing says.

#include "check_fixture.h"
#include "core/bounded_file.h"
#include "tests/support/cli_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>

namespace kor {
namespace {

using Cli = test::CliProcess;
using Result = test::CliResult;

// Writes content under name in dir and returns the path; a failed open is recorded but not fatal.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path;
}

// An absent or unreadable file reads as "(missing)", so an equality check fails with a visible
// value instead of matching an empty array.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// Header keys: layout G (7QRM, general) uses one 9-character key for all its words, layout S (9806) one
// of 12 characters.
const QByteArray kConfig =
    "[CUSTOMER]\r\n2\r\n[NORDAX]\r\n7QRM,qrm.txt,HQRM\r\n[ORVELANDA]\r\nGeneral,gen.txt,HGEN\r\n"
    "[HEADER]\r\n2\r\n[HQRM]\r\n,ID_WORD,\r\n,ID_WORD,\r\n,ID_WORD,\r\n,ID_WORD,\r\n"
    ",ID_WORD,\r\n,ID_WORD,\r\n,ID_WORD,\r\n[HGEN]\r\n,IDENT_WORD,\r\n,IDENT_WORD,\r\n"
    ",IDENT_WORD,\r\n[END]\r\n";

// `words` identity words of two blanks behind `key`.
QByteArray blankWords(const char* key, int words) {
    QByteArray b;
    for (int i = 0; i < words; ++i)
        b += QByteArray("2") + key + "8224\r\n";
    return b;
}

// The words of `text` (padded with blanks to 10 characters) behind `key`.
QByteArray identityWords(const char* key, const QByteArray& text, int words) {
    // Each word packs two characters, the first as the high byte: "PN" gives 80 * 256 + 78 = 20558
    // (504E), and "C" padded to "C " gives 67 * 256 + 32 = 17184.
    const QByteArray padded = text.leftJustified(10, ' ');
    QByteArray b;
    for (int i = 0; i < words; ++i)
        b += QByteArray("2") + key +
             QByteArray::number(quint8(padded[2 * i]) * 256 + quint8(padded[2 * i + 1])) + "\r\n";
    return b;
}

TEST(CalibrationCliAgainstSim, RestoresA7QRMFromItsBackupIntoUpdateTxtAndTheEeprom) {
    QTemporaryDir dir;
    test::SimProcess sim(QStringLiteral("new-bootloader.ini"));
    ASSERT_TRUE(sim.started()) << qPrintable(sim.error());
    writeFile(dir, QStringLiteral("config.cfg"), kConfig);
    // The chosen listing has a 4-byte GAIN and ZERO at zero and 32 blank identity words, the room
    // that layout G's seven fields fill with 5 + 5 + 2 + 5 + 5 + 5 + 5 words.
    const QByteArray listing = "512\r\n2,VREF,4096\r\n4,GAIN,0\r\n4,ZERO,0\r\n2,crc_fp,4660\r\n" +
                               blankWords(",ID_WORD,", 32) + "2,VE,250\r\n";
    const QString par = writeFile(dir, QStringLiteral("par.txt"), listing);
    // Windows 400 to 407 are in the backup but have no place in layout G; the expected listing
    // holds words for windows 319 to 325 only.
    const QString backup =
        writeFile(dir, QStringLiteral("pump.backup"),
                  "customer: 7477\ndevice-type: 7QRM\ntool: 1.1.9\nread-at: 2026-12-13T05:00:00Z\n"
                  "param 210 GAIN: 100\nparam 211 ZERO: -250\n"
                  "window 319: PN-77\nwindow 323: SN-0042\nwindow 325: C\nwindow 320: QRM\n"
                  "window 321: S1\nwindow 322: P9\nwindow 324: M2\nwindow 400: 11\n"
                  "window 401: 22\nwindow 402: 33\nwindow 404: 1234\nwindow 406: 1.0\n"
                  "window 407: 2.0\n");
    // --app-dir points at the folder holding config.cfg, which is also where update.txt appears.
    const Result r =
        Cli(test::boundStore(dir, sim.device()),
            {"program", "--eeprom", par, "--calibration-from", backup, "--app-dir", dir.path(), "--yes"})
            .finish(60000);
    const QString update = dir.filePath(QStringLiteral("update.txt"));
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_FALSE(r.err.contains(QLatin1String("are replaced"))) << "the backup's calibration is kept";
    // The customer comes from the backup, since no --customer is given. The listing line, naming
    // update.txt, comes before eeprom-erase, so the merged listing is on disk before the EEPROM is
    // touched.
    EXPECT_EQ(r.out, QStringLiteral("customer: 7477 (from the backup)\ncheck: PASS\nimport: PASS\nlisting: "
                                    "%1\neeprom-erase: PASS\neeprom-program: PASS\n")
                         .arg(update));

    // Layout G of the 7QRM: part number, model, special, pump serial, serial, mechanical, HW level.
    const QByteArray expected =
        "512\r\n2,VREF,4096\r\n4, GAIN,1065353216\r\n4, ZERO,-1071644672\r\n2,crc_fp,4660\r\n" +
        identityWords(",ID_WORD,", "PN-77", 5) + identityWords(",ID_WORD,", "QRM", 5) +
        identityWords(",ID_WORD,", "S1", 2) + identityWords(",ID_WORD,", "P9", 5) +
        identityWords(",ID_WORD,", "SN-0042", 5) + identityWords(",ID_WORD,", "M2", 5) +
        identityWords(",ID_WORD,", "C", 5) + "2,VE,250\r\n";
    // GAIN 100 and ZERO -250 become 4-byte IEEE single floats, the backup value over 100: 1.0 is
    // 3F800000 = 1065353216, and -2.5 is C0200000, read as the signed -1071644672. The updated
    // lines carry a blank before their names. The identity words follow window order 319 to 325,
    // not the backup's line order, where 323 comes before 320.
    EXPECT_EQ(readFile(update), expected);
    EXPECT_EQ(readFile(par), listing); // the chosen listing is untouched

    const test::SimMemory m = sim.stop();
    // eepromImageOf gives the bytes the updated listing should produce; they start at 0x200, the
    // 512 on the listing's first line.
    const QByteArray image = test::eepromImageOf(expected);
    EXPECT_EQ(test::SimMemory::bytes(m.eeprom, 0x200, int(image.size())).toHex(), image.toHex());
    // GAIN 100 as the single 1.0, at the first 4-byte record after VREF.
    EXPECT_EQ(test::SimMemory::bytes(m.eeprom, 0x202, 4).toHex(), QByteArray("3f800000"));
}

// Two runs in one application folder: while run A holds the folder's lock (tmp.s19.lock, held here by
// this test as A would), run B is refused before it writes a file there or sends a byte, naming A, and
// update.txt stays A's.
TEST(CalibrationCliAgainstSim, ASecondRunInTheSameFolderIsRefusedBeforeItWritesOrSends) {
    QTemporaryDir dir;
    test::SimProcess sim(QStringLiteral("new-bootloader.ini"));
    ASSERT_TRUE(sim.started()) << qPrintable(sim.error());
    writeFile(dir, QStringLiteral("config.cfg"), kConfig);
    const QString par = writeFile(dir, QStringLiteral("par.txt"),
                                  "512\r\n2,VREF,4096\r\n4,GAIN,0\r\n2,crc_fp,4660\r\n" +
                                      blankWords(",ID_WORD,", 32) + "2,VE,250\r\n");
    const QString backup =
        writeFile(dir, QStringLiteral("pump.backup"),
                  "customer: 7477\ndevice-type: 7QRM\nparam 210 GAIN: 100\nwindow 404: 1234\n");
    // update.txt written in advance stands for run A's result, so any write by run B would show in
    // it.
    const QString update = writeFile(dir, QStringLiteral("update.txt"), "run A's listing\r\n");
    // The test takes the folder's lock itself, and QLockFile records the holder's process id, so
    // the refusal must name this test's own process. tryLock(0) returns at once instead of
    // waiting.
    QLockFile runA(dir.filePath(QStringLiteral("tmp.s19.lock")));
    ASSERT_TRUE(runA.tryLock(0));
    const Result r =
        Cli(test::boundStore(dir, sim.device()),
            {"program", "--eeprom", par, "--calibration-from", backup, "--app-dir", dir.path(), "--yes"})
            .finish(60000);
    // Exit 1, not 64: the command line is valid, and the refusal comes from the folder being in
    // use.
    EXPECT_EQ(r.status, 1) << qPrintable(r.err);
    EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);
    EXPECT_TRUE(r.err.contains(QStringLiteral("is in use by")) &&
                r.err.contains(QStringLiteral("process %1").arg(QCoreApplication::applicationPid())))
        << qPrintable(r.err);
    EXPECT_EQ(readFile(update), QByteArray("run A's listing\r\n"));
    // No tmp.s19 beside the lock: B wrote nothing in the folder.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("tmp.s19"))));
    const test::SimMemory m = sim.stop();
    // Zero bytes shows that the refusal came before the port was opened.
    EXPECT_EQ(m.state.value("bytes_received"), QStringLiteral("0"));

    // Once A has ended, B runs, and its record and listing are its own.
    runA.unlock();
    // A fresh simulator is needed, since the first one was stopped to read its counters.
    test::SimProcess sim2(QStringLiteral("new-bootloader.ini"));
    ASSERT_TRUE(sim2.started()) << qPrintable(sim2.error());
    const Result again =
        Cli(test::boundStore(dir, sim2.device()),
            {"program", "--eeprom", par, "--calibration-from", backup, "--app-dir", dir.path(), "--yes"})
            .finish(60000);
    EXPECT_EQ(again.status, 0) << qPrintable(again.err);
    EXPECT_TRUE(again.out.contains(QStringLiteral("import: PASS\nlisting: %1\n").arg(update)))
        << qPrintable(again.out);
    // Once A's lock is released, B overwrites update.txt, and afterwards the lock file is gone, so
    // B took and released the lock itself.
    EXPECT_NE(readFile(update), QByteArray("run A's listing\r\n"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("tmp.s19.lock"))));
}

TEST(CalibrationCliAgainstSim, SavesTheListingWhereAskedForCustomer9806) {
    QTemporaryDir dir;
    test::SimProcess sim(QStringLiteral("new-bootloader.ini"));
    ASSERT_TRUE(sim.started()) << qPrintable(sim.error());
    writeFile(dir, QStringLiteral("config.cfg"), kConfig);
    // Layout S: 15 blank identity words with a 2-byte GAIN, and the file ends after VE with no
    // line end.
    const QByteArray listing =
        "512\r\n2,VREF,4096\r\n2,GAIN,0\r\n2,crc_fp,4660\r\n" + blankWords(",IDENT_WORD,", 15) + "2,VE,250";
    const QString par = writeFile(dir, QStringLiteral("par.txt"), listing);
    const QString backup = writeFile(dir, QStringLiteral("pump.backup"),
                                     "customer: 9806\ndevice-type: General\ntool: 1.1.9\nread-at: x\n"
                                     "param 210 GAIN: 40000\nwindow 319: PN\nwindow 323: SN\nwindow 325: L\n"
                                     "window 404: 1234\n");
    // --save-listing sends the merged listing to this path instead of update.txt, which the checks
    // below show is never created.
    const QString saved = dir.filePath(QStringLiteral("pump_SN.txt"));
    const Result r = Cli(test::boundStore(dir, sim.device()),
                         {"program", "--eeprom", par, "--keep-calibration", "--calibration-from", backup,
                          "--save-listing", saved, "--app-dir", dir.path(), "--yes"})
                         .finish(60000);
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, QStringLiteral("customer: 9806 (from the backup)\ncheck: PASS\nimport: PASS\nlisting: "
                                    "%1\neeprom-erase: PASS\neeprom-program: PASS\n")
                         .arg(saved));
    // GAIN 40000 does not fit a signed 16-bit value and is written as its two's complement, 40000
    // - 65536 = -25536. Windows 319, 323 and 325 fill 5 words each, 15 in all; window 404 has no
    // place, and the missing final line end is added.
    const QByteArray expected =
        "512\r\n2,VREF,4096\r\n2,GAIN,-25536\r\n2,crc_fp,4660\r\n" + identityWords(",IDENT_WORD,", "PN", 5) +
        identityWords(",IDENT_WORD,", "SN", 5) + identityWords(",IDENT_WORD,", "L", 5) + "2,VE,250\r\n";
    EXPECT_EQ(readFile(saved), expected);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("update.txt"))));
    const test::SimMemory m = sim.stop();
    const QByteArray image = test::eepromImageOf(expected);
    EXPECT_EQ(test::SimMemory::bytes(m.eeprom, 0x200, int(image.size())).toHex(), image.toHex());
}

// A backup is checked whole, against its format and against the listing it is to be merged into, before
// the port is opened: each bad backup ends with the file, the line where there is one, and the reason
// (exit 64), and the controller receives no byte at all.
TEST(CalibrationCliAgainstSim, ABadBackupIsRefusedBeforeAnyByte) {
    QTemporaryDir dir;
    test::SimProcess sim(QStringLiteral("new-bootloader.ini"));
    ASSERT_TRUE(sim.started()) << qPrintable(sim.error());
    writeFile(dir, QStringLiteral("config.cfg"), kConfig);
    const QString par = writeFile(dir, QStringLiteral("par.txt"),
                                  "512\r\n2,VREF,4096\r\n4,GAIN,0\r\n2,crc_fp,4660\r\n" +
                                      blankWords(",ID_WORD,", 32) + "2,VE,250\r\n");
    // The second listing holds the identity words behind ",IDENT_WORD,", so each backup can be
    // tried against either layout.
    const QString par9806 = writeFile(dir, QStringLiteral("par9806.txt"),
                                      "512\r\n2,VREF,4096\r\n2,GAIN,0\r\n2,crc_fp,4660\r\n" +
                                          blankWords(",IDENT_WORD,", 15) + "2,VE,250\r\n");
    const QByteArray header =
        "customer: 7477\ndevice-type: 7QRM\ntool: 1.1.9\nread-at: 2026-12-13T05:00:00Z\n";
    const QByteArray windows = "window 319: PN\nwindow 323: SN\nwindow 404: 1234\n";
    QByteArray overSize = header + "param 210 GAIN: 100\n" + windows;
    // Pads with line ends to exactly one byte more than kTextFileMaxBytes, so only the size can be
    // at fault.
    overSize += QByteArray(kTextFileMaxBytes + 1 - overSize.size(), '\n');
    const struct {
        const char* what;
        QByteArray backup;
        const char* listing; // "9806": the ORVELANDA listing
        QByteArray says;
    } cases[] = {
        {"cut after its header", header, "", ": no \"window 404:\" line: the file is cut"},
        {"cut inside its last line", header + "param 210 GAIN: 100\nwindow 319: PN\nwindow 404: 12", "",
         ", line 7: the last line has no line end: the file is cut"},
        {"a value that is not a number", header + "param 210 GAIN: abc\n" + windows, "",
         ", line 5: the value \"abc\" of GAIN is not a number the listing can take"},
        {"a value of 400 digits", header + "param 210 GAIN: " + QByteArray(400, '7') + "\n" + windows, "",
         ", line 5: a value longer than 256 characters"},
        {"a name the listing does not hold", header + "param 210 ABSENT: 1\n" + windows, "",
         ", line 5: there is no parameter ABSENT"},
        {"a value the listing's size cannot take",
         "customer: 9806\ndevice-type: General\nparam 210 GAIN: 100000\n" + windows, "9806",
         ", line 3: GAIN: the value 100000 does not fit 2 byte(s)"},
        {"another device type", "customer: 7477\ndevice-type: GP 300\n" + windows, "",
         "no device \"GP 300\" for the customer code \"7477\""},
        {"a control character in a value",
         header +
             "param 210 GAIN: 1\x03"
             "2\n" +
             windows,
         "", ", line 5: a character outside 32..127"},
        {"a line of a backup it is not", header + "GAIN=100\n" + windows, "",
         ", line 5: not a line of a calibration backup"},
        {"a parameter after the windows", header + windows + "param 210 GAIN: 100\n", "",
         ", line 8: a parameter after the identification windows"},
        {"a second customer line", header + "customer: 9806\n" + windows, "",
         ", line 5: a second \"customer:\""},
        {"a line longer than 1024 characters",
         header + "param 210 GAIN: 1\n# " + QByteArray(1100, 'x') + "\n", "",
         ", line 6: a line longer than 1024 characters"},
        {"one byte over 1 MiB", overSize, "", ": larger than 1 MiB, the most such a file may be"},
        // Another customer's identity layout: its header keys are not in the listing; one message names the
        // backup, the listing and the first word that has no place.
        {"an ORVELANDA backup for a NORDAX listing",
         "customer: 9806\ndevice-type: General\nparam 210 GAIN: 100\n" + windows, "",
         " does not fit the listing " + QByteArray(qPrintable(par)) +
             ": the word 1 of the identity of window 319 (\",IDENT_WORD,\" occurrence 1) is not in it."},
        {"a NORDAX backup for an ORVELANDA listing", header + "param 210 GAIN: 0\n" + windows, "9806",
         " does not fit the listing " + QByteArray(qPrintable(par9806)) +
             ": the word 1 of the identity of window "},
    };
    // One store serves all cases; each case rewrites pump.backup in place, so every message names
    // the same backup path.
    const QString store = test::boundStore(dir, sim.device());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString backup = writeFile(dir, QStringLiteral("pump.backup"), c.backup);
        const QString listing = QLatin1String(c.listing) == QLatin1String("9806") ? par9806 : par;
        // No --yes here, and each case must end within 20 s.
        const Result r = Cli(store, {"program", "--eeprom", listing, "--calibration-from", backup,
                                     "--app-dir", dir.path()})
                             .finish(20000);
        EXPECT_EQ(r.status, 64) << qPrintable(r.err);
        EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.says))) << qPrintable(r.err);
        // A fault in a backup names the backup; the device-type case fails on config.cfg's
        // customer table and names that file instead.
        EXPECT_TRUE(r.err.contains(backup) || r.err.contains(QLatin1String("config.cfg")))
            << qPrintable(r.err);
    }
    // After all fifteen cases, the simulator must show zero bytes and zero EEPROM erases.
    const test::SimMemory m = sim.stop();
    EXPECT_EQ(m.state.value("bytes_received"), QStringLiteral("0"));
    EXPECT_EQ(m.state.value("eeprom_erases"), QStringLiteral("0"));
}

TEST(CalibrationCliAgainstSim, WrongCommandLinesExit64WithoutOpeningThePort) {
    QTemporaryDir dir;
    writeFile(dir, QStringLiteral("config.cfg"), kConfig);
    const QString par = writeFile(dir, QStringLiteral("par.txt"), "512\r\n2,VREF,4096\r\n");
    const QString backup = writeFile(dir, QStringLiteral("pump.backup"),
                                     "customer: 7477\ndevice-type: 7QRM\nwindow 404: 1234\n");
    // The store points at a device path that does not exist in dir, so a run that tried to open
    // the port would fail there instead of with the expected message.
    const QString store = test::boundStore(dir, dir.filePath(QStringLiteral("no-tty")));
    const struct {
        const char* what;
        QStringList args;
        // A fragment of the error. For the last case it is config.cfg, since --app-dir points at a
        // folder that was never created and so holds no config.cfg.
        const char* says;
    } cases[] = {
        {"conflicting device type",
         {"program", "--eeprom", par, "--calibration-from", backup, "--device-type", "General"},
         "conflicts"},
        {"conflicting customer",
         {"--customer", "9806", "program", "--eeprom", par, "--calibration-from", backup},
         "conflicts"},
        {"backup missing", {"program", "--eeprom", par, "--calibration-from", dir.filePath("none")}, "none"},
        {"no EEPROM listing", {"program", "--flash", par, "--calibration-from", backup}, "--eeprom"},
        {"save without import",
         {"program", "--eeprom", par, "--save-listing", dir.filePath("x.txt")},
         "--save"},
        {"device without a header section",
         {"program", "--eeprom", par, "--calibration-from", backup, "--app-dir", dir.filePath("empty")},
         "config.cfg"},
    };
    for (const auto& c : cases) {
        const Result r = Cli(store, c.args).finish(20000);
        EXPECT_EQ(r.status, 64) << c.what << ": " << qPrintable(r.err);
        EXPECT_TRUE(r.out.isEmpty()) << c.what;
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << c.what << ": " << qPrintable(r.err);
        // No run may report the port as already open.
        EXPECT_FALSE(r.err.contains(QLatin1String("already open"))) << c.what;
    }
}

} // namespace
} // namespace kor
