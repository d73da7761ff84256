// kor-cli program --eeprom --keep-calibration against the simulated pumps of the reading scenarios, with
// the config.cfg and read lists that ship beside the tool: the reading run reads the calibration and the
// identity from the pump, the check drops it into its bootloader, the read values and identity words are
// merged into the listing, and the EEPROM the simulator holds afterwards is the image of that listing.

#include "check_fixture.h"
#include "core/run_log.h"
#include "tests/support/cli_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <cmath>

namespace kor {
namespace {

using Cli = test::CliProcess;
using Result = test::CliResult;

// The shipped application folder's data, as the build copies it beside the programs, copied once more so
// that update.txt lands in the test's own folder.
void copyShippedData(const QTemporaryDir& dir) {
    const QDir data = QFileInfo(test::korCliPath()).dir();
    const QStringList files = data.entryList({QStringLiteral("config.cfg"), QStringLiteral("*.lst")});
    ASSERT_TRUE(files.contains(QStringLiteral("config.cfg"))) << qPrintable(data.path());
    for (const QString& f : files)
        ASSERT_TRUE(QFile::copy(data.filePath(f), dir.filePath(f))) << qPrintable(f);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// One identity field: its text as the pump holds it and the keys of its words (one key for all words
// when the layout runs on through the occurrences of a single key).
struct Field {
    QByteArray text;
    QList<QByteArray> keys;
    int words = 5;
    int padded = 10; // 20 for the shared word group (process count and boundary pressure)
};

// The listing lines of the identity words: "2" + key + word, each word two characters of the text padded
// with blanks to 10 (20 for the shared word group), high character first.
QByteArray identityLines(const QList<Field>& fields, bool blank) {
    QByteArray b;
    for (const Field& f : fields) {
        const QByteArray padded = (blank ? QByteArray() : f.text).leftJustified(f.padded, ' ');
        for (int i = 0; i < f.words; ++i) {
            const QByteArray& key = f.keys.size() == 1 ? f.keys[0] : f.keys[i];
            b += "2" + key + QByteArray::number(quint8(padded[2 * i]) * 256 + quint8(padded[2 * i + 1])) +
                 "\r\n";
        }
    }
    return b;
}

struct KeepCase {
    const char* scenario;
    const char* customer;
    const char* device;
    // Calibration records as on disk (size, name) and as the update must leave them.
    QList<QPair<QByteArray, QByteArray>> calibration;
    QList<QByteArray> merged;
    QByteArray crcFp;
    QList<Field> identity;
    bool saveListing = false;
};

const QList<QByteArray> kGeneralKey = {",ID_WORD,"};
const QList<QByteArray> kOrvelandaKey = {",ORV_IDWORD,"};

QList<QByteArray> p415Keys(const char* stem, int first, int count) {
    QList<QByteArray> keys;
    for (int i = first; i < first + count; ++i)
        keys << "," + QByteArray(stem) + QByteArray::number(i) + ",";
    return keys;
}

// The whole update, from the reading run to the EEPROM.
void runKeepCalibration(const KeepCase& c) {
    QTemporaryDir dir;
    copyShippedData(dir);
    if (::testing::Test::HasFatalFailure()) return;
    test::SimProcess sim(QString::fromLatin1(c.scenario), {"--throttle"});
    ASSERT_TRUE(sim.started()) << qPrintable(sim.error());

    QByteArray head = "512\r\n2,VREF,4096\r\n";
    QByteArray merged = head;
    for (qsizetype i = 0; i < c.calibration.size(); ++i) {
        head += c.calibration[i].first + "," + c.calibration[i].second + ",0\r\n";
        merged += c.merged[i] + "\r\n";
    }
    const QByteArray tail = "2,crc_fp," + c.crcFp + "\r\n";
    const QByteArray listing = head + tail + identityLines(c.identity, true) + "2,VE,250\r\n";
    const QByteArray expected = merged + tail + identityLines(c.identity, false) + "2,VE,250\r\n";
    const QString par = dir.filePath(QStringLiteral("par.txt"));
    {
        QFile f(par);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(listing);
    }
    const QString saved =
        c.saveListing ? dir.filePath(QStringLiteral("pump.txt")) : dir.filePath(QStringLiteral("update.txt"));
    QStringList args = {"--customer",
                        QString::fromLatin1(c.customer),
                        "--device-type",
                        QString::fromLatin1(c.device),
                        "--app-dir",
                        dir.path(),
                        "--backup-dir",
                        dir.filePath(QStringLiteral("backups")),
                        "program",
                        "--eeprom",
                        par,
                        "--keep-calibration"};
    if (c.saveListing) args << "--save-listing" << saved;
    const Result r = Cli(test::boundStore(dir, sim.device()), args).finish(90000);
    EXPECT_EQ(r.status, 0) << qPrintable(r.out) << qPrintable(r.err);
    const QStringList out = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const qsizetype read = out.indexOf(QStringLiteral("read: PASS"));
    ASSERT_GE(read, 0) << qPrintable(r.out) << qPrintable(r.err);
    EXPECT_EQ(out.mid(read + 1), QStringList({"check: PASS", "import: PASS", "listing: " + saved,
                                              "eeprom-erase: PASS", "eeprom-program: PASS"}))
        << qPrintable(r.err);

    EXPECT_EQ(readFile(saved), expected);
    EXPECT_EQ(readFile(par), listing); // the chosen listing is untouched
    const test::SimMemory m = sim.stop();
    const QByteArray image = test::eepromImageOf(expected);
    EXPECT_EQ(test::SimMemory::bytes(m.eeprom, 0x200, int(image.size())).toHex(), image.toHex());
}

// ORVELANDA, general model (GP 300): the read list's write record [501,7] counts an entry without a
// name; layout S with the three words of ORVID, the signed 16-bit coding (1.5000 rounds to 2).
TEST(KeepCalibrationCliAgainstSim, OrvelandaGeneralModelLayoutS) {
    runKeepCalibration(
        {"reading-orvelanda.ini",
         "9806",
         "GP 300",
         {{"2", "CAL_P_GAIN"}, {"2", "CAL_P_OFFSET"}, {"2", "CAL_TEMP_GAIN"}, {"2", "CAL_TEMP_OFFSET"}},
         {"2,CAL_P_GAIN,2", "2,CAL_P_OFFSET,180", "2,CAL_TEMP_GAIN,1", "2,CAL_TEMP_OFFSET,2"},
         QByteArray::number(0x9806),
         {{"98060001", kOrvelandaKey}, {"ORV-00042", kOrvelandaKey}, {"D", kOrvelandaKey}},
         true});
}

// NORDAX 7QRM: no window-0 check, the float-bits coding, layout G stopping after the HW level; the
// pump's model, special model, pump serial number and mechanical level are read for NORDAX.
TEST(KeepCalibrationCliAgainstSim, Nordax7QRMFloatBitsLayoutG) {
    runKeepCalibration({"reading-7qrm.ini",
                        "7477",
                        "7QRM",
                        {{"4", "CAL_KP"}, {"4", "CAL_KI"}, {"4", "CAL_VREF"}},
                        {"4, CAL_KP,1065353216", "4, CAL_KI,-1071644672", "4, CAL_VREF,1109643756"},
                        QByteArray::number(0x7777),
                        {{"70000001", kGeneralKey},
                         {"QRM7", kGeneralKey},
                         {"S02", kGeneralKey, 2},
                         {"PS007000", kGeneralKey},
                         {"00007007", kGeneralKey},
                         {"A", kGeneralKey},
                         {"A", kGeneralKey}}});
}

// Customer 3030, "415 / 627" running at 38400: layout P, one key per word; the pump's own fields are not
// read for this customer and are written as blanks.
TEST(KeepCalibrationCliAgainstSim, Model415At38400LayoutP) {
    runKeepCalibration(
        {"reading-415-38400.ini",
         "3030",
         "415 / 627",
         {{"2", "CAL_P_GAIN"}, {"2", "CAL_P_OFFSET"}, {"2", "CAL_T_OFFSET"}, {"2", "CAL_FLOW_MAX"}},
         {"2, CAL_P_GAIN,0.9876", "2, CAL_P_OFFSET,312", "2, CAL_T_OFFSET,-7", "2, CAL_FLOW_MAX,6200"},
         QByteArray::number(0x2345),
         {{"00627001", p415Keys("SERIAL_NUM_W", 1, 5)},
          {"41562700", p415Keys("PART_NUMBER_", 1, 5)},
          {"", p415Keys("PUMP_MODEL_NUMBER", 1, 5)},
          {"", p415Keys("PUMP_SPECIAL_MODEL_NUM__", 1, 2), 2},
          {"", p415Keys("PUMP_SERIAL_NUM___", 1, 5)},
          {"", p415Keys("MECH_MODIF____", 1, 5)},
          {"B", p415Keys("HW_MODIF__", 1, 5)}}});
}

// TOLVEN splitter box: layout G through all eleven fields (operator to boundary pressure blank, as the
// standard profile reads none of them).
TEST(KeepCalibrationCliAgainstSim, TolvenSplitterBoxLayoutGThroughout) {
    runKeepCalibration({"reading-splitter.ini",
                        "",
                        "Splitter Box",
                        {{"2", "CAL_HV_GAIN"}, {"2", "CAL_HV_OFFSET"}},
                        {"2, CAL_HV_GAIN,3.300", "2, CAL_HV_OFFSET,-15"},
                        QByteArray::number(0x5555),
                        {{"55000001", kGeneralKey},
                         {"", kGeneralKey},
                         {"", kGeneralKey, 2},
                         {"", kGeneralKey},
                         {"SPB/0815", kGeneralKey},
                         {"", kGeneralKey},
                         {"A", kGeneralKey},
                         {"", kGeneralKey},
                         {"", kGeneralKey, 2},
                         {"", kGeneralKey, 3},
                         {"", kGeneralKey, 4, 20}}});
}

// The demo's parameter listing (examples/), whose identity words are a pump's of its own, updated from the
// GP 300 of reading.ini. The standard profile and "3030" read only the part number, the serial number and
// the HW level: every other word stays as the listing has it (neither blanks nor anything of another
// pump), in the saved listing and in the controller's EEPROM. NORDAX reads every field: every word is the
// pump's.
TEST(KeepCalibrationCliAgainstSim, OnlyTheFieldsReadFromThePumpAreWritten) {
    const QString examples = QDir(test::SimProcess::scenarioFolder())
                                 .absoluteFilePath(QStringLiteral("../../examples/gp300-parameters.txt"));
    const QByteArray listing = readFile(examples);
    ASSERT_TRUE(listing.contains("2,ID_WORD,")) << qPrintable(examples);
    // The pump's identity (reading.ini) in the groups of layout G: first occurrence, words, text.
    const struct {
        int first;
        int words;
        QByteArray text;
        bool everyCustomer; // read for every customer, not only NORDAX
    } groups[] = {
        {1, 5, "80012345", true},   {6, 5, "KP415", false},    {11, 2, "S07", false},
        {13, 5, "PS000123", false}, {18, 5, "00004711", true}, {23, 5, "B", false},
        {28, 5, "A", true},         {33, 5, "OP01", false},    {38, 2, "L1B2", false},
        {40, 3, "240115", false},   {43, 4, "32.50", false},
    };
    for (const char* customer : {"", "3030", "7477"}) {
        SCOPED_TRACE(std::string("customer \"") + customer + "\"");
        QTemporaryDir dir;
        copyShippedData(dir);
        if (::testing::Test::HasFatalFailure()) return;
        test::SimProcess sim(QStringLiteral("reading.ini"), {"--throttle"});
        ASSERT_TRUE(sim.started()) << qPrintable(sim.error());
        const QString par = dir.filePath(QStringLiteral("par.txt"));
        ASSERT_TRUE(QFile::copy(examples, par));

        const bool nordax = QByteArray(customer) == "7477";
        QList<QByteArray> expected = listing.split('\n');
        int occurrence = 0;
        QMap<int, QByteArray> pumpWords;
        for (const auto& g : groups) {
            if (!g.everyCustomer && !nordax) continue;
            const QByteArray padded = g.text.leftJustified(g.words > 5 ? 20 : 10, ' ');
            for (int i = 0; i < g.words; ++i)
                pumpWords[g.first + i] =
                    QByteArray::number(quint8(padded[2 * i]) * 256 + quint8(padded[2 * i + 1]));
        }
        for (QByteArray& line : expected) {
            if (line.startsWith("2,ID_WORD,") && pumpWords.contains(++occurrence))
                line = "2,ID_WORD," + pumpWords[occurrence] + "\r";
            for (const auto& [name, value] : {std::pair<QByteArray, QByteArray>{"CAL_P_GAIN", "1.2345"},
                                              {"CAL_P_OFFSET", "250"},
                                              {"CAL_TEMP_GAIN", "0.875"},
                                              {"CAL_TEMP_OFFSET", "3"}})
                if (line.startsWith("2," + name + ",")) line = "2, " + name + "," + value + "\r";
        }
        ASSERT_EQ(occurrence, 46);
        const QByteArray want = expected.join('\n');
        if (!nordax) {
            // The words not read are the listing's own, which are not blanks.
            EXPECT_TRUE(want.contains("2,ID_WORD,19280\r\n")) << "pump model \"KP\" of the listing";
        }

        const Result r =
            Cli(test::boundStore(dir, sim.device()),
                {"--customer", QString::fromLatin1(customer), "--device-type", "GP 300", "--app-dir",
                 dir.path(), "--backup-dir", dir.filePath(QStringLiteral("backups")), "program", "--eeprom",
                 par, "--keep-calibration"})
                .finish(90000);
        EXPECT_EQ(r.status, 0) << qPrintable(r.out) << qPrintable(r.err);
        const QString saved = dir.filePath(QStringLiteral("update.txt"));
        EXPECT_EQ(readFile(saved), want) << qPrintable(r.err);
        EXPECT_EQ(readFile(par), listing);
        const test::SimMemory m = sim.stop();
        const QByteArray image = test::eepromImageOf(want);
        EXPECT_EQ(test::SimMemory::bytes(m.eeprom, 0x100, int(image.size())).toHex(), image.toHex());
    }
}

// A read list without a record: kor-cli read and program --keep-calibration refuse the Yes that would
// stand for a read, name the device and the list, exit 64, and send the controller nothing (no NORDAX
// adjustments either).
TEST(KeepCalibrationCliAgainstSim, AnEmptyReadListIsRefusedBeforeAnyByte) {
    for (const bool program : {false, true}) {
        SCOPED_TRACE(program ? "program --keep-calibration" : "read");
        QTemporaryDir dir;
        copyShippedData(dir);
        if (::testing::Test::HasFatalFailure()) return;
        {
            QFile list(dir.filePath(QStringLiteral("gp300.lst")));
            ASSERT_TRUE(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
        }
        test::SimProcess sim(QStringLiteral("reading.ini"), {"--log"});
        ASSERT_TRUE(sim.started()) << qPrintable(sim.error());
        const QString par = dir.filePath(QStringLiteral("par.txt"));
        {
            QFile f(par);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("512\r\n2,CAL_P_GAIN,0\r\n2,crc_fp,4660\r\n" +
                    QByteArray("2,ID_WORD,8224\r\n").repeated(46));
        }
        QStringList args = {
            "--customer", "7477",     "--device-type", "GP 300",
            "--app-dir",  dir.path(), "--backup-dir",  dir.filePath(QStringLiteral("backups"))};
        if (program)
            args << "program"
                 << "--eeprom" << par << "--keep-calibration";
        else
            args << "read";
        const Result r = Cli(test::boundStore(dir, sim.device()), args).finish(30000);
        EXPECT_EQ(r.status, 64) << qPrintable(r.out) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(QStringLiteral("No calibration can be read from GP 300: its read list ") +
                                   dir.filePath(QStringLiteral("gp300.lst")) +
                                   QStringLiteral(" holds no record.")))
            << qPrintable(r.err);
        EXPECT_FALSE(r.out.contains(QLatin1String("read: PASS"))) << qPrintable(r.out);
        EXPECT_FALSE(r.out.contains(QLatin1String("check:"))) << qPrintable(r.out);
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("backups"))));
        const test::SimMemory m = sim.stop();
        EXPECT_EQ(m.state.value("frames_answered"), QStringLiteral("0"));
        EXPECT_FALSE(sim.logText().contains(QLatin1String("tool>"))) << qPrintable(sim.logText());
    }
}

// The NORDAX general model (GP 300) of reading.ini with a test starting date "20240115": more characters
// than the field's six, so the import is impossible; the read was complete, but nothing is erased.
TEST(KeepCalibrationCliAgainstSim, AnIdentityTooLongForItsFieldErasesNothing) {
    QTemporaryDir dir;
    copyShippedData(dir);
    QFile scenario(QDir(test::SimProcess::scenarioFolder()).filePath(QStringLiteral("reading.ini")));
    ASSERT_TRUE(scenario.open(QIODevice::ReadOnly)) << qPrintable(scenario.fileName());
    QString text = QString::fromUtf8(scenario.readAll());
    ASSERT_TRUE(text.contains(QLatin1String("\n328 = 240115\n")));
    text.replace(QLatin1String("\n328 = 240115\n"), QLatin1String("\n328 = 20240115\n"));
    const auto simProcess = test::SimProcess::fromText(text);
    test::SimProcess& sim = *simProcess;
    ASSERT_TRUE(sim.started()) << qPrintable(sim.error());
    const QString par = dir.filePath(QStringLiteral("par.txt"));
    {
        QFile f(par);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("512\r\n2,CAL_P_GAIN,0\r\n2,CAL_P_OFFSET,0\r\n2,CAL_TEMP_GAIN,0\r\n2,CAL_TEMP_OFFSET,0\r\n"
                "2,crc_fp,4660\r\n" +
                QByteArray("2,ID_WORD,8224\r\n").repeated(46));
    }
    const Result r =
        Cli(test::boundStore(dir, sim.device()),
            {"--customer", "7477", "--device-type", "GP 300", "--app-dir", dir.path(), "--backup-dir",
             dir.filePath(QStringLiteral("backups")), "program", "--eeprom", par, "--keep-calibration"})
            .finish(90000);
    EXPECT_EQ(r.status, 1) << qPrintable(r.out) << qPrintable(r.err);
    const QStringList out = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const qsizetype read = out.indexOf(QStringLiteral("read: PASS"));
    ASSERT_GE(read, 0) << qPrintable(r.out) << qPrintable(r.err);
    EXPECT_EQ(out.mid(read + 1), QStringList({"check: PASS", "import: FAIL", "eeprom-erase: SKIPPED",
                                              "eeprom-program: SKIPPED"}));
    EXPECT_TRUE(r.err.contains(QLatin1String("Impossible to complete the calibration import")))
        << qPrintable(r.err);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("update.txt"))));
    const test::SimMemory m = sim.stop();
    EXPECT_EQ(m.state.value("eeprom_erases"), QStringLiteral("0"));
    EXPECT_TRUE(m.eeprom.isEmpty());
}

} // namespace
} // namespace kor

namespace kor {
namespace {

// A pump that stops answering in the middle of its reading is the station's failure (ERROR, exit 1), as a
// stall of the flash is; a window the controller refuses stays the unit's (FAIL). Nothing is erased.
TEST(KeepCalibrationCliAgainstSim, AStallDuringTheReadingIsAnErrorARefusalAFailure) {
    struct Case {
        const char* fault;
        const char* result;
        const char* failure;
    };
    const Case cases[] = {
        {"silent_after_frames = 6", "ERROR", "read: the controller stopped answering during the reading run"},
        {"nack = 124:53", "FAIL", "read: the reading run did not complete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        QTemporaryDir dir;
        copyShippedData(dir);
        if (::testing::Test::HasFatalFailure()) return;
        auto sim = test::SimProcess::fromText(
            QStringLiteral("[controller]\naddress = 0\napp_speed = 9600\n[windows]\n0 = 1\n120 = 1.5000\n"
                           "121 = 180\n124 = 0.950\n125 = 2\n501 = 0\n319 = 98060001\n323 = ORV-00042\n"
                           "325 = D\n404 = 9806\n[window_kinds]\n506 = read-write\n[faults]\n") +
                QLatin1String(c.fault) + QLatin1Char('\n'),
            {"--throttle"});
        ASSERT_TRUE(sim->started()) << qPrintable(sim->error());
        const QString par = dir.filePath(QStringLiteral("par.txt"));
        {
            QFile f(par);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("512\r\n2,VREF,4096\r\n2,CAL_P_GAIN,0\r\n2,crc_fp,38918\r\n2,VE,250\r\n");
        }
        const QString log = dir.filePath(QStringLiteral("runs.csv"));
        const Result r = Cli(test::boundStore(dir, sim->device()),
                             {"--customer", "9806", "--device-type", "GP 300", "--app-dir", dir.path(),
                              "--backup-dir", dir.filePath(QStringLiteral("backups")), "--run-log", log,
                              "program", "--eeprom", par, "--keep-calibration"})
                             .finish(90000);
        EXPECT_EQ(r.status, 1) << qPrintable(r.err);
        EXPECT_TRUE(r.out.contains(QLatin1String("read: FAIL\n"))) << qPrintable(r.out);
        const QList<QStringList> rows = parseCsv(readFile(log));
        ASSERT_EQ(rows.size(), 2) << qPrintable(r.err);
        const QStringList columns = runLogColumns();
        EXPECT_EQ(rows[1].value(columns.indexOf(QStringLiteral("result"))), QLatin1String(c.result));
        EXPECT_EQ(rows[1].value(columns.indexOf(QStringLiteral("first_failure"))), QLatin1String(c.failure));
        const test::SimMemory m = sim->stop();
        EXPECT_EQ(m.state.value("eeprom_erases"), QStringLiteral("0"));
    }
}

} // namespace
} // namespace kor
