/*
 * Reads a whole file into memory while checking it against the given bounds, returning either the
 * bytes or the reason for refusing them. The path is first checked for existence and regular-file
 * type. The file is then read in fixed chunks, and the total size is checked before each chunk is
 * appended. The newly appended bytes are scanned for LF, measuring each finished line without a
 * trailing CR. On any refusal the collected text is cleared and only the reason and line number
 * are returned.
 */
#include "bounded_file.h"

#include <QFile>
#include <QFileInfo>

namespace kor {

namespace {

// Peak memory is at most maxBytes plus one such chunk.
constexpr qint64 kChunkBytes = 64 * 1024;

QString sizeText(qint64 bytes) {
    // Example: 1048576 gives "1 MiB", 2048 gives "2 KiB", 1500 gives "1500 bytes".
    if (bytes % (1024 * 1024) == 0) return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
    if (bytes % 1024 == 0) return QStringLiteral("%1 KiB").arg(bytes / 1024);
    return QStringLiteral("%1 bytes").arg(bytes);
}

} // namespace

BoundedRead ReadBoundedFile(const QString& path, const FileBounds& bounds) {
    BoundedRead r;
    const QFileInfo info(path);
    // A FIFO or a device would block the open or never end; a folder is no file.
    if (!info.exists()) {
        r.reason = QStringLiteral("not found");
        return r;
    }
    if (!info.isFile()) {
        r.reason = QStringLiteral("not a regular file");
        return r;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        r.reason = QStringLiteral("cannot be read: ") + file.errorString();
        return r;
    }
    int line = 1;
    qsizetype lineStart = 0;
    // Captures `line`, so a refusal names the 1-based line being measured when the bound broke.
    auto tooLong = [&] {
        r.text.clear();
        r.line = line;
        r.reason = QStringLiteral("a line longer than %1 characters").arg(bounds.maxLineBytes);
        return r;
    };
    while (true) {
        const QByteArray chunk = file.read(kChunkBytes);
        // An empty read means either the end of the file or an error; the error case is checked
        // after the loop.
        if (chunk.isEmpty()) break;
        // Checked before appending, so text never grows past maxBytes.
        if (r.text.size() + chunk.size() > bounds.maxBytes) {
            r.text.clear();
            r.reason =
                QStringLiteral("larger than %1, the most such a file may be").arg(sizeText(bounds.maxBytes));
            return r;
        }
        const qsizetype from = r.text.size();
        r.text += chunk;
        for (qsizetype i = from; i < r.text.size(); ++i) {
            if (r.text.at(i) != '\n') continue;
            qsizetype length = i - lineStart;
            // A CR right before the LF belongs to the line end and is not counted.
            if (length > 0 && r.text.at(i - 1) == '\r') --length;
            if (length > bounds.maxLineBytes) return tooLong();
            ++line;
            lineStart = i + 1;
        }
        // The line still open may yet end with CR LF: one character more is allowed until it ends.
        if (r.text.size() - lineStart > bounds.maxLineBytes + 1) return tooLong();
    }
    if (file.error() != QFileDevice::NoError) {
        r.text.clear();
        r.reason = QStringLiteral("cannot be read: ") + file.errorString();
        return r;
    }
    qsizetype last = r.text.size() - lineStart;
    // A last line with no LF may still end in CR, which is likewise not counted.
    if (last > 0 && r.text.endsWith('\r')) --last;
    if (last > bounds.maxLineBytes) return tooLong();
    r.ok = true;
    return r;
}

} // namespace kor
