#include "app_folder.h"

#include <QCoreApplication>
#include <QDir>

namespace kor {

QString resolveAppFolder(const QStringList& arguments) {
    const int i = arguments.indexOf(QStringLiteral("--app-dir"));
    if (i >= 0 && i + 1 < arguments.size()) return QDir(arguments[i + 1]).absolutePath();
    const QString env = qEnvironmentVariable("KOR_APP_DIR");
    if (!env.isEmpty()) return QDir(env).absolutePath();
    return QCoreApplication::applicationDirPath();
}

QString appFile(const QString& appFolder, const QString& name) {
    return QDir(appFolder).filePath(name);
}

} // namespace kor
