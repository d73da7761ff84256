/*
 * Writes timestamped trace lines to a file or to standard error. Each line carries the seconds
 * since construction and the milliseconds since the previous line. Byte and event lines are first
 * passed on to an optional tee.
 */
#include "trace_log.h"

#include <cstdio>

namespace kor {

TraceLog::TraceLog(const QString& path) {
    // Standard error is opened unbuffered; a named file is appended to in text mode, so earlier
    // traces stay. If opening fails, line() writes nothing.
    if (path == QLatin1String("-"))
        file_.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);
    else {
        file_.setFileName(path);
        file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    }
    clock_.start();
}

QString hexDump(const QByteArray& data) {
    QString hex, text;
    for (unsigned char c : data) {
        if (!hex.isEmpty()) hex += QLatin1Char(' ');
        hex += QStringLiteral("%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
        // Only printable ASCII shows as itself; every other byte shows as '.'.
        text += (c >= 32 && c < 127) ? QLatin1Char(char(c)) : QLatin1Char('.');
    }
    return hex + QStringLiteral("  |") + text + QLatin1Char('|');
}

void TraceLog::bytes(char direction, const QByteArray& data) {
    // An empty read or write leaves no line.
    if (data.isEmpty()) return;
    if (tee_) tee_->bytes(direction, data);
    line(QString(QLatin1Char(direction)) + QLatin1Char(' ') + hexDump(data));
}

void TraceLog::event(const QString& text) {
    if (tee_) tee_->event(text);
    line(QStringLiteral("# ") + text);
}

void TraceLog::line(const QString& text) {
    if (!file_.isOpen()) return;
    // Microseconds since construction; for example, now 2500300 and last_ 2000000 give "2.500300
    // +500.3ms ".
    const qint64 now = clock_.nsecsElapsed() / 1000;
    const QString stamp = QStringLiteral("%1.%2 +%3ms ")
                              .arg(now / 1000000)
                              .arg(now % 1000000, 6, 10, QLatin1Char('0'))
                              .arg((now - last_) / 1000.0, 0, 'f', 1);
    last_ = now;
    // One write per line: the lines of several slots on one standard error never cut into each other.
    file_.write((prefix_ + stamp + text + QLatin1Char('\n')).toUtf8());
    file_.flush();
}

} // namespace kor
