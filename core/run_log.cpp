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
    f << firstFailure << resultWord() << QString::number(lineSeconds, 'f', 3) << adapter << slot;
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
            QStringLiteral("slot")};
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

QList<QStringList> parseCsv(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes);
    QList<QStringList> rows;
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
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            continue; // the CR of a CR LF line end
        } else if (c == QLatin1Char('\n')) {
            row << field;
            rows << row;
            row.clear();
            field.clear();
            fieldStarted = false;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    // Whatever follows the last line end was torn off by a write that did not finish: not a record.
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
    chunk += csvLine(record.fields()).toUtf8() + "\r\n";
    if (f.write(chunk) != chunk.size() || !f.flush()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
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
    const int started = columnIndex(QStringLiteral("started_at"));
    const int stationColumn = columnIndex(QStringLiteral("station"));
    const int first = columnIndex(QStringLiteral("flash_erase"));
    const int failure = columnIndex(QStringLiteral("first_failure"));
    const int resultColumn = columnIndex(QStringLiteral("result"));
    for (const QStringList& row : records()) {
        // A record of this version or of an earlier one (which ends at first_failure or later): the
        // columns they share stand where they stood. A row shorter than that is a torn line that the
        // next append ended.
        if (row.size() <= failure) continue;
        if (row[stationColumn] != station) continue;
        const QDateTime at = QDateTime::fromString(row[started], Qt::ISODateWithMs);
        if (!at.isValid() || at.toLocalTime().date() != day) continue;
        const QString result = row.size() > resultColumn ? row[resultColumn] : QString();
        if (result == kPass) {
            ++c.pass;
            continue;
        }
        if (result == kFail) {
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
            r.outcomes[size_t(i)] = row[first + i];
        r.firstFailure = row[failure];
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
