/*
 * Reads run logs one record at a time through RunLogReader and folds them into a report: units per
 * day and station, how many serial numbers passed on their earliest run, failure kinds grouped by
 * a reason with numbers and quoted text folded out, and median and 90th percentile times per
 * recipe or listing pair. RunReportBuilder keeps every tally in its State; addLog is called once
 * per log (runLogsIn lists the logs of a folder), and report() turns the tallies into sorted
 * tables without changing them. A sink set with setUnitSink before addLog sees each counted unit.
 * unitHistory, sharedSerialUnits and findUnitFolder serve one serial number: its records oldest
 * first, pairs that overlap on different lines, and its unit folder.
 */
#include "run_report.h"

#include "core/run_log.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <unordered_map>

namespace kor {

namespace {

bool digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads n characters from `at` as a decimal number with no check of its own: parseStamp has tested
// each one with digit() first. "2026-12-13" at 0 with n 4 gives 2026.
int digits(QByteArrayView t, qsizetype at, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i)
        v = v * 10 + (t[at + i] - '0');
    return v;
}

// Days from 1970-01-01 to a Gregorian date. The year is shifted to begin in March so that a leap
// day falls at its end, and eras of 400 years (146097 days) keep negative years right. 1970-03-01:
// era 4, yoe 370, doy 0, doe 135139, so 584388 + 135139 - 719468 = 59.
qint64 daysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    // Rounds down for negative years, where plain integer division would round towards zero.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    // Days before the month in the March-based year (0 for March, 31 for April, 306 for January),
    // plus the day.
    const qint64 doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// started_at: its day (yyyymmdd) in its own offset and its instant. The writer's form is read directly
// (a million records would spend seconds in QDateTime); any other ISO 8601 form through QDateTime.
struct Stamp {
    // The calendar day as yyyymmdd in the stamp's own offset, so a run is counted on the day the
    // station saw.
    int day = 0;
    // The instant in milliseconds since 1970-01-01 UTC, which orders runs across stations in
    // different offsets.
    qint64 ms = 0;
};

// Returns false when the text is no ISO 8601 date and time; the caller counts such a record as
// skipped.
bool parseStamp(QByteArrayView t, Stamp* out) {
    const bool fixed = t.size() >= 20 && digit(t[0]) && digit(t[1]) && digit(t[2]) && digit(t[3]) &&
                       t[4] == '-' && digit(t[5]) && digit(t[6]) && t[7] == '-' && digit(t[8]) &&
                       digit(t[9]) && t[10] == 'T' && digit(t[11]) && digit(t[12]) && t[13] == ':' &&
                       digit(t[14]) && digit(t[15]) && t[16] == ':' && digit(t[17]) && digit(t[18]);
    if (fixed) {
        const int y = digits(t, 0, 4), mo = digits(t, 5, 2), d = digits(t, 8, 2);
        const int h = digits(t, 11, 2), mi = digits(t, 14, 2), s = digits(t, 17, 2);
        qsizetype i = 19;
        int ms = 0;
        // Safe to read: the fast form is only taken with at least 20 characters. Only the first
        // three fraction digits count and fewer are scaled up, so ".4" is 400 ms and ".41199" is
        // 411.
        if (t[i] == '.') {
            int n = 0;
            for (++i; i < t.size() && digit(t[i]); ++i, ++n)
                if (n < 3) ms = ms * 10 + (t[i] - '0');
            for (; n > 0 && n < 3; ++n)
                ms *= 10;
        }
        // -1 means no offset was read; then the text goes to QDateTime below.
        int offsetMinutes = -1;
        if (i + 1 == t.size() && t[i] == 'Z') {
            offsetMinutes = 0;
        } else if (i + 6 == t.size() && (t[i] == '+' || t[i] == '-') && digit(t[i + 1]) && digit(t[i + 2]) &&
                   t[i + 3] == ':' && digit(t[i + 4]) && digit(t[i + 5])) {
            offsetMinutes = digits(t, i + 1, 2) * 60 + digits(t, i + 4, 2);
            if (t[i] == '-') offsetMinutes = -offsetMinutes;
        }
        if (offsetMinutes != -1 && QDate::isValid(y, mo, d) && h < 24 && mi < 60 && s < 60) {
            out->day = y * 10000 + mo * 100 + d;
            // The local instant minus the offset: "2026-12-13T10:27:14.411+01:00" gives day
            // 20261213 and the instant of 09:27:14.411 UTC.
            out->ms = ((daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s) * 1000 + ms) -
                      qint64(offsetMinutes) * 60000;
            return true;
        }
    }
    // Any other form, or a fast form with an out-of-range field, is parsed by QDateTime; its
    // date() gives the day in the time the string carries.
    const QDateTime at = QDateTime::fromString(QString::fromUtf8(t), Qt::ISODateWithMs);
    if (!at.isValid()) return false;
    const QDate day = at.date();
    out->day = day.year() * 10000 + day.month() * 100 + day.day();
    out->ms = at.toMSecsSinceEpoch();
    return true;
}

// An invalid date gives 0, which the builder reads as no bound on that side.
int dayNumber(const QDate& d) {
    return d.isValid() ? d.year() * 10000 + d.month() * 100 + d.day() : 0;
}

// The reverse of the yyyymmdd number: 20261213 becomes "2026-12-13".
QString dayText(int day) {
    return QStringLiteral("%1-%2-%3")
        .arg(day / 10000, 4, 10, QLatin1Char('0'))
        .arg(day / 100 % 100, 2, 10, QLatin1Char('0'))
        .arg(day % 100, 2, 10, QLatin1Char('0'));
}

// Seconds as written ("14.902") in milliseconds; false when empty or not a number.
bool parseMillis(QByteArrayView t, qint64* ms) {
    if (t.isEmpty()) return false;
    qint64 whole = 0;
    qsizetype i = 0;
    // The fast path takes at most 12 integer digits. "14.902" gives 14902, "14.9" gives 14900,
    // "14" and "14." give 14000; digits past the third decimal are dropped, not rounded.
    for (; i < t.size() && digit(t[i]) && i < 12; ++i)
        whole = whole * 10 + (t[i] - '0');
    if (i > 0 && (i == t.size() || t[i] == '.')) {
        int frac = 0, n = 0;
        bool ok = true;
        for (qsizetype j = i + 1; j < t.size(); ++j, ++n) {
            if (!digit(t[j])) {
                ok = false;
                break;
            }
            if (n < 3) frac = frac * 10 + (t[j] - '0');
        }
        if (ok) {
            for (; n < 3; ++n)
                frac *= 10;
            *ms = whole * 1000 + frac;
            return true;
        }
    }
    bool ok = false;
    const double v = t.toByteArray().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0) return false;
    *ms = qint64(std::llround(v * 1000));
    return true;
}

// Its order indexes the word tables {"PASS", "FAIL", "ERROR", "ABORTED"} below, so the two must
// stay in step.
enum Result : quint8 { Pass, Fail, Error, Aborted };

void count(ResultCounts& c, Result r) {
    switch (r) {
    case Pass:
        ++c.pass;
        break;
    case Fail:
        ++c.fail;
        break;
    case Error:
        ++c.error;
        break;
    case Aborted:
        ++c.aborted;
        break;
    }
}

// The columns a report reads, found once per log.
struct Columns {
    // Each index is -1 when this log's header has no such column; field(-1) is empty, so an older
    // log reads as records with those fields empty.
    int started, duration, station, comPort, devicePath, serial, programListing, parameterListing,
        firstFailure, result, lineSeconds, slot, backup, recipe;
    // The index of flash_erase; the nine outcome columns are read as the consecutive columns from
    // it, in RunColumn order.
    int firstOutcome;

    explicit Columns(const RunLogReader& r) {
        auto c = [&](const char* name) { return r.column(QLatin1String(name)); };
        started = c("started_at");
        duration = c("duration_s");
        station = c("station");
        comPort = c("com_port");
        devicePath = c("device_path");
        serial = c("serial_number");
        programListing = c("program_listing");
        parameterListing = c("parameter_listing");
        firstFailure = c("first_failure");
        result = c("result");
        lineSeconds = c("line_s");
        slot = c("slot");
        backup = c("backup");
        recipe = c("recipe");
        firstOutcome = c("flash_erase");
    }
};

// The unit's result: the column `result`, or for a record written before it the one its outcomes give.
// False for an early record of nothing at all (no outcome, no failure): no unit, as the day's counts
// have it.
bool unitResult(const RunLogReader& r, const Columns& c, Result* out) {
    // A known word decides the result at once; a record with an empty `result` falls to the
    // outcome columns.
    const QByteArrayView word = r.field(c.result);
    if (word == "PASS") {
        *out = Pass;
    } else if (word == "FAIL") {
        *out = Fail;
    } else if (word == "ABORTED") {
        *out = Aborted;
    } else if (!word.isEmpty()) {
        *out = Error; // ERROR, or a word this version does not know: not a finished unit
    } else {
        // A RunRecord holds the outcomes so that RunRecord::passed() gives the same verdict the
        // writer would have written.
        RunRecord record;
        bool any = false;
        if (c.firstOutcome >= 0) {
            for (int i = 0; i < kRunOutcomeCount; ++i) {
                record.outcomes[size_t(i)] = r.text(c.firstOutcome + i);
                any = any || !record.outcomes[size_t(i)].isEmpty();
            }
        }
        record.firstFailure = r.text(c.firstFailure);
        // No outcome and no first failure: the record is not a unit, so it is neither counted nor
        // skipped.
        if (!any && record.firstFailure.isEmpty()) return false;
        *out = record.passed() ? Pass : Fail;
    }
    return true;
}

// The part after the last '/' or '\\', so that Windows and Unix paths both give a file name:
// "C:\\fw\\a.hex" gives "a.hex"; a name with no separator is returned whole.
QByteArrayView baseName(QByteArrayView path) {
    qsizetype i = path.size();
    while (i > 0 && path[i - 1] != '/' && path[i - 1] != '\\')
        --i;
    return path.sliced(i);
}

// Value at fraction p of sorted values, linear between neighbouring ranks.
template <typename T> double interpolate(const std::vector<T>& sorted, double p) {
    if (sorted.empty()) return 0;
    // With 10 values and p 0.9, `at` is 8.1: value 8 plus a tenth of the step to value 9. One
    // value gives itself, no values give 0.
    const double at = p * double(sorted.size() - 1);
    const size_t below = size_t(std::floor(at));
    const size_t above = std::min(below + 1, sorted.size() - 1);
    const double f = at - double(below);
    return double(sorted[below]) + f * (double(sorted[above]) - double(sorted[below]));
}

quint64 hashBytes(QByteArrayView t) {
    // FNV-1a, then a final mix so that the low bits (the table's index) depend on every byte.
    quint64 h = 1469598103934665603ull;
    for (const char c : t)
        h = (h ^ quint8(c)) * 1099511628211ull;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

// Each serial number's earliest unit: its bytes once in one arena, an open-addressed index over them
// (tens of bytes per serial number, no allocation per entry). An index slot holds the entry's number and
// the high half of its hash, so that a probe past other serial numbers stays in the index.
class FirstUnits {
public:
    struct Entry {
        quint64 hash;
        qint64 ms;
        quint32 offset;
        quint32 size;
        Result result;
    };

    void add(QByteArrayView serial, qint64 ms, Result result) {
        // Grows before the index passes seven tenths full; the first add grows an empty index to
        // 1024 slots, and at 1024 the 717th entry doubles it. An empty slot always remains, so the
        // probe loop below ends.
        if ((entries_.size() + 1) * 10 > index_.size() * 7) grow();
        const quint64 h = hashBytes(serial);
        const quint64 tag = h >> 32;
        // The index size is always a power of two, so masking takes the hash's low bits as the
        // home slot.
        size_t i = size_t(h) & (index_.size() - 1);
        for (;; i = (i + 1) & (index_.size() - 1)) {
            const quint64 slot = index_[i];
            if (slot == 0) break;
            // A slot is the high 32 bits of the hash over the entry's number plus one; 0 is an
            // empty slot. A different tag skips the entry without touching entries_ or arena_.
            if (slot >> 32 != tag) continue;
            Entry& e = entries_[size_t(quint32(slot)) - 1];
            if (e.hash == h && QByteArrayView(arena_.data() + e.offset, e.size) == serial) {
                // Only an earlier start replaces the unit; at equal times the record added first
                // stays.
                if (ms < e.ms) {
                    e.ms = ms;
                    e.result = result;
                }
                return;
            }
        }
        entries_.push_back({h, ms, quint32(arena_.size()), quint32(serial.size()), result});
        arena_.append(serial.data(), size_t(serial.size()));
        // `i` is the empty slot where the probe stopped, the first free one after the home slot.
        index_[i] = (tag << 32) | quint64(entries_.size());
    }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    // Rebuilds the index from entries_ alone, since every slot is derived from an entry's hash and
    // number; the entries and the arena do not move.
    void grow() {
        std::vector<quint64> bigger(std::max<size_t>(1024, index_.size() * 2), 0);
        for (size_t k = 0; k < entries_.size(); ++k) {
            size_t i = size_t(entries_[k].hash) & (bigger.size() - 1);
            while (bigger[i] != 0)
                i = (i + 1) & (bigger.size() - 1);
            bigger[i] = ((entries_[k].hash >> 32) << 32) | quint64(k + 1);
        }
        index_.swap(bigger);
    }

    std::vector<Entry> entries_;
    std::vector<quint64> index_;
    // The serial numbers' bytes back to back, found by each entry's offset and size.
    std::string arena_;
};

struct TimeGroup {
    QString recipe, programListing, parameterListing;
    // Milliseconds, each clipped to the largest qint32 when it is pushed.
    std::vector<qint32> durationMs, lineMs;
};

} // namespace

// A file is returned alone when readable; a folder gives every file under it, hidden ones and
// subfolders included, that starts with the header, sorted by path. An empty list with `error` set
// when nothing can be read.
QStringList runLogsIn(const QString& path, QString* error) {
    const QFileInfo info(path);
    if (!info.exists()) {
        if (error) *error = QStringLiteral("no such file or folder");
        return {};
    }
    if (!info.isDir()) {
        if (!info.isReadable()) {
            if (error) *error = QStringLiteral("cannot be read");
            return {};
        }
        return {path};
    }
    // A folder must be readable and searchable (execute permission) to be listed.
    if (!info.isReadable() || !info.isExecutable()) {
        if (error) *error = QStringLiteral("the folder cannot be read");
        return {};
    }
    // A share holds the stations' logs beside other files: a run log is known by its header.
    const QByteArray header = "started_at,";
    QStringList logs;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile f(file);
        if (f.open(QIODevice::ReadOnly) && f.read(header.size()) == header) logs << file;
    }
    std::sort(logs.begin(), logs.end());
    return logs;
}

// Splits "OPERATION: REASON" at the first ": " (no separator: the whole text is the reason, no
// operation) and folds the reason so that like failures group: quoted text becomes "...", a word
// holding a digit becomes "#". "byte 12 read 0x3A, \"abc\"" becomes "byte # read #, \"...\"".
FailureKind foldFailure(const QString& text) {
    FailureKind kind;
    const qsizetype sep = text.indexOf(QStringLiteral(": "));
    kind.operation = sep < 0 ? QString() : text.left(sep);
    const QString reason = sep < 0 ? text : text.mid(sep + 2);
    QString& out = kind.reason;
    auto wordChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    for (qsizetype i = 0; i < reason.size();) {
        const QChar c = reason[i];
        if (c == QLatin1Char('"')) {
            const qsizetype close = reason.indexOf(QLatin1Char('"'), i + 1);
            // A quote without a closing one is kept as an ordinary character.
            if (close > i) {
                out += QStringLiteral("\"...\"");
                i = close + 1;
                continue;
            }
        }
        if (!wordChar(c)) {
            out += c;
            ++i;
            continue;
        }
        // A word, with the dots inside it ("1.4", "v2.0.1"): one "#" when it holds a digit.
        qsizetype end = i;
        bool number = false;
        // A dot joins a word only when a word character follows, so "1.4" is one word while the
        // dot ending "done." stays after the word.
        while (end < reason.size() &&
               (wordChar(reason[end]) ||
                (reason[end] == QLatin1Char('.') && end + 1 < reason.size() && wordChar(reason[end + 1])))) {
            number = number || reason[end].isDigit();
            ++end;
        }
        out += number ? QStringLiteral("#") : reason.mid(i, end - i);
        i = end;
    }
    return kind;
}

double percentileOfSorted(const std::vector<double>& sorted, double p) {
    return interpolate(sorted, p);
}

struct RunReportBuilder::State {
    // Bounds as yyyymmdd, both inclusive; 0 is no bound.
    int from = 0, to = 0;
    QList<ReportLog> logs;
    // Keyed by day number, then station bytes, so the day table comes out in that order.
    std::map<std::pair<int, std::string>, ResultCounts> days;
    ResultCounts total;
    FirstUnits firstUnits;
    qint64 noSerial = 0;
    // Keyed by folded operation and reason; failureUnits counts the same units, so it is above
    // zero whenever this map has an entry.
    std::map<std::pair<QString, QString>, qint64> failures;
    qint64 failureUnits = 0;
    // Keyed by "R" plus the recipe, or "L" plus the program and parameter listings' file names
    // split by a NUL, so that a recipe key never equals a listing key and no two listing pairs run
    // together.
    std::unordered_map<std::string, TimeGroup> times;
    // The table rows of the record before: a log's records mostly share their day, station and recipe.
    std::string dayKey, timeKey, scratch;
    // Pointers into days and times stay valid as the maps grow: std::map never moves its elements,
    // and std::unordered_map keeps them in place on rehash.
    ResultCounts* dayCounts = nullptr;
    TimeGroup* timeGroup = nullptr;
    std::function<void(const ReportUnit&, double)> unitSink;
};

RunReportBuilder::RunReportBuilder(QDate from, QDate to) : state_(std::make_unique<State>()) {
    state_->from = dayNumber(from);
    state_->to = dayNumber(to);
}

RunReportBuilder::~RunReportBuilder() = default;

// Adds every counted record of one log. False when the log cannot be opened or stops being
// readable; records read before an error stay counted, and the log is listed with its error either
// way.
bool RunReportBuilder::addLog(const QString& path) {
    State& s = *state_;
    ReportLog log;
    log.path = path;
    RunLogReader reader(path);
    if (!reader.open(&log.error)) {
        s.logs << log;
        return false;
    }
    // Found per log, since logs of different versions carry different headers.
    const Columns c(reader);
    // The first record of each log looks its day row and time group up in the tables.
    s.dayCounts = nullptr;
    s.timeGroup = nullptr;
    qint64 unreadable = 0;
    while (reader.next()) {
        Stamp stamp;
        if (!parseStamp(reader.field(c.started), &stamp)) {
            ++unreadable;
            continue;
        }
        // Compared on the day in the stamp's own offset.
        if ((s.from && stamp.day < s.from) || (s.to && stamp.day > s.to)) continue;
        Result result;
        if (!unitResult(reader, c, &result)) continue;

        const QByteArrayView station = reader.field(c.station);
        // The day's four bytes then the station: compared with the record before, a matching key
        // reuses the row without a map lookup.
        s.scratch.assign(reinterpret_cast<const char*>(&stamp.day), sizeof stamp.day);
        s.scratch.append(station.data(), size_t(station.size()));
        if (!s.dayCounts || s.scratch != s.dayKey) {
            s.dayKey = s.scratch;
            s.dayCounts = &s.days[{stamp.day, std::string(station.data(), size_t(station.size()))}];
        }
        count(*s.dayCounts, result);
        count(s.total, result);

        const QByteArrayView serial = reader.field(c.serial);
        if (serial.isEmpty())
            ++s.noSerial;
        else
            s.firstUnits.add(serial, stamp.ms, result);

        // ERROR and ABORTED units count here too; a unit with no first failure adds nothing to the
        // failure table.
        if (result != Pass) {
            const QByteArrayView failure = reader.field(c.firstFailure);
            if (!failure.isEmpty()) {
                const FailureKind kind = foldFailure(QString::fromUtf8(failure));
                ++s.failures[{kind.operation, kind.reason}];
                ++s.failureUnits;
            }
        }

        const QByteArrayView recipe = reader.field(c.recipe);
        s.scratch.clear();
        if (!recipe.isEmpty()) {
            s.scratch.append("R").append(recipe.data(), size_t(recipe.size()));
        } else {
            const QByteArrayView program = baseName(reader.field(c.programListing));
            const QByteArrayView parameter = baseName(reader.field(c.parameterListing));
            s.scratch.append("L").append(program.data(), size_t(program.size())).append(1, '\0');
            s.scratch.append(parameter.data(), size_t(parameter.size()));
        }
        if (!s.timeGroup || s.scratch != s.timeKey) {
            s.timeKey = s.scratch;
            auto [it, added] = s.times.try_emplace(s.scratch);
            // The names are set only when the group is made; later records of the group share its
            // key.
            if (added) {
                if (!recipe.isEmpty()) {
                    it->second.recipe = QString::fromUtf8(recipe);
                } else {
                    it->second.programListing = QString::fromUtf8(baseName(reader.field(c.programListing)));
                    it->second.parameterListing =
                        QString::fromUtf8(baseName(reader.field(c.parameterListing)));
                }
            }
            s.timeGroup = &it->second;
        }
        qint64 ms = 0;
        const bool timed = parseMillis(reader.field(c.duration), &ms);
        if (timed) s.timeGroup->durationMs.push_back(qint32(qMin(ms, 0x7fffffffLL)));
        if (s.unitSink) {
            static const char* const kResultWords[] = {"PASS", "FAIL", "ERROR", "ABORTED"};
            const ReportUnit unit{QString::fromUtf8(serial),
                                  QString::fromUtf8(station),
                                  QString::fromUtf8(reader.field(c.started)),
                                  QLatin1String(kResultWords[result]),
                                  QString::fromUtf8(reader.field(c.firstFailure)),
                                  stamp.ms};
            // The duration in seconds, or -1 when the record has none that reads as a number.
            s.unitSink(unit, timed ? double(ms) / 1000.0 : -1.0);
        }
        if (parseMillis(reader.field(c.lineSeconds), &ms))
            s.timeGroup->lineMs.push_back(qint32(qMin(ms, 0x7fffffffLL)));
    }
    log.records = reader.records();
    // Rows the reader skipped as torn, plus records whose started_at could not be read.
    log.skipped = reader.skipped() + unreadable;
    log.error = reader.error();
    s.logs << log;
    return log.error.isEmpty();
}

void RunReportBuilder::setUnitSink(std::function<void(const ReportUnit&, double)> sink) {
    state_->unitSink = std::move(sink);
}

RunReport RunReportBuilder::report() const {
    const State& s = *state_;
    RunReport r;
    r.logs = s.logs;
    for (const auto& [key, counts] : s.days)
        r.days << ReportDay{dayText(key.first), QString::fromStdString(key.second), counts};
    r.total = s.total;
    r.noSerial = s.noSerial;
    // `serials` counts distinct serial numbers; `firstPassed` those whose earliest record passed.
    for (const FirstUnits::Entry& e : s.firstUnits.entries()) {
        ++r.serials;
        if (e.result == Pass) ++r.firstPassed;
    }
    r.failureUnits = s.failureUnits;
    for (const auto& [kind, n] : s.failures)
        r.failures << ReportFailure{{kind.first, kind.second}, n, 100.0 * double(n) / double(s.failureUnits)};
    // Most frequent first; equal counts in the order of operation and reason (std::map's, kept by a
    // stable sort), so that the table reads the same every time.
    std::stable_sort(r.failures.begin(), r.failures.end(),
                     [](const ReportFailure& a, const ReportFailure& b) { return a.count > b.count; });
    for (const auto& [key, group] : s.times) {
        ReportTime t;
        t.recipe = group.recipe;
        t.programListing = group.programListing;
        t.parameterListing = group.parameterListing;
        // Copies, so that report() leaves the state unchanged and can be called again after more
        // logs.
        std::vector<qint32> d = group.durationMs;
        std::sort(d.begin(), d.end());
        t.units = qint64(d.size());
        // Sorted durations of 10, 12 and 30 s give a median of 12 s and a 90th percentile of 26.4
        // s (12 + 0.8 × 18).
        t.durationMedian = interpolate(d, 0.5) / 1000;
        t.durationP90 = interpolate(d, 0.9) / 1000;
        d = group.lineMs;
        std::sort(d.begin(), d.end());
        t.lineUnits = qint64(d.size());
        t.lineMedian = interpolate(d, 0.5) / 1000;
        t.lineP90 = interpolate(d, 0.9) / 1000;
        r.times << t;
    }
    std::sort(r.times.begin(), r.times.end(), [](const ReportTime& a, const ReportTime& b) {
        // Recipes first, then the listing pairs.
        if (a.recipe.isEmpty() != b.recipe.isEmpty()) return b.recipe.isEmpty();
        return std::tie(a.recipe, a.programListing, a.parameterListing) <
               std::tie(b.recipe, b.programListing, b.parameterListing);
    });
    return r;
}

// Every record, in every readable log, whose serial number equals `serial` byte for byte, with no
// date range. Logs that cannot be read add "path: message" to `errors` and are skipped.
QList<HistoryUnit> unitHistory(const QStringList& logs, const QString& serial, QStringList* errors) {
    const QByteArray wanted = serial.toUtf8();
    QList<HistoryUnit> units;
    for (const QString& path : logs) {
        RunLogReader reader(path);
        QString error;
        if (!reader.open(&error)) {
            if (errors) *errors << QStringLiteral("%1: %2").arg(path, error);
            continue;
        }
        const Columns c(reader);
        while (reader.next()) {
            if (reader.field(c.serial) != wanted) continue;
            HistoryUnit u;
            u.log = path;
            u.startedAt = reader.text(c.started);
            Stamp stamp;
            if (parseStamp(reader.field(c.started), &stamp)) u.startMs = stamp.ms;
            qint64 ms = 0;
            if (parseMillis(reader.field(c.duration), &ms)) u.durationSeconds = double(ms) / 1000;
            u.station = reader.text(c.station);
            u.line = reader.text(c.devicePath);
            // The device path, else "COM" and the port number; a gang slot adds " slot 2".
            if (u.line.isEmpty() && !reader.field(c.comPort).isEmpty())
                u.line = QStringLiteral("COM") + reader.text(c.comPort);
            if (!reader.field(c.slot).isEmpty()) u.line += QStringLiteral(" slot ") + reader.text(c.slot);
            Result result;
            static const char* const words[] = {"PASS", "FAIL", "ERROR", "ABORTED"};
            // The `result` column as written when present; else the one the outcomes give, or
            // empty for a record of nothing.
            u.result = reader.field(c.result).isEmpty() && unitResult(reader, c, &result)
                           ? QLatin1String(words[result])
                           : reader.text(c.result);
            u.firstFailure = reader.text(c.firstFailure);
            u.backup = reader.text(c.backup);
            units << u;
        }
        if (!reader.error().isEmpty() && errors)
            *errors << QStringLiteral("%1: %2").arg(path, reader.error());
    }
    // Oldest first; a stable sort keeps equal starts in the order of the logs and of their
    // records.
    std::stable_sort(units.begin(), units.end(),
                     [](const HistoryUnit& a, const HistoryUnit& b) { return a.startMs < b.startMs; });
    return units;
}

// Index pairs of records, in the order unitHistory returns them, whose runs overlap in time on a
// different station or line. A record started at 10:00:00 for 30 s and one on another station at
// 10:00:20 give a pair.
QList<std::pair<int, int>> sharedSerialUnits(const QList<HistoryUnit>& units) {
    QList<std::pair<int, int>> shared;
    for (int i = 0; i < units.size(); ++i) {
        for (int j = i + 1; j < units.size(); ++j) {
            const HistoryUnit& a = units[i];
            const HistoryUnit& b = units[j];
            if (a.station == b.station && a.line == b.line) continue;
            const qint64 aEnd = a.startMs + qint64(std::llround(a.durationSeconds * 1000));
            const qint64 bEnd = b.startMs + qint64(std::llround(b.durationSeconds * 1000));
            // Oldest first: once b starts after a has ended, so do the units after b.
            if (b.startMs > aEnd) break;
            if (b.startMs <= aEnd && a.startMs <= bEnd) shared << std::pair{i, j};
        }
    }
    return shared;
}

// Looks for the folder "units/SERIAL" beside each backup folder and returns its first entry, by
// name, whose yyyyMMdd-HHmmss prefix, read in the run's own offset, falls within the run. A start
// of 10:27:14.411 lasting 14.902 s accepts 10:27:14 to 10:27:29. Empty when none matches.
QString findUnitFolder(const QStringList& backupFolders, const QString& serialName, const QString& startedAt,
                       double durationSeconds) {
    const QDateTime at = QDateTime::fromString(startedAt, Qt::ISODateWithMs);
    if (!at.isValid()) return QString();
    // Whole seconds: a folder's name has no milliseconds.
    const qint64 first = at.toSecsSinceEpoch();
    // A negative duration is taken as 0; the end is rounded up to a whole second.
    const qint64 last = first + qint64(std::ceil(qMax(0.0, durationSeconds)));
    for (const QString& backups : backupFolders) {
        if (backups.isEmpty()) continue;
        const QString folder = QDir::cleanPath(QFileInfo(backups).absoluteFilePath() +
                                               QStringLiteral("/../units/") + serialName);
        if (!QFileInfo(folder).isDir()) continue;
        const QStringList entries =
            QDir(folder).entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& entry : entries) {
            const QDateTime named = QDateTime::fromString(entry.left(15), QStringLiteral("yyyyMMdd-HHmmss"));
            if (!named.isValid()) continue;
            const qint64 t = QDateTime(named.date(), named.time(), Qt::OffsetFromUTC, at.offsetFromUtc())
                                 .toSecsSinceEpoch();
            if (t >= first && t <= last) return QDir(folder).filePath(entry);
        }
    }
    return QString();
}

} // namespace kor
