#pragma once
// The parameter-file conversion control of the programming window: holds one parameter set loaded from a
// parameter listing, reads and writes single values by name, and writes the EEPROM image of the set as
// S-records for the bootloader.
//
// Listing (text; lines end CR LF, LF alone is taken as well; blank lines are skipped):
//   line 1   the EEPROM base address: the leading number of its only field, decimal, or hexadecimal
//            after "&H" or "0x"; anything from a "+" on is ignored ("256+OFFSET" is 256). 0..FFFF.
//   then     one record per line: size, name, value
//            size   1, 2 or 4 (bytes in the EEPROM); any other size is refused
//            name   text; read and write by name find the first record of that name (exact case)
//            value  fixed-point decimal, optional sign, up to four decimals (further decimals must be 0),
//                   range of the 64-bit scaled integer: +-922337203685477.5807
//   The image (base address + all sizes) must end at FFFF at the latest; the parameter that would run past
//   it is refused, naming it. A line longer than kMaxListingLineChars is refused.
//   Fields end at a comma or the line end; leading and trailing blanks are dropped; a field may be
//   enclosed in double quotes. A record whose value, rounded to an integer, does not fit its size
//   (-128..255, -32768..65535, -2147483648..4294967295) is refused, and so is one that would end past
//   the EEPROM address FFFF.
//
// EEPROM image: every parameter's bytes in listing order, packed from the base address without gaps;
// each value rounded to an integer (a half goes to the even neighbour) and stored as the two's complement
// of its size, most significant byte first. These are exactly the bytes the monitor path writes with its
// "E" commands, so both EEPROM paths leave the same EEPROM.
// Image file: "S0" header, data records of at most 16 bytes that never cross a 16-byte boundary (S1 while
// the addresses fit 16 bits, S2 or S3 beyond), and an "S9" end record, the record the bootloader's send
// loop expects at the end; lines end CR LF. The file is written whole or not at all.
//
// Every failure (a file that cannot be read or written, a malformed listing, an unknown name, a value that
// does not fit) raises FileParError with a message that names the file and, for a listing, the line.
// A load that fails leaves no set at all, so a stale set can never be written as an image.

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kor {

class FileParError : public std::runtime_error {
public:
    FileParError(const QString& file, int line, const QString& reason);
    // "/x/par.txt, line 7: size 3 is not 1, 2 or 4"; without a line: "/x/par.txt: the file is empty"
    QString message() const { return message_; }
    QString file() const { return file_; }
    int line() const { return line_; } // 0 when no line is concerned
    QString reason() const { return reason_; }

private:
    QString message_;
    QString file_;
    int line_;
    QString reason_;
};

class FileParCtrl {
public:
    // Values are held as integers scaled by 10^4 (four decimals).
    static constexpr qint64 kScale = 10000;

    struct Parameter {
        int size = 0; // 1, 2 or 4
        QString name;
        qint64 scaled = 0; // value x 10^4
        int line = 0;      // line of the listing
    };

    // Replaces the current set with the listing's; on failure no set is left.
    void load(const QString& path);
    bool isLoaded() const { return loaded_; }
    QString path() const { return path_; }
    quint32 baseAddress() const { return base_; }
    const std::vector<Parameter>& parameters() const { return params_; }

    // The value's text ("5000", "-1.5"); nothing when the set has no such parameter.
    std::optional<QString> value(const QString& name) const;
    // Throws FileParError when there is no set, no such parameter, or the text is not a value that fits.
    void setValue(const QString& name, const QString& text);

    // The EEPROM bytes of the set, from baseAddress().
    QByteArray imageBytes() const;
    // The lines of the image file, without terminators.
    QList<QByteArray> imageRecords(const QByteArray& headerText = QByteArrayLiteral("tmp.s19")) const;
    // Creates or replaces `path` with the image.
    void writeImage(const QString& path) const;

    // Helpers, open for the monitor path and tests.
    // Parses a fixed-point decimal; nothing (and `why`) when it is not one.
    static std::optional<qint64> parseValue(const QByteArray& text, QString* why = nullptr);
    static QString formatValue(qint64 scaled);
    // Rounds to the nearest integer, a half to the even neighbour.
    static qint64 roundHalfEven(qint64 scaled);
    // Whether an integer fits `size` bytes as signed or unsigned.
    static bool fits(qint64 integer, int size);
    // The base field: leading number, "&H"/"0x" hexadecimal, text from "+" ignored.
    static std::optional<quint32> parseBase(const QByteArray& field, QString* why = nullptr);
    // The fields of one listing line (quotes removed, blanks trimmed).
    static QList<QByteArray> splitFields(const QByteArray& line, QString* why = nullptr);

    // One line of a listing file, numbered from 1, without its terminator (CR LF, LF or CR alone).
    struct ListingLine {
        int number = 0;
        QByteArray text;
    };
    // Calls `visit` for every line of the listing at `path` that is not blank, reading it line by line (a
    // DOS end-of-file mark after the last line is not data). Throws FileParError when the file cannot be
    // read or a line is longer than kMaxListingLineChars; `visit` may throw as well.
    static void readListing(const QString& path, const std::function<void(const ListingLine&)>& visit);
    // The longest line of a parameter listing (and of any listing the tool reads).
    static constexpr qsizetype kMaxListingLineChars = 1024;
    // The last EEPROM address the image may use: the monitor path addresses the EEPROM with four
    // hexadecimal digits.
    static constexpr quint32 kLastEepromAddress = 0xFFFF;

private:
    Parameter* find(const QString& name);
    const Parameter* find(const QString& name) const;
    void requireLoaded(const QString& what) const;

    bool loaded_ = false;
    QString path_;
    quint32 base_ = 0;
    std::vector<Parameter> params_;
};

} // namespace kor
