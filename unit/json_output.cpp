/*
 * Turns an action's text output into JSON lines, or passes it through unchanged, while remembering
 * the last value printed for each key. JsonLineDevice gathers the bytes written in pending_, cuts
 * out each complete line at '\n' and hands it to takeLine. finish() emits a final line that has no
 * line end, and the destructor calls it.
 */
#include "json_output.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kor {

namespace {

QByteArray compact(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

// Splits a line at the first ": ". For example, "flash-program: PASS" gives the key
// "flash-program" and the value "PASS". "serial:" gives the key "serial" and an empty value.
// "done" gives an empty key and the value "done".
std::pair<QString, QString> splitLine(const QString& line) {
    const qsizetype sep = line.indexOf(QStringLiteral(": "));
    if (sep >= 0) return {line.left(sep), line.mid(sep + 2)};
    if (line.endsWith(QLatin1Char(':'))) return {line.chopped(1), QString()};
    return {QString(), line};
}

} // namespace

QByteArray jsonLineFor(const QString& line) {
    const auto [key, value] = splitLine(line);
    return compact(QJsonObject{{QStringLiteral("key"), key}, {QStringLiteral("value"), value}});
}

QByteArray jsonData(const QByteArray& bytes) {
    // fromLatin1 maps each byte to one character, so any sequence of bytes becomes a JSON string.
    return compact(QJsonObject{{QStringLiteral("key"), QStringLiteral("data")},
                               {QStringLiteral("value"), QString::fromLatin1(bytes)}});
}

QByteArray jsonSummary(const QString& action, int exitCode, double durationSeconds, const QString& result) {
    QJsonObject summary{{QStringLiteral("action"), action},
                        {QStringLiteral("exit"), exitCode},
                        {QStringLiteral("duration_s"), qRound64(durationSeconds * 1000) / 1000.0}};
    if (!result.isEmpty()) summary.insert(QStringLiteral("result"), result);
    return compact(QJsonObject{{QStringLiteral("summary"), summary}});
}

JsonLineDevice::JsonLineDevice(std::function<void(const QByteArray&)> out, bool json)
    : out_(std::move(out)), json_(json) {
    // The device is opened for writing only and unbuffered, so every write reaches writeData at
    // once.
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

JsonLineDevice::~JsonLineDevice() {
    finish();
}

void JsonLineDevice::takeLine(const QByteArray& line) {
    const QString text = QString::fromUtf8(line);
    const auto [key, value] = splitLine(text);
    // Lines with an empty key are not remembered, and a repeated key keeps only its last value.
    if (!key.isEmpty()) printed_.insert(key, value);
    if (!json_) return;
    out_(jsonLineFor(text));
}

void JsonLineDevice::finish() {
    if (pending_.isEmpty()) return;
    const QByteArray line = pending_;
    pending_.clear();
    takeLine(line);
}

qint64 JsonLineDevice::writeData(const char* data, qint64 size) {
    // Plain text goes out at once, so that raw bytes written beside it keep their place.
    if (!json_) out_(QByteArray(data, size));
    // Plain mode also gathers the bytes into lines, so the keys are remembered there too; only
    // JSON mode emits output line by line.
    pending_.append(data, size);
    qsizetype end;
    while ((end = pending_.indexOf('\n')) >= 0) {
        QByteArray line = pending_.left(end);
        pending_.remove(0, end + 1);
        // A trailing carriage return is dropped, so CRLF output yields the same key and value as
        // LF output.
        if (line.endsWith('\r')) line.chop(1);
        takeLine(line);
    }
    return size;
}

} // namespace kor
