#include "run_log.h"

#include "core/customer_profile.h"
#include "core/public.h"
#include "platform/settings_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSysInfo>
#include <algorithm>
#include <cstring>
#include <optional>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <sys/file.h>
#endif

namespace kor {

namespace {

const QString kPass = QStringLiteral("PASS");
const QString kFail = QStringLiteral("FAIL");
const QString kSkipped = QStringLiteral("SKIPPED");

int columnIndex(const QString& name) {
    return int(runLogColumns().indexOf(name));
}

} // namespace

QString RunRecord::firstStepNotPassed() const {
    const int first = columnIndex(QStringLiteral("flash_erase"));
    bool any = false;
    for (int i = 0; i < kRunOutcomeCount; ++i) {
        const QString& o = outcomes[size_t(i)];
        if (o.isEmpty()) continue;
        if (o != kPass) return QStringLiteral("%1: %2").arg(runLogColumns().value(first + i), o);
        any = true;
    }
    return any ? QString() : QStringLiteral("nothing was done");
}

bool RunRecord::passed() const {
    if (!result.isEmpty()) return result == kPass;
    return firstStepNotPassed().isEmpty() && firstFailure.isEmpty();
}

QString runResultWord(RunResult r) {
    switch (r) {
    case RunResult::Pass:
        return kPass;
    case RunResult::Fail:
        return kFail;
    case RunResult::Error:
        return QStringLiteral("ERROR");
    case RunResult::Aborted:
        return QStringLiteral("ABORTED");
    }
    return QString();
}

QString RunRecord::resultWord() const {
    if (!result.isEmpty()) return result;
    return passed() ? kPass : kFail;
}

QString isoWithOffset(const QDateTime& at) {
    if (!at.isValid()) return QString();
    const int offset = at.offsetFromUtc();
    const int minutes = qAbs(offset) / 60;
    return at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QStringList RunRecord::fields() const {
    QStringList f;
    f << isoWithOffset(startedAt) << QString::number(durationSeconds, 'f', 3) << toolVersion << station
      << comPort << devicePath << customer << deviceType << partNumber << serialNumber << bootloader
      << lineSettings << programListing << programSha256 << parameterListing << parameterSha256 << hvListing
      << hvSha256;
    for (const QString& o : outcomes)
        f << o;
    f << firstFailure << resultWord() << QString::number(lineSeconds, 'f', 3) << adapter << slot << backup;
    f << recipe << recipeSha256 << operatorName << workOrder;
    return f;
}

QStringList runLogColumns() {
    return {QStringLiteral("started_at"),
            QStringLiteral("duration_s"),
            QStringLiteral("tool_version"),
            QStringLiteral("station"),
            QStringLiteral("com_port"),
            QStringLiteral("device_path"),
            QStringLiteral("customer"),
            QStringLiteral("device_type"),
            QStringLiteral("part_number"),
            QStringLiteral("serial_number"),
            QStringLiteral("bootloader"),
            QStringLiteral("line_settings"),
            QStringLiteral("program_listing"),
            QStringLiteral("program_sha256"),
            QStringLiteral("parameter_listing"),
            QStringLiteral("parameter_sha256"),
            QStringLiteral("hv_listing"),
            QStringLiteral("hv_sha256"),
            QStringLiteral("flash_erase"),
            QStringLiteral("flash_program"),
            QStringLiteral("eeprom_erase"),
            QStringLiteral("eeprom_program"),
            QStringLiteral("eeprom_verify"),
            QStringLiteral("run"),
            QStringLiteral("hv_flash_erase"),
            QStringLiteral("hv_flash_program"),
            QStringLiteral("hv_run"),
            QStringLiteral("first_failure"),
            QStringLiteral("result"),
            QStringLiteral("line_s"),
            QStringLiteral("adapter"),
            QStringLiteral("slot"),
            QStringLiteral("backup"),
            QStringLiteral("recipe"),
            QStringLiteral("recipe_sha256"),
            QStringLiteral("operator"),
            QStringLiteral("work_order")};
}

QString csvLine(const QStringList& fields) {
    QStringList out;
    out.reserve(fields.size());
    for (const QString& f : fields) {
        const bool quote = f.contains(QLatin1Char(',')) || f.contains(QLatin1Char('"')) ||
                           f.contains(QLatin1Char('\n')) || f.contains(QLatin1Char('\r')) ||
                           (!f.isEmpty() && (f.front().isSpace() || f.back().isSpace()));
        if (!quote) {
            out << f;
            continue;
        }
        QString q = f;
        q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        out << QLatin1Char('"') + q + QLatin1Char('"');
    }
    return out.join(QLatin1Char(','));
}

// The fields of one line of the log. A line whose quotes do not balance was torn inside a quoted field
// by a write that did not finish (no field holds a line end, so a quote is never closed on a later line):
// it is no record.
std::optional<QStringList> parseCsvLine(const QString& text) {
    if (text.count(QLatin1Char('"')) % 2 != 0) return std::nullopt;
    QStringList row;
    QString field;
    bool inQuotes = false;
    bool fieldStarted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    field += QLatin1Char('"');
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == QLatin1Char('"') && !fieldStarted) {
            inQuotes = true;
            fieldStarted = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
            fieldStarted = false;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    row << field;
    return row;
}

QList<QStringList> parseCsv(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes);
    QList<QStringList> rows;
    // Line by line: the writer never puts a line end inside a field. Whatever follows the last line end
    // was torn off by a write that did not finish: not a record.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (const auto row = parseCsvLine(line)) rows << *row;
    }
    return rows;
}

QString fileSha256(const QString& path) {
    if (path.isEmpty()) return QString();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f)) return QString();
    return QString::fromLatin1(hash.result().toHex());
}

QString stationName() {
    return QSysInfo::machineHostName();
}

void fillFromPublic(RunRecord& r, const Public& pub) {
    auto absolute = [](const QString& path) {
        return path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    };
    r.customer = RecordedCustomerCode(pub.CustomerCode);
    r.deviceType = pub.DeviceType;
    r.partNumber = pub.Window319Text;
    r.serialNumber = pub.Window323Text;
    r.lineSettings = pub.PortSettings;
    r.programListing = absolute(pub.ProgramFilePath);
    r.parameterListing = absolute(pub.ParameterFilePath);
    r.hvListing = absolute(pub.ProgramHVFilePath);
    r.programSha256 = fileSha256(r.programListing);
    r.parameterSha256 = fileSha256(r.parameterListing);
    r.hvSha256 = fileSha256(r.hvListing);
}

QString RunLog::resolvePath(const SettingsStore& settings, const QString& override) {
    if (!override.isEmpty()) return override;
    const QString set = settings.get(kAppKORupgrader, kRunLogKey).trimmed();
    if (!set.isEmpty()) return set;
    // Beside the settings store: one folder per user holds what the tool keeps, and a bench (or a test)
    // with a store of its own keeps its own log.
    return QFileInfo(settings.path()).absoluteDir().filePath(kRunLogFileName);
}

namespace {

// A FIFO would block the open (after a PASS run, forever), a device or a folder is no log: only a regular
// file, or none yet, is a run log.
bool notARegularFile(const QFileInfo& info, QString* error) {
    if (!info.exists() || info.isFile()) return false;
    if (error) *error = QStringLiteral("not a regular file");
    return true;
}

} // namespace

bool RunLog::append(const RunRecord& record, QString* error) const {
    // The one writer of this process: the runs of a gang run end at once, and a record is never cut into
    // or glued onto another's (across processes the one write in append mode keeps a record whole).
    static QMutex writer;
    const QMutexLocker locker(&writer);
    const QFileInfo info(path_);
    if (notARegularFile(info, error)) return false;
    if (!QDir().mkpath(info.absolutePath())) {
        if (error) *error = QStringLiteral("cannot create the folder %1").arg(info.absolutePath());
        return false;
    }
    QFile f(path_);
    // Append mode: every write lands at the end, even with a second tool appending to the same log.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error) *error = f.errorString();
        return false;
    }
#if defined(Q_OS_UNIX)
    // Several processes may make the log at once: the size is looked at and the header written under a
    // lock of the file, so that exactly one of them writes the header. Let go when the file closes.
    while (::flock(int(f.handle()), LOCK_EX) != 0 && errno == EINTR) {
    }
#endif
    QByteArray chunk;
    if (f.size() == 0) {
        chunk += csvLine(runLogColumns()).toUtf8() + "\r\n";
    } else {
        // A last line torn by a write that did not finish is ended first: it stays a torn line (it does
        // not parse as a record of this layout) and this record stands on a line of its own.
        QFile last(path_);
        if (last.open(QIODevice::ReadOnly) && last.seek(last.size() - 1) && last.read(1) != "\n")
            chunk += "\r\n";
    }
    // A field never holds a line end: each CR LF, CR or LF of a text (a reason quoted from a message)
    // is written as a backslash and "n", so that a record is one line and a torn one can be told.
    QStringList fields = record.fields();
    for (QString& f : fields) {
        f.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
        f.replace(QLatin1Char('\r'), QLatin1String("\\n"));
        f.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    }
    chunk += csvLine(fields).toUtf8() + "\r\n";
    if (f.write(chunk) != chunk.size() || !f.flush()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

QStringList runLogLayout() {
    QStringList layout = runLogColumns();
    for (const char* later : {"backup", "recipe", "recipe_sha256", "operator", "work_order"}) {
        const QString name = QLatin1String(later);
        if (!layout.contains(name)) layout << name;
    }
    return layout;
}

namespace {

// A row longer than this is no record of any version (a quote that a torn line left open swallowing the
// lines after it): skipped without being held.
constexpr qsizetype kMaxRecordBytes = 1 << 20;

} // namespace

// The reader's memory is one chunk and one record, whatever the log's size.
RunLogReader::RunLogReader(QString path, qsizetype chunkBytes)
    : path_(std::move(path)), chunkBytes_(qMax<qsizetype>(1, chunkBytes)), file_(path_) {}

RunLogReader::~RunLogReader() = default;

bool RunLogReader::open(QString* error) {
    auto fail = [&](const QString& why) {
        error_ = why;
        if (error) *error = why;
        return false;
    };
    QString why;
    if (notARegularFile(QFileInfo(path_), &why)) return fail(why);
    if (!file_.open(QIODevice::ReadOnly)) return fail(file_.errorString());
    columns_ = runLogLayout();
    firstFailure_ = column(QStringLiteral("first_failure"));
    if (!nextRow()) return error_.isEmpty() || fail(error_);
    if (field(0) == "started_at") {
        hasHeader_ = true;
        columns_.clear();
        for (int i = 0; i < fieldCount(); ++i)
            columns_ << text(i);
        firstFailure_ = column(QStringLiteral("first_failure"));
        ends_.clear();
    } else {
        pendingFirst_ = true;
    }
    return true;
}

int RunLogReader::column(const QString& name) const {
    const qsizetype own = columns_.indexOf(name);
    if (own >= 0) return int(own);
    // Past the header, a record of a later version carries its columns where the writer's layout has them.
    const qsizetype later = runLogLayout().indexOf(name);
    return later >= columns_.size() ? int(later) : -1;
}

bool RunLogReader::fill() {
    if (eof_) return false;
    buffer_.resize(chunkBytes_);
    const qint64 n = file_.read(buffer_.data(), chunkBytes_);
    if (n < 0) error_ = file_.errorString();
    if (n <= 0) {
        eof_ = true;
        buffer_.clear();
        pos_ = 0;
        return false;
    }
    buffer_.resize(qsizetype(n));
    pos_ = 0;
    return true;
}

bool RunLogReader::next() {
    if (pendingFirst_) {
        pendingFirst_ = false;
        if (isCompleteRow(fieldCount(), firstFailure_)) {
            ++records_;
            return true;
        }
        ++skipped_;
    }
    while (nextRow()) {
        if (isCompleteRow(fieldCount(), firstFailure_)) {
            ++records_;
            return true;
        }
        ++skipped_;
    }
    return false;
}

bool RunLogReader::nextRow() {
    // The rules of parseCsv (the separators are ASCII, so UTF-8 goes through unchanged; a record is one
    // line), taken a run of ordinary bytes at a time, with the look-ahead of a quote or a CR reaching into
    // the next chunk.
    record_.clear();
    ends_.clear();
    bool inQuotes = false;
    bool fieldStarted = false;
    bool rowStarted = false;
    bool tooLong = false;
    // The quotes of the row: a line whose quotes do not balance was torn (parseCsv's rule).
    qsizetype quotes = 0;
    auto put = [&](const char* from, qsizetype n) {
        if (qsizetype(record_.size()) + n <= kMaxRecordBytes)
            record_.append(from, size_t(n));
        else
            tooLong = true;
    };
    auto peek = [&]() -> int {
        if (pos_ >= buffer_.size() && !fill()) return -1;
        return static_cast<unsigned char>(buffer_[pos_]);
    };
    for (;;) {
        if (pos_ >= buffer_.size() && !fill()) {
            // Whatever follows the last line end was torn off by a write that did not finish.
            if (rowStarted) ++skipped_;
            return false;
        }
        rowStarted = true;
        const char* const data = buffer_.constData();
        const char* const end = data + buffer_.size();
        const char* p = data + pos_;
        if (inQuotes) {
            const char* quote = static_cast<const char*>(std::memchr(p, '"', size_t(end - p)));
            // No field holds a line end: a line that ends inside a quoted field was torn by a write that
            // did not finish (its quotes do not balance). It is no record; the next line is.
            if (const char* lineEnd =
                    static_cast<const char*>(std::memchr(p, '\n', size_t((quote ? quote : end) - p)))) {
                pos_ = lineEnd + 1 - data;
                ++skipped_;
                record_.clear();
                ends_.clear();
                inQuotes = fieldStarted = rowStarted = tooLong = false;
                quotes = 0;
                continue;
            }
            put(p, (quote ? quote : end) - p);
            if (!quote) {
                pos_ = buffer_.size();
                continue;
            }
            pos_ = quote + 1 - data;
            if (peek() == '"') {
                put("\"", 1);
                ++pos_;
                quotes += 2;
            } else {
                ++quotes;
                inQuotes = false;
            }
            continue;
        }
        if (*p == '"' && !fieldStarted) {
            ++quotes;
            inQuotes = true;
            fieldStarted = true;
            ++pos_;
            continue;
        }
        const char* q = p;
        while (q < end && *q != ',' && *q != '\n' && *q != '\r')
            ++q;
        if (q > p) {
            quotes += std::count(p, q, '"');
            put(p, q - p);
            fieldStarted = true;
        }
        pos_ = q - data;
        if (q == end) continue;
        ++pos_;
        if (*q == ',') {
            ends_.push_back(int(record_.size()));
            fieldStarted = false;
        } else if (*q == '\n') {
            ends_.push_back(int(record_.size()));
            if (!tooLong && quotes % 2 == 0) return true;
            ++skipped_;
            record_.clear();
            ends_.clear();
            inQuotes = fieldStarted = rowStarted = tooLong = false;
            quotes = 0;
        } else if (peek() != '\n') {
            // A CR alone is a character of the field; the CR of a CR LF line end is dropped.
            put("\r", 1);
            fieldStarted = true;
        }
    }
}

QList<QStringList> RunLog::records(QString* error) const {
    if (notARegularFile(QFileInfo(path_), error)) return {};
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = f.errorString();
        return {};
    }
    QList<QStringList> rows = parseCsv(f.readAll());
    if (!rows.isEmpty() && rows.front().value(0) == runLogColumns().front()) rows.removeFirst();
    return rows;
}

QString TodaysCountsText(const RunCounts& c) {
    QString text = QStringLiteral("Today at this station: %1 PASS, %2 FAIL").arg(c.pass).arg(c.fail);
    if (c.notFinished > 0) text += QStringLiteral(", %1 not finished").arg(c.notFinished);
    return text;
}

RunCounts RunLog::counts(const QString& station, const QDate& day) const {
    RunCounts c;
    // Record by record: the window counts after every run, and a station's log only grows.
    RunLogReader reader(path_);
    if (!reader.open()) return c;
    const int started = reader.column(QStringLiteral("started_at"));
    const int stationColumn = reader.column(QStringLiteral("station"));
    const int first = reader.column(QStringLiteral("flash_erase"));
    const int failure = reader.column(QStringLiteral("first_failure"));
    const int resultColumn = reader.column(QStringLiteral("result"));
    const QByteArray wanted = station.toUtf8();
    while (reader.next()) {
        // A record of any version (the reader skips the torn lines): the columns found by name.
        if (reader.field(stationColumn) != wanted) continue;
        const QDateTime at = QDateTime::fromString(reader.text(started), Qt::ISODateWithMs);
        if (!at.isValid() || at.toLocalTime().date() != day) continue;
        const QByteArrayView result = reader.field(resultColumn);
        if (result == "PASS") {
            ++c.pass;
            continue;
        }
        if (result == "FAIL") {
            ++c.fail;
            continue;
        }
        if (!result.isEmpty()) {
            ++c.notFinished;
            continue;
        }
        // Written before the column `result`: decided from the outcomes.
        RunRecord r;
        for (int i = 0; i < kRunOutcomeCount; ++i)
            r.outcomes[size_t(i)] = first < 0 ? QString() : reader.text(first + i);
        r.firstFailure = reader.text(failure);
        bool any = false;
        for (const QString& o : r.outcomes)
            any = any || !o.isEmpty();
        if (!any && r.firstFailure.isEmpty()) continue;
        if (r.passed())
            ++c.pass;
        else
            ++c.fail;
    }
    return c;
}

} // namespace kor
