#pragma once
// Text routines shared by the windows that locate and rewrite values inside long texts: the calibration
// windows find numbered occurrences of keys in a parameter listing and write 16-bit identity words back
// in place; the window protocol formats codes in hexadecimal for its messages.

#include <QByteArray>
#include <QString>

class QTextDocument;

namespace kor {

struct Public;
class Operator;

// The value in upper-case hexadecimal without leading zeros, as a 16-bit pattern: 10 -> "A", 21 -> "15",
// -1 -> "FFFF", 0 -> "0".
QString HexText(qint16 value);

// The text with every control character (codes below 32, 127 and 128..159) written as \xNN, so that a
// name or value read from a file or a controller cannot move a terminal's cursor or cut a line where it
// is printed. A backslash stays as it is.
QString PrintableText(const QString& text);

// 1-based position of the count-th successive occurrence of `marker` in `text`, searching from the 1-based
// position `start`, letter case ignored; 0 when the last search finds nothing. Each search starts one
// character after the previous hit; a failed search starts the next one again at position 1, so asking
// for more occurrences than there are runs round to the first. count 0 gives start - 1. An empty marker
// is never found.
qint32 NthOccurrence(const QString& text, const QString& marker, int count, int start);

// Writes one 16-bit word into the text `doc` at the occurrence-th `marker`: value = code(record[high]) * 256
// + code(record[low]) (1-based positions, Latin-1 codes) as a signed 16-bit number; the `width` characters
// from the marker's first character on are replaced, in pure red, by the marker followed by the value in
// decimal. When the value cannot be formed (a position outside the record, a high code of 128 or more)
// or the text does not hold that many occurrences of the marker, the operator sees "Parameter not found:"
// with the marker, `MarkedValueFailed` becomes 1 and the text is left as it was. Returns the position just
// after the written text (-1 on failure), so that a window can put its cursor there.
int FillMarkedValue(const QString& marker, const QByteArray& record, int highPosition, int lowPosition,
                    int occurrence, int width, QTextDocument& doc, Public& pub, Operator& op);

} // namespace kor
