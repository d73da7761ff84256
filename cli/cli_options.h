#pragma once
// The global options of kor-cli, valid with every action.

#include <QString>
#include <QStringList>
#include <optional>

namespace kor::cli {

struct CliOptions {
    std::optional<int> port;               // --port N: COM number for this run only
    QString device;                        // --device PATH: a tty in place of the COM mapping
    QString settingsFile;                  // --settings FILE
    QString appDir;                        // --app-dir DIR
    QString traceFile;                     // --trace FILE|- (else KOR_TRACE)
    bool halvik = false;                   // --halvik
    std::optional<int> address;            // --address A
    std::optional<bool> answerYes;         // --yes / --no
    std::optional<QString> deviceType;     // --device-type TYPE
    std::optional<QString> customer;       // --customer CODE
    QString baud = QStringLiteral("9600"); // --baud 9600|38400 (read-window, write-window)
    QString backupDir;                     // --backup-dir DIR (read)
    bool help = false;

    QString command;
    QStringList args;

    // Options may stand before or after the action; "--" ends them. Empty on success, else what is wrong.
    QString parse(const QStringList& arguments);
};

} // namespace kor::cli
