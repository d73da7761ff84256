/*
 * Reads a parameter listing through FileParCtrl's line reader and field splitter, and parses CRC
 * texts. firmwareCrcField and scanParameterCrc each walk the listing one line at a time through a
 * callback and leave early by throwing, either the local Found marker or a FileParError, which the
 * surrounding try catches. listingCrc and firmwareCrc turn a listing field and a window text into
 * 16-bit values that firmwareCrcMatches compares, and crcParText formats a value as four
 * hexadecimal digits.
 */
#include "parameter_listing.h"

#include "file_par_ctrl.h"
#include "listing_reader.h"

#include <QFile>
#include <QList>

namespace kor {

namespace {

const QByteArray kCrcFpField = QByteArrayLiteral("crc_fp");
const QString kCrcFpRecord = QStringLiteral("CRC_FP");

using ListingLine = FileParCtrl::ListingLine;

// Ends a read of the listing early.
struct Found {};

} // namespace

std::optional<QByteArray> ParameterListing::firmwareCrcField(const QString& path) {
    std::optional<QByteArray> result;
    // next carries across lines: a "crc_fp" that is the last field of one line takes the first
    // field of the next line.
    bool next = false;
    try {
        FileParCtrl::readListing(path, [&](const ListingLine& l) {
            QString why;
            const QList<QByteArray> fields = FileParCtrl::splitFields(l.text, &why);
            // A line that gives no field ends the search at once, with nothing found.
            if (fields.isEmpty()) throw Found{};
            for (const QByteArray& field : fields) {
                if (next) {
                    result = field;
                    throw Found{};
                }
                next = field == kCrcFpField;
            }
        });
    } catch (const Found&) {
    } catch (const FileParError&) {
        return std::nullopt;
    }
    return result;
}

std::optional<quint16> ParameterListing::listingCrc(const QByteArray& field) {
    const auto scaled = FileParCtrl::parseValue(field);
    // The value comes back scaled by kScale; one that leaves a remainder has a fraction other than
    // zero and is refused.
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
        // Checked after every digit, so v never overflows: "1FFFF" is refused at its fifth digit,
        // while "01234" stays below the limit throughout.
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
    // -1 gives "FFFFFFFFFFFFFFFF" and so "FFFF"; a value above 0xFFFF keeps only its lowest four
    // digits.
    return (QStringLiteral("0000") + hex).right(4);
}

ParameterListing::ScanResult ParameterListing::scanParameterCrc(const QString& path) {
    ScanResult r;
    bool leading = true;
    try {
        FileParCtrl::readListing(path, [&](const ListingLine& l) {
            if (leading) {
                // The EEPROM base address; the monitor path's verification reads it.
                leading = false;
                return;
            }
            QString why;
            const QList<QByteArray> fields = FileParCtrl::splitFields(l.text, &why);
            if (fields.isEmpty()) throw FileParError(path, l.number, why);
            if (fields.size() != 3)
                throw FileParError(path, l.number,
                                   QStringLiteral("%1 field(s) where a record has three: size, name, value")
                                       .arg(fields.size()));
            // Each matching record overwrites crcParText, so the last one wins.
            if (QString::fromLatin1(fields[1]).toUpper() != kCrcFpRecord) return;
            const auto scaled = FileParCtrl::parseValue(fields[2], &why);
            if (!scaled)
                throw FileParError(path, l.number,
                                   QString::fromLatin1(fields[1]).left(int(kQuotedFieldChars)) +
                                       QStringLiteral(": ") + why);
            r.crcParText = crcParText(FileParCtrl::roundHalfEven(*scaled));
        });
    } catch (const FileParError& e) {
        // An error leaves ok false; crcParText may still hold a value taken from a record ahead of
        // the faulty line.
        r.error = e.message();
        return r;
    }
    r.ok = true;
    return r;
}

} // namespace kor
