#pragma once
// The check of a program listing before anything is erased: a bootloader takes whatever it is sent as
// commands and records, so a line that is not an S-record must never reach it ("w", "x" and "y" in a text
// file are its flash erase, EEPROM erase and speed menu), and a listing that cannot be sent whole must not
// cost the controller its program. The records are still sent as they stand, one per exchange; the check
// only decides whether the listing may be sent at all.
//
// A good listing: every line that is not blank is one S-record (blanks around it are not part of it):
// "S" and a type digit, an even count of hexadecimal digits, a count byte that matches the length and
// covers at least the address of its type and the checksum, and the right checksum (the ones' complement
// of the sum of count, address and data bytes); no binary or NUL bytes; at least one data record (S1, S2,
// S3). Blank lines are skipped; a DOS end-of-file mark at the end is not part of the listing.

#include "listing_reader.h"

#include <QByteArray>
#include <QString>

class QIODevice;

namespace kor {

// The longest S-record: "S", type, count FF and its 255 bytes in hexadecimal.
constexpr qsizetype kMaxRecordChars = 4 + 2 * 255;

// Why `record` (a line without the blanks around it; `length` its whole length when only a part was kept)
// is not an S-record; empty when it is one.
QString srecordProblem(const QByteArray& record, qint64 length = -1);
// A record that carries data for the memory ("S1", "S2", "S3").
bool isDataRecord(const QByteArray& record);

struct ListingVerdict {
    bool ok = false;
    qint64 line = 0; // the line at fault; 0 when the listing as a whole is (unreadable, no data record)
    QString reason;
    qint64 records = 0; // records of a good listing (blank lines not counted)
    // "FILE, line N: REASON", or "FILE: REASON" when no line is at fault.
    QString message(const QString& path) const;
};

ListingVerdict checkProgramListing(QIODevice& in);
ListingVerdict checkProgramListingFile(const QString& path);

} // namespace kor
