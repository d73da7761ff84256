#pragma once
// A device's read list: one record per line, two comma-separated fields (blanks around a field dropped,
// a field may be enclosed in double quotes):
//   120,CAL_GAIN       read record: window 120 is read, its text is the value of CAL_GAIN
//   [501,12]           write record: "12" is written into window 501, in list order with the reads
// The two fields go, record by record, into the reading window's lists cbWin and cbParam.

#include "reading_config.h"

#include <QStringList>

namespace kor {

// CalParamNames / CalParamValues hold this many read records.
constexpr int kMaxReadRecords = 1001;
// Window numbers of the running application.
constexpr int kLastWindow = 999;

// A window field that is a read record's window: decimal digits for 0..999.
bool IsReadRecordWindow(const QString& windowField);
// A write record's window field begins with "[".
bool IsWriteRecord(const QString& windowField);

// Appends the records of `path` to `cbWin` and `cbParam`. The whole list is refused, nothing appended,
// when it cannot be read, a line is not two fields, a window field is not a window number, a write
// record's value does not end with "]", or the read records of both lists together would be more than
// kMaxReadRecords. Blank lines are skipped.
bool LoadReadList(const QString& path, QStringList& cbWin, QStringList& cbParam, ConfigProblem* problem);

// The fields of one line of comma-delimited text.
QStringList SplitDelimitedLine(const QString& line);

} // namespace kor
