#pragma once
// The application folder: where config.cfg, the read lists, the temporary image "tmp.s19" and
// "update.txt" live. In order:
// - the folder that --app-dir names, else KOR_APP_DIR (the only folder then, for reading and writing);
// - the executable's folder, where the tool was unpacked or built;
// - for an installed tool (beside ../share/kor-upgrader, or in a folder the user cannot write, such as
//   /usr/bin) the user's local data folder for kor-upgrader (~/.local/share/kor-upgrader; the same for
//   kor-upgrader and kor-cli), where tmp.s19 and update.txt are written. config.cfg and the read lists
//   are looked up there first and then in the installed ../share/kor-upgrader (or, without one, beside
//   the program: a folder deployed as a whole).

#include <QString>
#include <QStringList>

namespace kor {

// `arguments` are the program's arguments; "--app-dir DIR" there wins over KOR_APP_DIR.
QString resolveAppFolder(const QStringList& arguments);
// The folder `folder` names, as "--app-dir" does; empty: found as without it.
QString resolveAppFolderNamed(const QString& folder);
// The same for a program in `programFolder` (the executable's folder), for tests of the installed layout.
QString resolveAppFolderFor(const QString& programFolder, const QStringList& arguments);

// A file in the folder: appFolder + "/" + name (where the tool writes it).
QString appFile(const QString& appFolder, const QString& name);
// A file the tool reads (config.cfg, a read list): in the application folder, else, when that folder is
// the user's local data folder of an installed tool, in the shipped folder. The path in the application
// folder when neither holds it.
QString findAppFile(const QString& appFolder, const QString& name);
QString findAppFileFor(const QString& programFolder, const QString& appFolder, const QString& name);

// The installed, read-only data folder beside a program in `programFolder` (../share/kor-upgrader); empty
// when there is none (a build tree, an unpacked folder).
QString installedDataFolder(const QString& programFolder);
// The user's local data folder of the tool (QStandardPaths' AppLocalDataLocation of kor-upgrader).
QString userDataFolder();

} // namespace kor
