#include "app_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kor {

namespace {

// The name of the installed data folder and of the user's data folder: one for both programs, so that
// kor-cli and kor-upgrader share config.cfg, the read lists and update.txt.
const QString kDataFolderName = QStringLiteral("kor-upgrader");

bool installed(const QString& programFolder) {
    return !installedDataFolder(programFolder).isEmpty() || !QFileInfo(programFolder).isWritable();
}

} // namespace

QString installedDataFolder(const QString& programFolder) {
    const QString share = QDir(programFolder).filePath(QStringLiteral("../share/") + kDataFolderName);
    return QFileInfo(share).isDir() ? QDir::cleanPath(share) : QString();
}

QString userDataFolder() {
    // AppLocalDataLocation of a program named kor-upgrader without an organisation; named here so that it
    // does not depend on the name of the program that asks.
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QLatin1Char('/') + kDataFolderName);
}

QString resolveAppFolderFor(const QString& programFolder, const QStringList& arguments) {
    const qsizetype i = arguments.indexOf(QStringLiteral("--app-dir"));
    if (i >= 0 && i + 1 < arguments.size()) return QDir(arguments[i + 1]).absolutePath();
    const QString env = qEnvironmentVariable("KOR_APP_DIR");
    if (!env.isEmpty()) return QDir(env).absolutePath();
    if (!installed(programFolder)) return programFolder;
    const QString user = userDataFolder();
    QDir().mkpath(user); // tmp.s19 and update.txt are written here
    return user;
}

QString resolveAppFolder(const QStringList& arguments) {
    return resolveAppFolderFor(QCoreApplication::applicationDirPath(), arguments);
}

QString resolveAppFolderNamed(const QString& folder) {
    return resolveAppFolder(folder.isEmpty() ? QStringList()
                                             : QStringList{QStringLiteral("--app-dir"), folder});
}

QString appFile(const QString& appFolder, const QString& name) {
    return QDir(appFolder).filePath(name);
}

QString findAppFileFor(const QString& programFolder, const QString& appFolder, const QString& name) {
    const QString own = appFile(appFolder, name);
    if (QFileInfo::exists(own)) return own;
    // Only the user's folder of an installed tool falls back; a folder named by --app-dir or KOR_APP_DIR
    // stands alone.
    // The shipped files are in ../share/kor-upgrader, or beside the program where it has no such folder
    // (a folder deployed as a whole, as on Windows).
    QString share = installedDataFolder(programFolder);
    if (share.isEmpty()) share = programFolder;
    if (QDir::cleanPath(appFolder) == userDataFolder()) {
        const QString shipped = appFile(share, name);
        if (QFileInfo::exists(shipped)) return shipped;
    }
    return own;
}

QString findAppFile(const QString& appFolder, const QString& name) {
    return findAppFileFor(QCoreApplication::applicationDirPath(), appFolder, name);
}

} // namespace kor
