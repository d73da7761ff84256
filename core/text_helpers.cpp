#include "text_helpers.h"

#include "core/public.h"
#include "platform/operator.h"

#include <QColor>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <optional>

namespace kor {

QString HexText(qint16 value) {
    return QString::number(quint16(value), 16).toUpper();
}

namespace {

// 1-based position of `marker` in `text` at or after the 1-based `from`; 0 when absent.
qint32 findFrom(const QString& text, const QString& marker, qint32 from) {
    if (marker.isEmpty() || from < 1 || from > text.size()) return 0;
    const qsizetype i = text.indexOf(marker, from - 1, Qt::CaseInsensitive);
    return i < 0 ? 0 : qint32(i + 1);
}

// The 1-based position of the occurrence-th marker counted from the start of the text, without the
// run-round of NthOccurrence: a listing that holds fewer occurrences than asked has no such word, and
// writing it over an earlier occurrence would corrupt another word of the listing.
std::optional<qint32> exactOccurrence(const QString& text, const QString& marker, int occurrence) {
    if (occurrence < 1) return std::nullopt;
    qint32 p = 1;
    qint32 hit = 0;
    for (int i = 0; i < occurrence; ++i) {
        hit = findFrom(text, marker, p);
        if (hit == 0) return std::nullopt;
        p = hit + 1;
    }
    return hit;
}

// code(high) * 256 + code(low) in signed 16-bit arithmetic: a high code of 128 or more overflows.
std::optional<qint16> markedWord(const QByteArray& record, int highPosition, int lowPosition) {
    const auto codeAt = [&](int position) -> std::optional<int> {
        if (position < 1 || position > record.size()) return std::nullopt;
        return int(quint8(record.at(position - 1)));
    };
    const auto high = codeAt(highPosition);
    const auto low = codeAt(lowPosition);
    if (!high || !low || *high >= 128) return std::nullopt;
    return qint16(*high * 256 + *low);
}

} // namespace

QString PrintableText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u < 32 || u == 127 || (u >= 128 && u < 160))
            out +=
                QStringLiteral("\\x") + QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

qint32 NthOccurrence(const QString& text, const QString& marker, int count, int start) {
    qint32 p = start;
    for (int i = 0; i < count; ++i)
        p = findFrom(text, marker, p) + 1;
    return p - 1;
}

int FillMarkedValue(const QString& marker, const QByteArray& record, int highPosition, int lowPosition,
                    int occurrence, int width, QTextDocument& doc, Public& pub, Operator& op) {
    const auto value = markedWord(record, highPosition, lowPosition);
    const QString text = doc.toPlainText();
    const auto p = exactOccurrence(text, marker, occurrence);
    // The same position NthOccurrence gives whenever the occurrence exists.
    Q_ASSERT(!p || *p == NthOccurrence(text, marker, occurrence, 1));
    if (!value || !p) {
        op.show(QStringLiteral("Parameter not found:") + QStringLiteral("\r\n") + marker +
                    QStringLiteral("\r\n") + QStringLiteral("    "),
                Icon::Critical);
        pub.MarkedValueFailed = 1;
        return -1;
    }

    QTextCursor cursor(&doc);
    const int begin = *p - 1;
    const int end = qMin(begin + qMax(width, 0), int(text.size()));
    cursor.setPosition(begin);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    QTextCharFormat red = cursor.charFormat();
    red.setForeground(QColor(255, 0, 0));
    cursor.insertText(marker + QString::number(*value), red);
    return cursor.position();
}

} // namespace kor
