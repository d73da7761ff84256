#include "calibration_backup.h"

#include "core/version.h"
#include "platform/settings_store.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace kor {

namespace {

QByteArray line(const QString& key, const QString& value) {
    QByteArray out = key.toLatin1() + ':';
    if (!value.isEmpty()) out += ' ' + value.toLatin1();
    return out + '\n';
}

} // namespace

QString DefaultBackupFolder(const SettingsStore& settings) {
    const QString set = settings.get(kAppKORupgrader, kBackupFolderKey).trimmed();
    if (!set.isEmpty()) return set;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("kor-upgrader/calibration-backups"));
}

QString BackupFileName(const QString& serialNumber, const QDateTime& at) {
    QString safe;
    for (const QChar c : serialNumber) {
        const bool keep = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                          (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                          (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
                          c == QLatin1Char('.');
        safe += keep ? c : QLatin1Char('_');
    }
    // A name of dots alone would be a folder.
    if (safe.isEmpty() || safe.count(QLatin1Char('.')) == safe.size()) safe = QStringLiteral("xxx");
    return safe + QLatin1Char('_') + at.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".txt");
}

QByteArray BackupText(const QString& customerCode, const QString& deviceType, const CalibrationRead& read,
                      const QDateTime& at) {
    QByteArray out;
    out += line(QStringLiteral("customer"), customerCode);
    out += line(QStringLiteral("device-type"), deviceType);
    out += line(QStringLiteral("tool"), toolVersion());
    out += line(QStringLiteral("read-at"), at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODate));
    for (const auto& p : read.params)
        out += line(QStringLiteral("param %1 %2").arg(p.window).arg(p.name), p.value);
    for (const auto& w : read.windows)
        out += line(QStringLiteral("window %1").arg(w.window), w.text);
    return out;
}

BackupResult WriteCalibrationBackup(const QString& folder, const QString& customerCode,
                                    const QString& deviceType, const QString& serialNumber,
                                    const CalibrationRead& read, const QDateTime& at) {
    BackupResult r;
    QDir dir(folder);
    const QString name = BackupFileName(serialNumber, at);
    r.path = dir.filePath(name);
    if (!QDir().mkpath(folder)) {
        r.reason = QStringLiteral("the folder cannot be created");
        return r;
    }
    const QString stem = name.chopped(4);
    for (int n = 2; QFileInfo::exists(r.path); ++n)
        r.path = dir.filePath(QStringLiteral("%1-%2.txt").arg(stem).arg(n));

    QSaveFile file(r.path);
    if (!file.open(QIODevice::WriteOnly)) {
        r.reason = file.errorString();
        return r;
    }
    const QByteArray text = BackupText(customerCode, deviceType, read, at);
    if (file.write(text) != text.size() || !file.commit()) {
        r.reason = file.errorString();
        return r;
    }
    r.ok = true;
    return r;
}

} // namespace kor
