/*
 * Turns a parameter listing into an EEPROM image. load reads the listing line by line through
 * readListing and splits each line with splitFields. The first line becomes the base address
 * through parseBase. Each later line becomes a Parameter whose value parseValue stores as an
 * integer scaled by 10^4. Only a complete, valid listing replaces loaded_, base_ and params_.
 * setValue, imageRecords and writeImage call requireLoaded, so load must succeed first. imageBytes
 * rounds each value with roundHalfEven and packs its bytes; imageRecords wraps them in S-records,
 * and writeImage saves those records as a file.
 */
#include "file_par_ctrl.h"

#include "listing_reader.h"
#include "srecord_writer.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cctype>
#include <limits>

namespace kor {

namespace {

// Only space and tab count as blanks, so a stray CR or other control character stays inside a
// field.
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// A field made only of blanks comes back empty, and callers take that as a missing value or name.
QByteArray trimBlanks(const QByteArray& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// A byte that has no business in a text listing.
bool isBinary(char c) {
    // Tab, CR and LF are the only control bytes allowed, so NUL or DEL anywhere on a line refuses
    // the listing.
    const auto u = quint8(c);
    return (u < 0x20 && c != '\t' && c != '\r' && c != '\n') || u == 0x7F;
}

// A parameter's name in a message: bounded like every field of a listing that a message quotes.
QString nameText(const QString& name) {
    // Names up to kQuotedFieldChars are shown as they are; longer ones are bounded by quoteField.
    return name.size() > kQuotedFieldChars ? quoteField(name.toLatin1()) : name;
}

// Only sizes 1, 2 and 4 reach here, since load and setValue refuse any other size first, so the
// default case is the 4-byte range.
QString sizeRange(int size) {
    switch (size) {
    case 1:
        return QStringLiteral("-128..255");
    case 2:
        return QStringLiteral("-32768..65535");
    default:
        return QStringLiteral("-2147483648..4294967295");
    }
}

} // namespace

FileParError::FileParError(const QString& file, int line, const QString& reason)
    : std::runtime_error(reason.toStdString()), file_(file), line_(line), reason_(reason) {
    // A line of 0 picks the form without "line N", as used for open, read and empty-file errors.
    message_ = line > 0 ? QStringLiteral("%1, line %2: %3").arg(file).arg(line).arg(reason)
                        : QStringLiteral("%1: %2").arg(file, reason);
}

std::optional<qint64> FileParCtrl::parseValue(const QByteArray& text, QString* why) {
    auto fail = [&](const QString& w) -> std::optional<qint64> {
        if (why) *why = w;
        return std::nullopt;
    };
    // Worked example: "-1.5" gives acc -1, then -15 with decimals 1. Padding multiplies by 10
    // three times, giving -15000, which is returned as it is. "1.5" ends as -acc = 15000.
    const QByteArray t = trimBlanks(text);
    if (t.isEmpty()) return fail(QStringLiteral("the value is missing"));
    qsizetype i = 0;
    bool negative = false;
    if (t[i] == '+' || t[i] == '-') negative = t[i++] == '-';
    // Accumulate the magnitude as a negative number: the negative range is one larger.
    qint64 acc = 0;
    int digits = 0, decimals = 0;
    bool point = false;
    const auto notValue = QStringLiteral("%1 is not a decimal number").arg(quoteField(t));
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '.') {
            if (point) return fail(notValue);
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return fail(notValue);
        ++digits;
        // A fifth or later decimal still counts as a digit but adds nothing, so "1.50000" parses
        // while "1.00001" is refused.
        if (point && decimals == 4) {
            if (c != '0') return fail(QStringLiteral("%1 has more than four decimals").arg(quoteField(t)));
            continue;
        }
        if (point) ++decimals;
        if (__builtin_mul_overflow(acc, qint64(10), &acc) ||
            __builtin_sub_overflow(acc, qint64(c - '0'), &acc))
            return fail(QStringLiteral("%1 is out of range").arg(quoteField(t)));
    }
    // Catches inputs with only a sign or a point, such as "-" or ".".
    if (digits == 0) return fail(notValue);
    // Padding can overflow even when the digits themselves fit, for example a 16-digit integer
    // with no decimals.
    for (; decimals < 4; ++decimals)
        if (__builtin_mul_overflow(acc, qint64(10), &acc))
            return fail(QStringLiteral("%1 is out of range").arg(quoteField(t)));
    if (negative) return acc;
    // A positive text whose magnitude reached qint64 min has no positive counterpart, so it is out
    // of range.
    if (acc == std::numeric_limits<qint64>::min())
        return fail(QStringLiteral("%1 is out of range").arg(quoteField(t)));
    return -acc;
}

// Worked example: -15000 gives m = 15000, integer part "1" and frac 5000. Padded that is "5000",
// with zeros chopped "5", so the result is "-1.5".
QString FileParCtrl::formatValue(qint64 scaled) {
    const bool negative = scaled < 0;
    // Magnitude as unsigned: the most negative value has no positive twin.
    const quint64 m = negative ? quint64(0) - quint64(scaled) : quint64(scaled);
    QString s = QString::number(m / quint64(kScale));
    quint64 frac = m % quint64(kScale);
    if (frac != 0) {
        // Zero-padding keeps leading fractional zeros: 500 becomes "0500", chopped to "05", giving
        // "0.05".
        QString f = QStringLiteral("%1").arg(frac, 4, 10, QLatin1Char('0'));
        while (f.endsWith(QLatin1Char('0')))
            f.chop(1);
        s += QLatin1Char('.') + f;
    }
    return negative ? QLatin1Char('-') + s : s;
}

// Worked example: 25000 gives q = 2 and r = 5000, an exact half with even q, so the result stays
// 2; 35000 rounds to 4. For -15000, the floor step turns q = -1, r = -5000 into q = -2, r = 5000,
// and even q leaves -2.
qint64 FileParCtrl::roundHalfEven(qint64 scaled) {
    qint64 q = scaled / kScale;
    qint64 r = scaled % kScale;
    if (r < 0) { // floor division
        q -= 1;
        r += kScale;
    }
    if (r > kScale / 2 || (r == kScale / 2 && (q & 1))) q += 1;
    return q;
}

// The accepted range is the union of the signed and unsigned ranges of the size, so a 1-byte 255
// and -1 both fit. Any other size never fits.
bool FileParCtrl::fits(qint64 v, int size) {
    switch (size) {
    case 1:
        return v >= -128 && v <= 255;
    case 2:
        return v >= -32768 && v <= 65535;
    case 4:
        return v >= -2147483648LL && v <= 4294967295LL;
    }
    return false;
}

// Worked example: "&H100+OFFSET" is cut at "+" to "&H100", read as hexadecimal 100, which is 256.
// Text after the leading digits is ignored, so "12AB" in decimal gives 12.
std::optional<quint32> FileParCtrl::parseBase(const QByteArray& field, QString* why) {
    QByteArray t = field;
    const qsizetype plus = t.indexOf('+');
    if (plus >= 0) t.truncate(plus);
    t = trimBlanks(t);
    int radix = 10;
    if (t.startsWith("&H") || t.startsWith("&h") || t.startsWith("0x") || t.startsWith("0X")) {
        radix = 16;
        t.remove(0, 2);
    }
    qsizetype n = 0;
    while (n < t.size() && (radix == 16 ? std::isxdigit(uchar(t[n])) : std::isdigit(uchar(t[n]))))
        ++n;
    if (n == 0) {
        if (why)
            *why = QStringLiteral("%1 does not begin with the EEPROM base address").arg(quoteField(field));
        return std::nullopt;
    }
    bool ok = false;
    // A digit run too long for an unsigned 64-bit value makes ok false and is reported as out of
    // range, like any value above FFFF.
    const qulonglong v = t.left(n).toULongLong(&ok, radix);
    if (!ok || v > 0xFFFF) {
        if (why)
            *why = QStringLiteral("the EEPROM base address %1 is not within 0..FFFF hexadecimal")
                       .arg(quoteField(field));
        return std::nullopt;
    }
    return quint32(v);
}

// Worked example: `8, "A B" , 1.5` gives "8", "A B" and "1.5". Inside quotes, commas and blanks
// are kept as written. An empty list means an error, because success always yields at least one
// field.
QList<QByteArray> FileParCtrl::splitFields(const QByteArray& line, QString* why) {
    QList<QByteArray> fields;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (true) {
        while (i < n && isBlank(line[i]))
            ++i;
        QByteArray field;
        if (i < n && line[i] == '"') {
            const qsizetype close = line.indexOf('"', i + 1);
            if (close < 0) {
                if (why) *why = QStringLiteral("a quoted field has no closing quote");
                return {};
            }
            field = line.mid(i + 1, close - i - 1);
            i = close + 1;
            while (i < n && isBlank(line[i]))
                ++i;
            if (i < n && line[i] != ',') {
                if (why) *why = QStringLiteral("text after the closing quote of %1").arg(quoteField(field));
                return {};
            }
        } else {
            const qsizetype comma = line.indexOf(',', i);
            const qsizetype e = comma < 0 ? n : comma;
            field = trimBlanks(line.mid(i, e - i));
            i = e;
        }
        fields << field;
        // A comma at the very end of the line makes one more pass, which adds an empty last field.
        if (i >= n) break;
        ++i; // the comma
    }
    return fields;
}

// Keeps the limit the messages quote equal to the limit ListingReader enforces.
static_assert(FileParCtrl::kMaxListingLineChars == ListingReader::kMaxLineBytes);

void FileParCtrl::readListing(const QString& path, const std::function<void(const ListingLine&)>& visit) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw FileParError(path, 0, QStringLiteral("cannot be opened (%1)").arg(f.errorString()));
    // Line by line: memory does not grow with the file, however large or malformed it is.
    ListingReader reader(f);
    ListingReader::Line l;
    while (reader.next(l)) {
        // The reported line number is clamped so that a huge file cannot overflow the int line
        // field.
        if (l.truncated())
            throw FileParError(path, int(qMin<qint64>(l.number, std::numeric_limits<int>::max())),
                               QStringLiteral("%1 is longer than a listing line can be (%2 characters)")
                                   .arg(quoteField(trimBlanks(l.text), l.length))
                                   .arg(kMaxListingLineChars));
        // Blank lines are skipped, but the numbers stay the reader's, so messages point at the
        // real file line.
        if (trimBlanks(l.text).isEmpty()) continue;
        visit({int(l.number), l.text});
    }
    if (reader.failed())
        throw FileParError(path, 0, QStringLiteral("cannot be read (%1)").arg(reader.errorString()));
}

void FileParCtrl::load(const QString& path) {
    // The old set is dropped before reading, so a throw anywhere below leaves no loaded set, only
    // the path for messages.
    loaded_ = false;
    path_ = path;
    base_ = 0;
    params_.clear();

    std::vector<Parameter> params;
    std::optional<quint32> base;
    quint32 next = 0; // the EEPROM address of the next parameter's first byte
    readListing(path, [&](const ListingLine& l) {
        const int lineNo = l.number;
        const QByteArray& line = l.text;
        for (char c : line)
            if (isBinary(c))
                throw FileParError(
                    path, lineNo,
                    QStringLiteral("binary data (byte %1) where text is expected")
                        .arg(QString::number(quint8(c), 16).toUpper().rightJustified(2, QLatin1Char('0'))));

        QString why;
        const QList<QByteArray> fields = splitFields(line, &why);
        if (fields.isEmpty()) throw FileParError(path, lineNo, why);
        // The first non-blank line is the base; every later line is a record.
        if (!base) {
            if (fields.size() != 1)
                throw FileParError(path, lineNo,
                                   QStringLiteral("the first line must hold the EEPROM base address alone"));
            base = parseBase(fields[0], &why);
            if (!base) throw FileParError(path, lineNo, why);
            next = *base;
            return;
        }
        if (fields.size() != 3)
            throw FileParError(
                path, lineNo,
                QStringLiteral("%1 field(s) where a record has three: size, name, value").arg(fields.size()));
        Parameter p;
        p.line = lineNo;
        bool ok = false;
        p.size = fields[0].toInt(&ok);
        if (!ok)
            throw FileParError(path, lineNo,
                               QStringLiteral("the size %1 is not a number").arg(quoteField(fields[0])));
        if (p.size != 1 && p.size != 2 && p.size != 4)
            throw FileParError(path, lineNo, QStringLiteral("size %1 is not 1, 2 or 4").arg(p.size));
        if (fields[1].isEmpty()) throw FileParError(path, lineNo, QStringLiteral("the name is missing"));
        p.name = QString::fromLatin1(fields[1]);
        // The monitor path writes the EEPROM with four hexadecimal address digits from a 16-bit base: an
        // image that runs past FFFF cannot be written whole, and must be refused before anything is erased.
        if (quint64(next) + quint64(p.size) - 1 > kLastEepromAddress)
            throw FileParError(
                path, lineNo,
                QStringLiteral("%1: the EEPROM image runs past FFFF (this parameter would take "
                               "%2..%3)")
                    .arg(nameText(p.name))
                    .arg(QString::number(next, 16).toUpper())
                    .arg(QString::number(quint64(next) + quint64(p.size) - 1, 16).toUpper()));
        next += quint32(p.size);
        const auto v = parseValue(fields[2], &why);
        if (!v) throw FileParError(path, lineNo, QStringLiteral("%1: %2").arg(nameText(p.name), why));
        // The range check uses the rounded value, but the unrounded scaled value is what gets
        // stored.
        if (!fits(roundHalfEven(*v), p.size))
            throw FileParError(path, lineNo,
                               QStringLiteral("%1: the value %2 does not fit %3 byte(s) (%4)")
                                   .arg(nameText(p.name), formatValue(*v))
                                   .arg(p.size)
                                   .arg(sizeRange(p.size)));
        p.scaled = *v;
        params.push_back(std::move(p));
    });
    // A listing of blank lines only never sets base; a base line without records reaches the next
    // check instead.
    if (!base) throw FileParError(path, 0, QStringLiteral("the file is empty"));
    if (params.empty()) throw FileParError(path, 0, QStringLiteral("the file holds no parameter"));

    base_ = *base;
    params_ = std::move(params);
    loaded_ = true;
}

// The first record with that exact name is returned; later duplicates cannot be reached by name
// but still go into the image.
FileParCtrl::Parameter* FileParCtrl::find(const QString& name) {
    for (auto& p : params_)
        if (p.name == name) return &p;
    return nullptr;
}

const FileParCtrl::Parameter* FileParCtrl::find(const QString& name) const {
    for (const auto& p : params_)
        if (p.name == name) return &p;
    return nullptr;
}

void FileParCtrl::requireLoaded(const QString& what) const {
    if (!loaded_)
        throw FileParError(path_.isEmpty() ? QStringLiteral("(none)") : path_, 0,
                           QStringLiteral("no parameter listing is loaded: %1").arg(what));
}

// No loaded check is done here: after a failed load params_ is empty, so every name gives nothing.
std::optional<QString> FileParCtrl::value(const QString& name) const {
    const Parameter* p = find(name);
    if (!p) return std::nullopt;
    return formatValue(p->scaled);
}

// Applies the same parse and fit checks that load applies to listing values.
void FileParCtrl::setValue(const QString& name, const QString& text) {
    requireLoaded(QStringLiteral("cannot set %1").arg(name));
    Parameter* p = find(name);
    if (!p) throw FileParError(path_, 0, QStringLiteral("there is no parameter %1").arg(name));
    QString why;
    const auto v = parseValue(text.toLatin1(), &why);
    if (!v) throw FileParError(path_, 0, QStringLiteral("%1: %2").arg(name, why));
    if (!fits(roundHalfEven(*v), p->size))
        throw FileParError(path_, 0,
                           QStringLiteral("%1: the value %2 does not fit %3 byte(s) (%4)")
                               .arg(name, formatValue(*v))
                               .arg(p->size)
                               .arg(sizeRange(p->size)));
    p->scaled = *v;
}

// Worked example: -1 in size 2 casts to all-ones bits and gives bytes FF FF; 300 in size 2 gives
// 01 2C. The bytes come most significant first, with no gaps between parameters.
QByteArray FileParCtrl::imageBytes() const {
    QByteArray out;
    for (const auto& p : params_) {
        const quint64 bits = quint64(roundHalfEven(p.scaled));
        for (int i = p.size - 1; i >= 0; --i)
            out.append(char((bits >> (8 * i)) & 0xFF));
    }
    return out;
}

// The data records start at base_, and the end record is "S9" with address 0.
QList<QByteArray> FileParCtrl::imageRecords(const QByteArray& headerText) const {
    requireLoaded(QStringLiteral("no image to write"));
    QList<QByteArray> lines;
    lines << SRecordWriter::header(headerText);
    lines << SRecordWriter::dataRecords(base_, imageBytes());
    lines << SRecordWriter::end('9', 0);
    return lines;
}

void FileParCtrl::writeImage(const QString& path) const {
    // The S0 header carries the target file's name.
    const QList<QByteArray> lines = imageRecords(QFileInfo(path).fileName().toLatin1());
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        throw FileParError(path, 0,
                           QStringLiteral("the image cannot be written (%1)").arg(out.errorString()));
    for (const auto& l : lines)
        out.write(l + "\r\n");
    // QSaveFile replaces the target only when commit succeeds, so a failed write leaves any
    // earlier file in place.
    if (!out.commit())
        throw FileParError(path, 0,
                           QStringLiteral("the image cannot be written (%1)").arg(out.errorString()));
}

} // namespace kor
