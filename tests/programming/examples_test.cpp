// The listings of examples/ that the demo of ./run chooses: each must be one the tool takes whole, fit
// the simulated pump of reading.ini, and carry every calibration name and identity word that the
// calibration import of the typical update looks for (data/gp300.lst, [GENERAL] of data/config.cfg).

#include "programming/file_par_ctrl.h"
#include "programming/listing_check.h"
#include "tests/support/sim_process.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace kor;

namespace {

QString sourceFile(const QString& relative) {
    return QDir(test::SimProcess::scenarioFolder()).absoluteFilePath(QStringLiteral("../../") + relative);
}

QByteArray contentOf(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(path);
    return f.readAll();
}

// kor-sim's memories by default (reading.ini keeps them).
constexpr quint32 kSimFlashLast = 0x3FFFF;
constexpr quint32 kSimEepromLast = 0xFFF;

TEST(Examples, TheProgramListingIsSRecordsThatFitTheSimulatedFlash) {
    const QString path = sourceFile(QStringLiteral("examples/gp300-application.s19"));
    const ListingVerdict v = checkProgramListingFile(path);
    ASSERT_TRUE(v.ok) << qPrintable(v.message(path));
    EXPECT_LE(v.records, 300) << "the demo's listing stays small";
    int data = 0;
    for (const QByteArray& line : contentOf(path).split('\n')) {
        const QByteArray r = line.trimmed();
        if (!isDataRecord(r)) continue;
        ++data;
        const int addressBytes = r[1] - '0' + 1; // S1: 2, S2: 3, S3: 4
        const QByteArray bytes = QByteArray::fromHex(r.mid(2));
        quint32 address = 0;
        for (int i = 1; i <= addressBytes; ++i)
            address = (address << 8) | quint8(bytes[i]);
        const int payload = int(bytes.size()) - 1 - addressBytes - 1;
        EXPECT_LE(address + quint32(payload) - 1, kSimFlashLast) << r.constData();
    }
    EXPECT_GT(data, 0);
}

TEST(Examples, TheParameterListingLoadsFitsTheSimulatedEepromAndCarriesWhatTheImportFinds) {
    const QString path = sourceFile(QStringLiteral("examples/gp300-parameters.txt"));
    FileParCtrl set;
    try {
        set.load(path);
    } catch (const FileParError& e) {
        FAIL() << qPrintable(e.message());
    }
    EXPECT_TRUE(set.value(QStringLiteral("VREF")).has_value());
    EXPECT_TRUE(set.value(QStringLiteral("VE")).has_value());
    // The firmware CRC that the simulated pump reports (window 404: 1234).
    EXPECT_EQ(set.value(QStringLiteral("crc_fp")), QStringLiteral("4660"));
    EXPECT_LE(set.baseAddress() + quint32(set.imageBytes().size()) - 1, kSimEepromLast);

    const QByteArray listing = contentOf(path);
    EXPECT_EQ(listing.count("\n"), listing.count("\r\n")) << "lines end CR LF";
    // Every calibration record of the GP 300 read list ("WINDOW,NAME"), found as the import finds it.
    int names = 0;
    static const QRegularExpression record(QStringLiteral("^\\d+,(\\w+)$"));
    for (const QByteArray& line : contentOf(sourceFile(QStringLiteral("data/gp300.lst"))).split('\n')) {
        const auto m = record.match(QString::fromLatin1(line.trimmed()));
        if (!m.hasMatch()) continue;
        ++names;
        EXPECT_TRUE(listing.contains("," + m.captured(1).toLatin1() + ",")) << qPrintable(m.captured(1));
    }
    EXPECT_EQ(names, 4);
    // Layout G of the GENERAL header: the key's 46 occurrences carry the identity words.
    const QByteArray config = contentOf(sourceFile(QStringLiteral("data/config.cfg")));
    const qsizetype general = config.indexOf("[GENERAL]");
    ASSERT_GE(general, 0);
    const QByteArray key = config.mid(general).split('\n').value(1).trimmed();
    ASSERT_EQ(key, QByteArray(",ID_WORD,"));
    EXPECT_EQ(listing.count(key), 46);
}

} // namespace
