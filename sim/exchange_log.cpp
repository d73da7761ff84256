/*
 * Writes a timestamped trace of the line, meant for a person, to a file or to standard error. Each
 * entry is one text line headed by the seconds elapsed since construction. Every entry point does
 * nothing unless open() left the file open.
 */
#include "exchange_log.h"

#include <cstdio>

namespace kor::sim {

ExchangeLog::ExchangeLog() {
    clock_.start();
}

bool ExchangeLog::open(const QString& path, QString* error) {
    // An empty path is not an error. The log stays closed, enabled() is false, and every entry is
    // skipped.
    if (path.isEmpty()) return true;
    if (path == QLatin1String("-")) {
        // This wraps the already open stdio stream, so there is no file name, and a failure is
        // reported only through errorString.
        file_.open(stderr, QIODevice::WriteOnly);
    } else {
        file_.setFileName(path);
        file_.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    if (!file_.isOpen() && error) *error = QStringLiteral("%1: %2").arg(path, file_.errorString());
    return file_.isOpen();
}

QString ExchangeLog::hexAndText(const QByteArray& bytes) {
    QString hex, text;
    for (const char c : bytes) {
        const auto b = quint8(c);
        if (!hex.isEmpty()) hex += QLatin1Char(' ');
        hex += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
        // Bytes outside printable ASCII show as '.' in the text column.
        text += (b >= 32 && b < 127) ? QChar(b) : QChar('.');
    }
    return hex + QStringLiteral("  |") + text + QLatin1Char('|');
}

void ExchangeLog::fromTool(const QByteArray& bytes, int toolSpeed) {
    if (enabled()) line(QStringLiteral("tool> %1  %2").arg(toolSpeed, 6).arg(hexAndText(bytes)));
}

void ExchangeLog::toTool(const QByteArray& bytes, int speed) {
    if (enabled()) line(QStringLiteral("sim>  %1  %2").arg(speed, 6).arg(hexAndText(bytes)));
}

void ExchangeLog::note(const QString& text) {
    if (enabled()) line(QStringLiteral("      %1").arg(text));
}

void ExchangeLog::line(const QString& text) {
    const QString l =
        QStringLiteral("%1 %2\n").arg(double(clock_.nsecsElapsed()) / 1e9, 10, 'f', 3).arg(text);
    file_.write(l.toUtf8());
    // Each entry is flushed at once, so the trace is current even if the process ends abruptly.
    file_.flush();
}

} // namespace kor::sim
