#pragma once
// The options of kor-upgrader. Everything else on the command line is handed on to the windows
// untouched (the parameter verification knows the argument "xhlad").
//
//   --app-dir DIR          folder of config.cfg, the read lists, tmp.s19, update.txt (else KOR_APP_DIR,
//                          else the executable's folder; installed: the user's data folder, see
//                          platform/app_folder.h)
//   --settings FILE        the settings store (else KOR_SETTINGS, else the per-user store)
//   --trace FILE           every byte on the line, both ways, to FILE ("-": standard error); else KOR_TRACE
//   --screenshot-dir DIR   (hidden) walk through the splash, main and port windows, save each as PNG, quit
//   --version              "kor-upgrader 1.1.9", on standard output
//   --help, -h             the options, on standard output
// Each option with a value also takes the form --option=value; "--" ends the options. A word with a
// leading dash that is none of these is handed on like any other argument.

#include <QString>
#include <QStringList>

namespace kor {

class CommandLine {
public:
    // `arguments` without the program's name.
    static CommandLine parse(const QStringList& arguments);

    QString appDir;        // empty: KOR_APP_DIR or the executable's folder
    QString settingsPath;  // empty: SettingsStore::defaultPath()
    QString tracePath;     // empty: KOR_TRACE or no trace
    QString screenshotDir; // empty: a normal run
    QStringList passOn;    // for Context::arguments
    QString error;         // an option without its value
    bool help = false;
    bool version = false;

    // The --help text.
    static QString usage();
    // "kor-upgrader 1.1.9".
    static QString versionText();

    // The folder, store and trace with the environment applied.
    QString resolvedAppDir() const;
    QString resolvedSettingsPath() const;
    QString resolvedTracePath() const;
};

} // namespace kor
