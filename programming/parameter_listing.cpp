#include "parameter_listing.h"

#include "file_par_ctrl.h"

#include <QFile>
#include <QList>

namespace kor {

namespace {

const QByteArray kCrcFpField = QByteArrayLiteral("crc_fp");
const QString kCrcFpRecord = QStringLiteral("CRC_FP");

using ListingLine = FileParCtrl::ListingLine;

// The non-blank lines of a listing.
std::optional<QList<ListingLine>> readLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray all = f.readAll();
    if (f.error() != QFileDevice::NoError) return std::nullopt;
    QList<ListingLine> lines;
    for (const ListingLine& l : FileParCtrl::listingLines(all))
        if (!l.text.trimmed().isEmpty()) lines.append(l);
    return lines;
}

} // namespace

std::optional<QByteArray> ParameterListing::firmwareCrcField(const QString& path) {
    const auto lines = readLines(path);
    if (!lines) return std::nullopt;
    bool next = false;
    for (const ListingLine& l : *lines) {
        QString why;
        const QList<QByteArray> fields = FileParCtrl::splitFields(l.text, &why);
        if (fields.isEmpty()) return std::nullopt;
        for (const QByteArray& field : fields) {
            if (next) return field;
            next = field == kCrcFpField;
        }
    }
    return std::nullopt;
}

std::optional<quint16> ParameterListing::listingCrc(const QByteArray& field) {
    const auto scaled = FileParCtrl::parseValue(field);
    if (!scaled || *scaled % FileParCtrl::kScale != 0) return std::nullopt;
    const qint64 v = *scaled / FileParCtrl::kScale;
    if (v < 0 || v > 0xFFFF) return std::nullopt;
    return quint16(v);
}

std::optional<quint16> ParameterListing::firmwareCrc(const QString& windowText) {
    QString t = windowText.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ||
        t.startsWith(QLatin1String("&H"), Qt::CaseInsensitive))
        t.remove(0, 2);
    if (t.isEmpty()) return std::nullopt;
    quint32 v = 0;
    for (const QChar c : t) {
        int d;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            d = c.unicode() - '0';
        else if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
            d = c.unicode() - 'A' + 10;
        else if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            d = c.unicode() - 'a' + 10;
        else
            return std::nullopt;
        v = v * 16 + quint32(d);
        if (v > 0xFFFF) return std::nullopt;
    }
    return quint16(v);
}

bool ParameterListing::firmwareCrcMatches(const QByteArray& listingField, const QString& firmwareCrcText) {
    const auto listing = listingCrc(listingField);
    const auto firmware = firmwareCrc(firmwareCrcText);
    return listing && firmware && *listing == *firmware;
}

QString ParameterListing::crcParText(qint64 value) {
    // Two's complement for a negative value, as the controller's 16-bit field holds it.
    const QString hex = QString::number(quint64(value), 16).toUpper();
    return (QStringLiteral("0000") + hex).right(4);
}

ParameterListing::ScanResult ParameterListing::scanParameterCrc(const QString& path) {
    ScanResult r;
    const auto lines = readLines(path);
    if (!lines) {
        r.error = path + QStringLiteral(": cannot be read");
        return r;
    }
    bool leading = true;
    for (const ListingLine& l : *lines) {
        if (leading) {
            // The EEPROM base address; the monitor path's verification reads it.
            leading = false;
            continue;
        }
        QString why;
        const QList<QByteArray> fields = FileParCtrl::splitFields(l.text, &why);
        auto fail = [&](const QString& what) {
            r.error = QStringLiteral("%1, line %2: %3").arg(path).arg(l.number).arg(what);
            return r;
        };
        if (fields.isEmpty()) return fail(why);
        if (fields.size() != 3)
            return fail(
                QStringLiteral("%1 field(s) where a record has three: size, name, value").arg(fields.size()));
        if (QString::fromLatin1(fields[1]).toUpper() != kCrcFpRecord) continue;
        const auto scaled = FileParCtrl::parseValue(fields[2], &why);
        if (!scaled) return fail(QString::fromLatin1(fields[1]) + QStringLiteral(": ") + why);
        r.crcParText = crcParText(FileParCtrl::roundHalfEven(*scaled));
    }
    r.ok = true;
    return r;
}

} // namespace kor
