#include "unit_folder.h"

#include "reading/calibration_backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>
#include <unistd.h>
#include <zlib.h>

namespace kor {

namespace {

bool writeWhole(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit()) return true;
    *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
    return false;
}

// "TIME-LINE" as a backup's name carries the time and the line.
QString folderName(const QDateTime& at, const QString& line) {
    QString name = BackupFileName(QStringLiteral("x"), at, line);
    name = name.mid(2); // the serial's piece and its "_"
    name.chop(4);       // ".txt"
    const qsizetype cut = name.indexOf(QLatin1Char('_'));
    if (cut >= 0) name[cut] = QLatin1Char('-');
    return name;
}

// `source` as a gzip file `target`, written beside it and put in place whole.
bool gzipInto(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return false;
    const QString part = target + QStringLiteral(".part");
    gzFile out = gzopen(QFile::encodeName(part).constData(), "wbx9");
    if (!out) return false;
    bool ok = true;
    while (ok && !in.atEnd()) {
        const QByteArray chunk = in.read(64 * 1024);
        ok = !chunk.isEmpty() && gzwrite(out, chunk.constData(), unsigned(chunk.size())) == int(chunk.size());
    }
    ok = gzclose(out) == Z_OK && ok;
    if (ok && ::link(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0)
        ok = false;
    QFile::remove(part);
    return ok;
}

} // namespace

QString UnitsFolder(const QString& backupFolder) {
    return QDir::cleanPath(QDir(backupFolder).absoluteFilePath(QStringLiteral("../units")));
}

QString WriteUnitFolder(const QString& unitsFolder, const UnitFolderContent& c, QString* error) {
    const QString serial =
        c.serial.trimmed().isEmpty() ? QStringLiteral("unknown") : BackupSerialName(c.serial);
    const QDir parent(QDir(unitsFolder).filePath(serial));
    if (!QDir().mkpath(parent.path())) {
        *error = QStringLiteral("cannot make the folder ") + parent.path();
        return QString();
    }
    // mkdir refuses a name that exists: the folder this creates is this unit's alone.
    const QString base = folderName(c.at, c.line);
    QString path;
    for (int n = 1; n < 1000 && path.isEmpty(); ++n) {
        const QString name = n == 1 ? base : base + QStringLiteral("-%1").arg(n);
        if (parent.mkdir(name)) path = parent.filePath(name);
    }
    if (path.isEmpty()) {
        *error = QStringLiteral("cannot make a unit folder in ") + parent.path();
        return QString();
    }
    const QDir dir(path);
    if (!c.listing.isEmpty()) {
        QFile listing(c.listing);
        if (!listing.open(QIODevice::ReadOnly) ||
            !writeWhole(dir.filePath(QFileInfo(c.listing).fileName()), listing.readAll(), error))
            return path;
    }
    if (!writeWhole(dir.filePath(QStringLiteral("backup.txt")), c.backupName.toUtf8() + "\n", error))
        return path;
    // The run log's header and the unit's record, a field's line ends written as the log writes them.
    QStringList fields = c.record.fields();
    for (QString& f : fields) {
        f.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
        f.replace(QLatin1Char('\r'), QLatin1String("\\n"));
        f.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    }
    const QByteArray record =
        (csvLine(runLogColumns()) + QStringLiteral("\r\n") + csvLine(fields) + QStringLiteral("\r\n"))
            .toUtf8();
    if (!writeWhole(dir.filePath(QStringLiteral("record.csv")), record, error)) return path;
    // The trace was written beside the units folder as the run went: it goes in gzip-compressed (a seventh
    // of its size; zcat or any archive tool reads it).
    if (!c.trace.isEmpty() && !gzipInto(c.trace, dir.filePath(QStringLiteral("trace.txt.gz"))))
        *error = QStringLiteral("cannot write the trace into ") + path;
    return path;
}

qint64 FreeBytesFor(const QString& folder) {
    QFileInfo f(folder);
    while (!f.exists() && !f.absolutePath().isEmpty() && f.absoluteFilePath() != QStringLiteral("/"))
        f = QFileInfo(f.absolutePath());
    const QStorageInfo disk(f.absoluteFilePath());
    return disk.isValid() ? disk.bytesAvailable() : -1;
}

} // namespace kor
