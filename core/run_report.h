#pragma once
// What a line manager reads from the run logs: yield per day and station, first-pass yield, the failures
// that cost the most, and how long a unit takes; and the history of one pump by its serial number.
//
// The logs are read record by record (RunLogReader): memory holds the tables, not the log. What grows with
// the log is one entry per distinct serial number (for the first-pass yield) and two 4-byte times per unit
// (for exact percentiles). No widgets: kor-cli prints this, a page can show it.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kor {

// The run logs a path names: a file is one; a folder gives every file in it and in its subfolders that
// begins with the run log's header, in path order. Empty with `error` set when the path does not exist
// or cannot be read.
QStringList runLogsIn(const QString& fileOrFolder, QString* error);

// A `first_failure` text split as "OPERATION: REASON" with the REASON's numbers (any word that holds a
// digit) folded to "#" and its quoted texts to "\"...\"": "record 40" and "record 41" are one reason.
struct FailureKind {
    QString operation;
    QString reason;
};
FailureKind foldFailure(const QString& firstFailure);

// The value at fraction `p` (0..1) of sorted values, linear between the two nearest ranks (as a
// spreadsheet's PERCENTILE.INC): the median of 1, 2, 3, 4 is 2.5, their 90th percentile 3.7.
double percentileOfSorted(const std::vector<double>& sorted, double p);

struct ResultCounts {
    qint64 pass = 0;
    qint64 fail = 0;
    qint64 error = 0;
    qint64 aborted = 0;
    qint64 units() const { return pass + fail + error + aborted; }
    // PASS over all units, in percent; negative when there is no unit.
    double yieldPercent() const { return units() ? 100.0 * double(pass) / double(units()) : -1; }
};

struct ReportLog {
    QString path;
    qint64 records = 0; // records of the log (whatever their day)
    qint64 skipped = 0; // torn lines, and records whose started_at cannot be read
    QString error;      // when the log could not be read to its end
};

struct ReportDay {
    QString day; // yyyy-MM-dd of started_at in its own offset
    QString station;
    ResultCounts counts;
};

struct ReportFailure {
    FailureKind kind;
    qint64 count = 0;
    double sharePercent = 0; // of every unit counted in the failures
};

struct ReportTime {
    // The recipe, or when a unit has none the file names of its program and parameter listings.
    QString recipe;
    QString programListing, parameterListing;
    qint64 units = 0;
    double durationMedian = 0, durationP90 = 0;
    qint64 lineUnits = 0; // units with a line_s (older records have none)
    double lineMedian = 0, lineP90 = 0;
};

struct RunReport {
    QList<ReportLog> logs;
    QList<ReportDay> days; // by day, then station
    ResultCounts total;
    // First pass: serial numbers with a unit in the period, those whose first unit passed, and the units
    // without a serial number (not in the first-pass yield).
    qint64 serials = 0;
    qint64 firstPassed = 0;
    qint64 noSerial = 0;
    double firstPassYieldPercent() const {
        return serials ? 100.0 * double(firstPassed) / double(serials) : -1;
    }
    qint64 failureUnits = 0;       // non-PASS units with a first_failure
    QList<ReportFailure> failures; // most frequent first
    QList<ReportTime> times;       // by recipe, then listings
};

// One unit of the period as a units table shows it.
struct ReportUnit {
    QString serial;
    QString station;
    QString startedAt; // as written
    QString result;
    QString firstFailure;
    qint64 startMs = 0; // started_at as milliseconds since the epoch, for the order
};

// Builds the report log by log. `from` and `to` (inclusive, either may be invalid: open) select units by
// the day of their started_at in its own offset.
class RunReportBuilder {
public:
    RunReportBuilder(QDate from = {}, QDate to = {});
    ~RunReportBuilder();
    RunReportBuilder(const RunReportBuilder&) = delete;
    RunReportBuilder& operator=(const RunReportBuilder&) = delete;
    // Reads one log to its end. False when it could not be opened or read (its ReportLog says why); what
    // was read before an error counts.
    bool addLog(const QString& path);
    RunReport report() const;
    // Called with every unit of the period and its duration_s (negative when the record has none), for a view
    // that lists units (the report page); the report itself keeps none.
    void setUnitSink(std::function<void(const ReportUnit&, double durationSeconds)> sink);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// One unit of a pump's history.
struct HistoryUnit {
    QString log;
    QString startedAt;  // as written
    qint64 startMs = 0; // milliseconds since the epoch
    double durationSeconds = 0;
    QString station;
    QString line; // the device path, else "COM" and the port; " slot K" for a gang slot
    QString result;
    QString firstFailure;
    QString backup;
    QString unitFolder; // where found
};

// Every unit of `serial` in the logs, oldest first. A log that cannot be read adds its reason to `errors`.
QList<HistoryUnit> unitHistory(const QStringList& logs, const QString& serial, QStringList* errors);

// Pairs (indexes into `units`) that ran at the same time on different lines: two pumps with one serial.
QList<std::pair<int, int>> sharedSerialUnits(const QList<HistoryUnit>& units);

// A unit's folder: in units/NAME beside a backup folder (NAME: the serial number as file names carry it),
// the entry whose name begins with a time (yyyyMMdd-HHmmss, in the offset of the unit's started_at)
// within the unit's run, from its start to its end. Empty when none of `backupFolders` has one.
QString findUnitFolder(const QStringList& backupFolders, const QString& serialName, const QString& startedAt,
                       double durationSeconds);

} // namespace kor
