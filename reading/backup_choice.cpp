#include "backup_choice.h"

#include <QDir>
#include <QFileInfo>

namespace kor {

QString BackupToPreselect(const QString& folder, const QString& stationPath) {
    if (!stationPath.isEmpty() && QFileInfo(stationPath).isFile()) return stationPath;
    // The newest by the time it was written; the names (serial number first) do not sort by time.
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Time);
    return files.isEmpty() ? folder : files.first().absoluteFilePath();
}

} // namespace kor
