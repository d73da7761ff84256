/*
 * Decides whether a program listing may be sent. checkProgramListing reads it line by line through
 * ListingReader, strips the blanks around each line and hands what is left to srecordProblem,
 * which runs its tests in a fixed order and names the first one that fails. The first bad line
 * ends the check and carries its line number. A read failure, or a listing with no data record,
 * fails the listing as a whole with the record count set back to 0. checkProgramListingFile only
 * opens the file and reports an open failure in the same way.
 */
#include "listing_check.h"

#include <QFile>

namespace kor {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Bytes of the address field of each record type.
int addressBytes(char type) {
    switch (type) {
    case '2':
    case '8':
        return 3;
    case '3':
    case '7':
        return 4;
    default:
        return 2;
    }
}

// A byte that has no business in a text listing.
bool isBinary(char c) {
    // NUL, every control byte but tab, DEL and every byte from 0x80 up count as binary.
    const auto u = quint8(c);
    return (u < 0x20 && c != '\t') || u >= 0x7F;
}

QString hex2(int v) {
    return QString::number(v, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

} // namespace

bool isDataRecord(const QByteArray& record) {
    return record.startsWith("S1") || record.startsWith("S2") || record.startsWith("S3");
}

QString srecordProblem(const QByteArray& r, qint64 length) {
    // A kept part is never longer than its line, so the default of -1 becomes the record's own
    // size.
    if (length < r.size()) length = r.size();
    for (qsizetype i = 0; i < r.size(); ++i)
        if (isBinary(r[i]))
            return QStringLiteral("binary data (byte %1 at column %2) where an S-record is expected")
                .arg(hex2(quint8(r[i])))
                .arg(i + 1);
    if (r.size() < 2 || r[0] != 'S' || r[1] < '0' || r[1] > '9')
        return QStringLiteral("%1 is not an S-record (it does not begin with S and a type digit)")
            .arg(quoteField(r, length));
    // This tests the whole line's length, so a line the reader cut off at kMaxLineBytes (over 514)
    // always fails here, even though its kept part could pass the later tests.
    if (length > kMaxRecordChars)
        return QStringLiteral("%1 is longer than any S-record (%2 characters)")
            .arg(quoteField(r, length))
            .arg(kMaxRecordChars);
    for (qsizetype i = 2; i < r.size(); ++i)
        if (hexValue(r[i]) < 0)
            return QStringLiteral("%1: \"%2\" at column %3 is not a hexadecimal digit")
                .arg(quoteField(r, length))
                .arg(QLatin1Char(r[i]))
                .arg(i + 1);
    const qsizetype digits = r.size() - 2;
    if (digits % 2 != 0)
        return QStringLiteral("%1: an odd count of hexadecimal digits (%2)")
            .arg(quoteField(r, length))
            .arg(digits);
    // The digits are even by now, so this catches a bare "S1" with nothing after the type.
    if (digits < 2) return QStringLiteral("%1: no count byte").arg(quoteField(r, length));
    const int count = hexValue(r[2]) * 16 + hexValue(r[3]);
    // Bytes after the count byte. For "S1030000FC" there are 8 digits, so 3 bytes, and the count
    // byte 03 matches.
    const qsizetype bytes = digits / 2 - 1;
    if (count != bytes)
        return QStringLiteral("%1: the count byte says %2 bytes, the record holds %3")
            .arg(quoteField(r, length))
            .arg(count)
            .arg(bytes);
    // An S1 record needs at least 3 counted bytes: 2 of address and 1 of checksum.
    if (count < addressBytes(r[1]) + 1)
        return QStringLiteral("%1: %2 bytes cannot hold the address of an S%3 record and its checksum")
            .arg(quoteField(r, length))
            .arg(count)
            .arg(QLatin1Char(r[1]));
    unsigned sum = 0;
    // This sums the count byte and every pair after it except the last, which is the checksum
    // itself.
    for (qsizetype i = 2; i + 2 < r.size(); i += 2)
        sum += unsigned(hexValue(r[i]) * 16 + hexValue(r[i + 1]));
    // For "S1030000FC" the sum is 03+00+00 = 3, and ~3 & 0xFF gives FC.
    const int expected = int(~sum & 0xFF);
    const int given = hexValue(r[r.size() - 2]) * 16 + hexValue(r[r.size() - 1]);
    if (given != expected)
        return QStringLiteral("%1: checksum %2, the bytes give %3")
            .arg(quoteField(r, length), hex2(given), hex2(expected));
    return QString();
}

QString ListingVerdict::message(const QString& path) const {
    return line > 0 ? QStringLiteral("%1, line %2: %3").arg(path).arg(line).arg(reason)
                    : QStringLiteral("%1: %2").arg(path, reason);
}

ListingVerdict checkProgramListing(QIODevice& in) {
    ListingVerdict v;
    ListingReader reader(in);
    ListingReader::Line line;
    bool data = false;
    while (reader.next(line)) {
        const QByteArray record = trimmedBlanks(line.text);
        // A line that is blank in its kept part but was cut off is not skipped: it goes on to the
        // check and fails as not an S-record.
        if (record.isEmpty() && !line.truncated()) continue;
        // Blanks in front of a kept part do not count against the record's length.
        const qint64 length = line.length - (line.text.size() - record.size());
        const QString problem = srecordProblem(record, length);
        if (!problem.isEmpty()) {
            v.line = line.number;
            v.reason = problem;
            return v;
        }
        data = data || isDataRecord(record);
        ++v.records;
    }
    // A read error found after the last line still fails the listing, even if every line read so
    // far was good.
    if (reader.failed()) {
        v.reason = QStringLiteral("cannot be read (%1)").arg(reader.errorString());
        v.records = 0;
        return v;
    }
    if (!data) {
        v.reason = v.records == 0 ? QStringLiteral("the listing holds no S-record")
                                  : QStringLiteral("the listing holds no data record (S1, S2 or S3)");
        v.records = 0;
        return v;
    }
    v.ok = true;
    return v;
}

ListingVerdict checkProgramListingFile(const QString& path) {
    QFile f(path);
    // No line is at fault here, so message() gives "FILE: REASON".
    if (!f.open(QIODevice::ReadOnly)) {
        ListingVerdict v;
        v.reason = QStringLiteral("cannot be opened (%1)").arg(f.errorString());
        return v;
    }
    return checkProgramListing(f);
}

} // namespace kor
