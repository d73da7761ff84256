/*
 * Turns kor-cli's text output into one compact JSON object per line. jsonLineFor splits a printed
 * line into a key and a value, and jsonData and jsonSummary build objects of a fixed shape.
 * JsonLineDevice collects the bytes written to it and writes one JSON line to its FILE* for each
 * complete text line. Bytes after the last newline stay in pending_ until a later write completes
 * the line, or until finish, which the destructor also calls, emits them.
 */
#include "json_output.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kor::cli {

namespace {

QByteArray compact(const QJsonObject& o) {
    // The appended newline makes each object exactly one line of output.
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

QByteArray jsonLineFor(const QString& line) {
    QString key, value;
    // Only the first ": " splits the line, so "a: b: c" gives key "a" and value "b: c".
    const qsizetype sep = line.indexOf(QStringLiteral(": "));
    if (sep >= 0) {
        key = line.left(sep);
        value = line.mid(sep + 2);
    } else if (line.endsWith(QLatin1Char(':'))) {
        key = line.chopped(1);
    } else {
        // With no separator and no final colon, the key stays empty.
        value = line;
    }
    return compact(QJsonObject{{QStringLiteral("key"), key}, {QStringLiteral("value"), value}});
}

QByteArray jsonData(const QByteArray& bytes) {
    return compact(QJsonObject{{QStringLiteral("key"), QStringLiteral("data")},
                               {QStringLiteral("value"), QString::fromLatin1(bytes)}});
}

QByteArray jsonSummary(const QString& action, int exitCode, double durationSeconds) {
    const QJsonObject summary{{QStringLiteral("action"), action},
                              {QStringLiteral("exit"), exitCode},
                              {QStringLiteral("duration_s"), qRound64(durationSeconds * 1000) / 1000.0}};
    return compact(QJsonObject{{QStringLiteral("summary"), summary}});
}

JsonLineDevice::JsonLineDevice(FILE* out) : out_(out) {
    // Unbuffered, so each write reaches writeData at once rather than sitting in QIODevice's
    // buffer.
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

JsonLineDevice::~JsonLineDevice() {
    finish();
}

void JsonLineDevice::finish() {
    // With nothing pending, no object with an empty key and value is written.
    if (pending_.isEmpty()) return;
    const QByteArray json = jsonLineFor(QString::fromUtf8(pending_));
    pending_.clear();
    std::fwrite(json.constData(), 1, size_t(json.size()), out_);
    std::fflush(out_);
}

qint64 JsonLineDevice::writeData(const char* data, qint64 size) {
    pending_.append(data, size);
    qsizetype end;
    while ((end = pending_.indexOf('\n')) >= 0) {
        QByteArray line = pending_.left(end);
        pending_.remove(0, end + 1);
        // A CRLF line end loses its CR, so the value does not carry a trailing '\r'.
        if (line.endsWith('\r')) line.chop(1);
        const QByteArray json = jsonLineFor(QString::fromUtf8(line));
        std::fwrite(json.constData(), 1, size_t(json.size()), out_);
    }
    // Flushes once after all complete lines of this write. It returns the full size because every
    // byte is either emitted or kept in pending_.
    std::fflush(out_);
    return size;
}

} // namespace kor::cli
