#include "new_file.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <unistd.h>
#endif

namespace kor {

namespace {

QString candidate(const QFileInfo& first, int n) {
    if (n == 1) return first.filePath();
    const QString name = first.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot <= 0 ? name : name.left(dot);
    const QString ext = dot <= 0 ? QString() : name.mid(dot);
    return first.dir().filePath(QStringLiteral("%1-%2%3").arg(stem).arg(n).arg(ext));
}

enum class Placed { Yes, Taken, Failed };

// Puts the written temporary file in under `target` unless that name exists.
Placed place(QTemporaryFile& temp, const QString& target, QString* reason) {
#ifdef Q_OS_UNIX
    // link(2) refuses an existing name, atomically, where a rename would replace it.
    if (::link(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(target).constData()) == 0)
        return Placed::Yes;
    if (errno == EEXIST) return Placed::Taken;
    // A file system without hard links (FAT on a stick): Qt's rename does not replace an existing name.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return Placed::Failed;
    }
#endif
    if (QFileInfo::exists(target)) return Placed::Taken;
    if (temp.rename(target)) {
        temp.setAutoRemove(false);
        return Placed::Yes;
    }
    if (QFileInfo::exists(target)) return Placed::Taken;
    *reason = temp.errorString();
    return Placed::Failed;
}

} // namespace

NewFileResult WriteNewFile(const QString& path, const QByteArray& bytes) {
    NewFileResult r;
    r.path = path;
    const QFileInfo first(path);
    // Hidden and without the final name's extension: a listing of the folder never takes it for a file
    // of its kind.
    QTemporaryFile temp(first.dir().filePath(QStringLiteral(".") + first.completeBaseName() +
                                             QStringLiteral(".XXXXXX.part")));
    if (!temp.open()) {
        r.reason = temp.errorString();
        return r;
    }
    if (temp.write(bytes) != bytes.size() || !temp.flush()) {
        r.reason = temp.errorString();
        return r;
    }
#ifdef Q_OS_UNIX
    // On disk before it bears its name: a power cut never leaves a named but empty file.
    if (::fsync(temp.handle()) != 0) {
        r.reason = QString::fromLocal8Bit(std::strerror(errno));
        return r;
    }
#endif
    for (int n = 1; n <= kNewFileAttempts; ++n) {
        r.path = candidate(first, n);
        QString reason;
        switch (place(temp, r.path, &reason)) {
        case Placed::Yes:
            r.ok = true;
            return r;
        case Placed::Taken:
            continue;
        case Placed::Failed:
            r.reason = reason;
            return r;
        }
    }
    r.path = path;
    r.reason = QStringLiteral("%1 names from this one on are taken").arg(kNewFileAttempts);
    return r;
}

} // namespace kor
