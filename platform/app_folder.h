#pragma once
// The application folder: where config.cfg, the read lists, the temporary image "tmp.s19" and "update.txt"
// live. The executable's folder unless KOR_APP_DIR (or the option --app-dir) names another.

#include <QString>
#include <QStringList>

namespace kor {

// `arguments` are the program's arguments; "--app-dir DIR" there wins over KOR_APP_DIR.
QString resolveAppFolder(const QStringList& arguments);
// A file in the folder: appFolder + "/" + name.
QString appFile(const QString& appFolder, const QString& name);

} // namespace kor
