#pragma once
// The small text files the tool takes from a service folder (config.cfg, the read lists, calibration
// backups) are read through this one reader: in chunks, never past a stated size, every line measured as
// it passes. A file that breaks a bound is refused with the reason before anything of it is used, and
// memory never grows with what a broken or hostile file holds.

#include <QByteArray>
#include <QString>

namespace kor {

struct FileBounds {
    qint64 maxBytes;  // the whole file
    int maxLineBytes; // one line without its line end (LF, or CR LF)
};

// No real config.cfg, read list or backup comes near these: the shipped ones are a few KB, a read list of
// 1001 records about 40 KB, a backup of 1001 values about 300 KB.
constexpr qint64 kTextFileMaxBytes = 1024 * 1024;
constexpr int kTextFileMaxLineBytes = 1024;
constexpr FileBounds kServiceFileBounds{kTextFileMaxBytes, kTextFileMaxLineBytes};

struct BoundedRead {
    bool ok = false;
    QByteArray text; // the whole file when ok
    int line = 0;    // 1-based line of the refusal, 0: the file as a whole
    QString reason;  // when not ok
};

// Reads `path` whole, refusing a file that is not a regular file, cannot be opened, is longer than
// bounds.maxBytes or holds a line longer than bounds.maxLineBytes.
BoundedRead ReadBoundedFile(const QString& path, const FileBounds& bounds = kServiceFileBounds);

} // namespace kor
