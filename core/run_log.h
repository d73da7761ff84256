#pragma once
// The record of every unit: one CSV line per programming run in "runs.csv", so that a production line
// can tell which pump got which firmware, parameters and calibration, and why a unit failed.
//
// The file is RFC 4180 CSV with a header, opened by any spreadsheet. Each record is written whole in one
// append and flushed; a torn last line (power lost mid-write) has no line end and is skipped on reading,
// and the next append ends it first, so a record is never glued onto a partial one.
// A log that cannot be written never stops or fails a run: the caller warns once and goes on.
//
// Columns are only ever added at the end. A log begun by an earlier version keeps its header, and its
// records keep being read (and counted) by their own field count: the columns they share with the
// current version stand where they stood.

#include "core/version.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace kor {

class SettingsStore;
struct Public;

// The setting (application KORupgrader, section Settings) that names the log file.
inline const QString kRunLogKey = QStringLiteral("RunLog");
inline const QString kRunLogFileName = QStringLiteral("runs.csv");

// Outcome columns, in the order of the file.
enum class RunColumn {
    FlashErase,
    FlashProgram,
    EepromErase,
    EepromProgram,
    EepromVerify,
    Run,
    HvFlashErase,
    HvFlashProgram,
    HvRun,
};
constexpr int kRunOutcomeCount = 9;

// How a unit's run ended, in the column `result`:
//  Pass     every operation asked for passed;
//  Fail     the unit refused or mismatched (a refused record, an erase error, a verify or CRC mismatch);
//  Error    the station: the port, a line that stopped answering, a file that could not be read;
//  Aborted  the operator ended the run with no failed check (Close, EXIT, Cancel before the end).
enum class RunResult { Pass, Fail, Error, Aborted };
QString runResultWord(RunResult r);

struct RunRecord {
    QDateTime startedAt;
    double durationSeconds = 0;
    QString toolVersion;
    QString station;
    QString comPort;
    QString devicePath;
    QString customer;
    QString deviceType;
    QString partNumber;
    QString serialNumber;
    QString bootloader;
    QString lineSettings;
    QString programListing, programSha256;
    QString parameterListing, parameterSha256;
    QString hvListing, hvSha256;
    // "PASS", "FAIL" or "SKIPPED"; empty when the operation was not asked for.
    std::array<QString, kRunOutcomeCount> outcomes;
    // "OPERATION: REASON" of the first operation of this run that failed; empty when none did.
    QString firstFailure;
    // Empty: decided from the outcomes (PASS when every operation asked for passed, else FAIL).
    QString result;
    // Seconds the line was in use in this run, first byte to last.
    double lineSeconds = 0;
    // The USB adapter behind the port: vendor:product and serial number; empty for a pty.
    QString adapter;
    // The slot of a gang run (1, 2, ...); empty for a single run.
    QString slot;
    // The file name of the calibration backup this unit's read wrote, or of the one it was restored from;
    // empty otherwise. It ties the record to the pump's own data.
    QString backup;
    // The approved recipe the unit ran under ("NAME rev REVISION") and the SHA-256 of its file; who ran
    // it and for which work order. Empty when not given.
    QString recipe, recipeSha256;
    QString operatorName, workOrder;

    QString& outcome(RunColumn c) { return outcomes[size_t(c)]; }
    // A unit passes when something ran and nothing failed or was skipped.
    bool passed() const;
    // Empty when every operation asked for passed; else the first that did not ("flash_program: FAIL"),
    // or "nothing was done" when no operation has an outcome.
    QString firstStepNotPassed() const;
    // `result`, or the one the outcomes give when it is empty.
    QString resultWord() const;
    QStringList fields() const;
};

// ISO 8601 with milliseconds and the UTC offset: 2026-12-13T10:27:14.411+01:00.
QString isoWithOffset(const QDateTime& at);

// The header line's column names, in order.
QStringList runLogColumns();
// One CSV line (no line end) with RFC 4180 quoting.
QString csvLine(const QStringList& fields);
// The records of a CSV text; a last line without a line end is dropped (torn write).
QList<QStringList> parseCsv(const QByteArray& text);

// Whether a parsed row is a record of some version of the log: every version ends at `first_failure` or
// later, so a shorter row is a torn line that the next append ended. `firstFailureColumn`: the index of
// `first_failure` in the layout the row is read by.
inline bool isCompleteRow(qsizetype fieldCount, int firstFailureColumn) {
    return fieldCount > firstFailureColumn;
}

// The columns a record may carry past those of its header, in the order later layouts append them:
// this version's layout, then the columns that follow `slot` in later ones.
QStringList runLogLayout();

// A run log read one record at a time: memory holds one record and a fixed buffer, however long the log.
// The same rules as RunLog::records(): RFC 4180 fields, a last line without a line end is no record (a torn
// write), a row too short for any version is a torn line and skipped. Columns are found by the header's
// names; a field past the header stands where the writer's layout puts it (runLogLayout()); a log without
// a header is read by that layout.
class RunLogReader {
public:
    // `chunkBytes`: how much of the file is read at once (small ones let a test cut records anywhere).
    explicit RunLogReader(QString path, qsizetype chunkBytes = 1 << 20);
    ~RunLogReader();
    RunLogReader(const RunLogReader&) = delete;
    RunLogReader& operator=(const RunLogReader&) = delete;

    // Opens the log and reads its header. False with `error` set when it cannot be read.
    bool open(QString* error = nullptr);
    // The next record; false at the end of the log (or when it could not be read further: error()).
    bool next();
    QString error() const { return error_; }

    // The index of a column by name, -1 when this log carries no such column.
    int column(const QString& name) const;
    // A field of the current record as written (UTF-8, quotes undone); empty when the record has none
    // there (an older record, or `column` -1).
    QByteArrayView field(int column) const {
        if (column < 0 || size_t(column) >= ends_.size()) return {};
        const int begin = column == 0 ? 0 : ends_[size_t(column) - 1];
        return QByteArrayView(record_.data() + begin, ends_[size_t(column)] - begin);
    }
    QString text(int column) const { return QString::fromUtf8(field(column)); }
    int fieldCount() const { return int(ends_.size()); }
    // Whether the log began with a header line.
    bool hasHeader() const { return hasHeader_; }
    // Records handed out so far, and rows skipped as torn (a last line without line end counts too).
    qint64 records() const { return records_; }
    qint64 skipped() const { return skipped_; }

private:
    // The next row of the file into record_ / ends_; false at the end.
    bool nextRow();
    bool fill();

    QString path_;
    qsizetype chunkBytes_;
    QFile file_;
    QByteArray buffer_;
    qsizetype pos_ = 0;
    bool eof_ = false;
    std::string record_;
    std::vector<int> ends_;
    QStringList columns_;
    int firstFailure_ = -1;
    bool hasHeader_ = false;
    bool pendingFirst_ = false; // a log without header: its first row is a record
    qint64 records_ = 0;
    qint64 skipped_ = 0;
    QString error_;
};

// SHA-256 of a file in lower-case hexadecimal, read as a stream; empty when it cannot be read.
QString fileSha256(const QString& path);
// This PC's name for the `station` column.
QString stationName();
// The columns that come from the program-wide state once a run is over: customer, device type, part and
// serial number (when read), line settings, each listing's absolute path and SHA-256.
void fillFromPublic(RunRecord& record, const Public& pub);

struct RunCounts {
    int pass = 0;
    int fail = 0;
    int notFinished = 0; // ERROR and ABORTED
};

// "Today at this station: 12 PASS, 1 FAIL" (", 2 not finished" when there are any).
QString TodaysCountsText(const RunCounts& counts);

class RunLog {
public:
    explicit RunLog(QString path) : path_(std::move(path)) {}
    // `override` (--run-log FILE) wins over the setting RunLog, which wins over runs.csv beside the
    // settings store (~/.config/KOR/runs.csv for the per-user store).
    static QString resolvePath(const SettingsStore& settings, const QString& override = QString());

    QString path() const { return path_; }
    // Appends one record (the header first when the file is new or empty). False with `error` set when
    // the log cannot be written.
    bool append(const RunRecord& record, QString* error = nullptr) const;
    // Every complete record (header excluded).
    QList<QStringList> records(QString* error = nullptr) const;
    // PASS, FAIL and not finished units of one station on one local day.
    RunCounts counts(const QString& station, const QDate& day) const;

private:
    QString path_;
};

} // namespace kor
