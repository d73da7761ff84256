/*
 * Splits a device's bytes into lines without holding the whole file. fill adds one chunk to buf_
 * after dropping the bytes already used. next scans from at_ for a CR or LF, keeps at most
 * kMaxLineBytes of each line and counts its whole length. A CR sets pendingLf_, so an LF at the
 * start of the next scan, even in the next chunk, is swallowed instead of read as an empty line.
 * After a read error no partial line is returned.
 */
#include "listing_reader.h"

#include <QIODevice>

namespace kor {

namespace {

// Bytes read from the file at a time.
constexpr qint64 kChunkBytes = 64 * 1024;

} // namespace

bool ListingReader::fill() {
    if (eof_ || failed_) return false;
    // Used bytes are dropped first, so the buffer holds only the unused rest plus one chunk.
    buf_.remove(0, at_);
    at_ = 0;
    const qsizetype had = buf_.size();
    buf_.resize(had + kChunkBytes);
    const qint64 n = in_.read(buf_.data() + had, kChunkBytes);
    if (n < 0) {
        buf_.resize(had);
        failed_ = true;
        error_ = in_.errorString();
        return false;
    }
    buf_.resize(had + n);
    if (n == 0) eof_ = true;
    return n > 0;
}

bool ListingReader::next(Line& line) {
    line.text.clear();
    line.length = 0;
    bool any = false;
    while (true) {
        if (at_ >= buf_.size() && !fill()) break;
        if (pendingLf_) {
            pendingLf_ = false;
            if (buf_[at_] == '\n') {
                ++at_;
                continue;
            }
        }
        // A swallowed LF does not set this, so a file ending in CR LF gives no extra empty line.
        any = true;
        // The rest of this line within the buffer.
        qsizetype e = at_;
        const qsizetype n = buf_.size();
        while (e < n && buf_[e] != '\n' && buf_[e] != '\r')
            ++e;
        // For a 1500-byte line, 1024 bytes are kept and length reaches 1500.
        const qsizetype keep = qMin(e - at_, qMax<qsizetype>(0, kMaxLineBytes - line.text.size()));
        line.text.append(buf_.constData() + at_, keep);
        line.length += e - at_;
        if (e < n) {
            pendingLf_ = buf_[e] == '\r';
            at_ = e + 1;
            line.number = ++number_;
            return true;
        }
        // No terminator in the buffer: the line goes on in the next chunk.
        at_ = e;
    }
    if (failed_ || !any) return false;
    // The last line, without a terminator: a DOS end-of-file mark is not data.
    while (line.text.endsWith('\x1A')) {
        line.text.chop(1);
        --line.length;
    }
    line.number = ++number_;
    return true;
}

QByteArray trimmedBlanks(const QByteArray& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.mid(b, e - b);
}

QString quoteField(const QByteArray& field, qint64 length) {
    if (length < field.size()) length = field.size();
    QString out;
    const qsizetype shown = qMin<qsizetype>(field.size(), kQuotedFieldChars);
    for (qsizetype i = 0; i < shown; ++i) {
        const auto b = quint8(field[i]);
        if (b >= 0x20 && b < 0x7F)
            out += QLatin1Char(char(b));
        else
            out +=
                QStringLiteral("\\x") + QString::number(b, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    out = QLatin1Char('"') + out + QLatin1Char('"');
    // The byte count shows the field's whole length, including any part the reader did not keep.
    if (length > kQuotedFieldChars) out += QStringLiteral("... (%1 bytes)").arg(length);
    return out;
}

} // namespace kor
