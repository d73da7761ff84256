#pragma once
// Reads a listing (program listing, parameter listing, EEPROM image) one line at a time, so that memory
// does not grow with the file: a chunk of the file and one line are held, never the whole file. A line
// longer than kMaxLineBytes is kept only up to that length; the rest is counted, not stored (no line of a
// real listing comes near it: an S-record is at most 514 characters, a parameter record a few dozen).
//
// Lines end with CR LF, LF or CR alone. A DOS end-of-file mark (Ctrl-Z) at the end of the last line is not
// part of the listing.

#include <QByteArray>
#include <QString>

class QIODevice;

namespace kor {

class ListingReader {
public:
    // The most bytes of one line that are kept.
    static constexpr qsizetype kMaxLineBytes = 1024;

    struct Line {
        qint64 number = 0; // from 1
        QByteArray text;   // without its terminator; at most kMaxLineBytes
        qint64 length = 0; // the line's whole length in the file
        bool truncated() const { return length > text.size(); }
    };

    explicit ListingReader(QIODevice& in) : in_(in) {}

    // The next line; false at the end of the file or when the file cannot be read (failed()).
    bool next(Line& line);
    bool failed() const { return failed_; }
    QString errorString() const { return error_; }

private:
    bool fill();

    QIODevice& in_;
    QByteArray buf_;
    qsizetype at_ = 0;
    qint64 number_ = 0;
    bool eof_ = false;
    bool failed_ = false;
    bool pendingLf_ = false; // a CR ended the last line; an LF right after it belongs to that CR
    QString error_;
};

// Blanks (space, tab) removed at both ends.
QByteArray trimmedBlanks(const QByteArray& s);

// A field of a listing quoted in a message: up to 64 characters as they are (bytes outside the printable
// range as \xNN); a longer one as its first 64 characters followed by "... (N bytes)". `length` is the
// field's whole length when only a part of it was kept.
QString quoteField(const QByteArray& field, qint64 length = -1);
constexpr qsizetype kQuotedFieldChars = 64;

} // namespace kor
