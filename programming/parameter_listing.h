#pragma once
// The reads of a parameter listing that the programming run makes itself, before the port is opened and
// on the monitor path (the conversion control FileParCtrl reads the parameter set for the image):
//  - the firmware CRC the listing was made for (its "crc_fp" field) and the check of that CRC against
//    the one the controller reported in window 404;
//  - the parameter CRC shown on the monitor path ("CRC_FP" record, four upper-case hexadecimal digits).
//
// Fields end at a comma or the line end; blanks around a field are dropped; a field may be enclosed in
// double quotes. Blank lines hold no field.

#include <QByteArray>
#include <QString>
#include <optional>

namespace kor {

class ParameterListing {
public:
    // The field that follows the first field "crc_fp" (exact, lower case) in the whole listing, read
    // field by field from its start. Nothing when the file cannot be read, a line cannot be split into
    // fields, or no field "crc_fp" with a field after it exists.
    static std::optional<QByteArray> firmwareCrcField(const QString& path);

    // The CRC a listing's "crc_fp" field gives: a decimal number 0..65535 (decimals of zero allowed).
    static std::optional<quint16> listingCrc(const QByteArray& field);
    // The CRC the controller's window 404 gives: hexadecimal, blanks around it and a "0x" or "&H" in
    // front allowed, leading zeros allowed, at most 16 bits ("1234", "0x1234", "01234", "1234 ").
    static std::optional<quint16> firmwareCrc(const QString& windowText);
    // The listing fits the firmware: both texts are CRCs and their values are equal. A text that is not
    // a CRC matches nothing.
    static bool firmwareCrcMatches(const QByteArray& listingField, const QString& firmwareCrcText);

    // The monitor path's record scan: the leading field, then records of size, name and value to the
    // end of the file; the last record whose name, upper-cased, is "CRC_FP" gives the parameter CRC as
    // the last four characters of "0000" + its upper-case hexadecimal value (4660 -> "1234",
    // 10 -> "000A"). Empty when no such record exists.
    struct ScanResult {
        bool ok = false;
        QString crcParText;
        QString error; // when not ok: what is wrong, with file and line
    };
    static ScanResult scanParameterCrc(const QString& path);
    // "0000" + hexadecimal, last four characters.
    static QString crcParText(qint64 value);
};

} // namespace kor
