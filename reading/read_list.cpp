/*
 * Parses the read list, a text file of two-field comma-separated records. A record either names a
 * window to read with its parameter name, or "[" and a window number with a value ending in "]" to
 * write. SplitDelimitedLine splits one line; LoadReadList checks every record and appends to cbWin
 * and cbParam only when all lines pass. IsWriteRecord and IsReadRecordWindow classify the window
 * field for ReadCalibration.
 */
#include "read_list.h"

#include "core/bounded_file.h"

namespace kor {

namespace {

bool isWindowNumber(const QString& text) {
    // Only one to three digits with no sign or spaces, so "0120" is refused although its value is
    // 120.
    if (text.isEmpty() || text.size() > 3) return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return text.toInt() <= kLastWindow;
}

} // namespace

bool IsReadRecordWindow(const QString& windowField) {
    return isWindowNumber(windowField);
}

bool IsWriteRecord(const QString& windowField) {
    return windowField.startsWith(QLatin1Char('['));
}

// Spaces before a field are skipped, and an unquoted field is trimmed. ' 120 , "CAL GAIN" x' gives
// "120" and "CAL GAIN", the "x" being dropped. An empty line gives one empty field, and "a," gives
// "a" and an empty field.
QStringList SplitDelimitedLine(const QString& line) {
    QStringList fields;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (true) {
        while (i < n && line.at(i) == QLatin1Char(' '))
            ++i;
        QString field;
        if (i < n && line.at(i) == QLatin1Char('"')) {
            const qsizetype close = line.indexOf(QLatin1Char('"'), i + 1);
            // Without a closing quote the field takes the rest of the line.
            field = line.mid(i + 1, close < 0 ? -1 : close - i - 1);
            i = close < 0 ? n : close + 1;
            // Whatever follows the closing quote up to the comma is dropped.
            const qsizetype comma = line.indexOf(QLatin1Char(','), i);
            i = comma < 0 ? n : comma;
        } else {
            const qsizetype comma = line.indexOf(QLatin1Char(','), i);
            field = line.mid(i, comma < 0 ? -1 : comma - i).trimmed();
            i = comma < 0 ? n : comma;
        }
        fields << field;
        if (i >= n) break;
        ++i; // the comma
    }
    return fields;
}

bool LoadReadList(const QString& path, QStringList& cbWin, QStringList& cbParam, ConfigProblem* problem) {
    auto fail = [&](int line, const QString& what) {
        if (problem) *problem = ConfigProblem{path, line, what};
        return false;
    };
    const BoundedRead file = ReadBoundedFile(path);
    if (!file.ok) return fail(file.line, file.reason);
    const QString text = QString::fromLatin1(file.text);

    // Read records already in cbWin count, so kMaxReadRecords bounds the lists as a whole when a
    // call appends to filled lists.
    int reads = 0;
    for (const QString& w : cbWin)
        if (!IsWriteRecord(w)) ++reads;

    QStringList windows, params;
    const QStringList lines = text.split(QLatin1Char('\n'));
    // A list whose last record has no line end was cut (a copy broken off, a full disk): its last name
    // may be cut too.
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')) && !lines.last().trimmed().isEmpty())
        return fail(int(lines.size()), QStringLiteral("the last record has no line end: the file is cut"));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.trimmed().isEmpty()) continue;
        const int number = i + 1;
        const QStringList fields = SplitDelimitedLine(line);
        if (fields.size() != 2)
            return fail(
                number,
                QStringLiteral("a record is two fields, window and parameter, not %1").arg(fields.size()));
        const QString& w = fields[0];
        const QString& p = fields[1];
        if (IsWriteRecord(w)) {
            if (!isWindowNumber(w.mid(1)))
                return fail(number, QStringLiteral("\"%1\" is not \"[\" and a window number 0 to %2")
                                        .arg(w)
                                        .arg(kLastWindow));
            if (!p.endsWith(QLatin1Char(']')))
                return fail(number, QStringLiteral("a write record's value ends with \"]\""));
        } else {
            if (!isWindowNumber(w))
                return fail(number, QStringLiteral("the window field \"%1\" is not a window number 0 to %2")
                                        .arg(w)
                                        .arg(kLastWindow));
            if (++reads > kMaxReadRecords)
                return fail(number, QStringLiteral("more than %1 read records").arg(kMaxReadRecords));
        }
        windows << w;
        params << p;
    }
    // Reached only when every line passed, so a failing file leaves cbWin and cbParam as they
    // were.
    cbWin << windows;
    cbParam << params;
    return true;
}

} // namespace kor
