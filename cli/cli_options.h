#pragma once
// The global options of kor-cli, valid with every action, before or after it.
//
// Adding an option: a field here and one row in the table of cli_options.cpp (names, value, --help line,
// what a missing value lacks, and how the value is taken); --help lists it from there.
// Adding an action: a <name>_command.cpp and one line in command_table.cpp. The options of an action
// ("program --flash FILE") are not declared here: they reach the action in its arguments, in order.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kor::cli {

struct CliOptions {
    std::optional<int> port; // --port N: COM number for this run only
    QString device;          // --device PATH: a tty in place of the COM mapping
    // Every --port and --device in the order given. More than one port or more than one device makes a
    // gang run: one slot per entry, slot K the K-th (`port` and `device` are then those of no slot).
    struct SlotTarget {
        std::optional<int> port;
        QString device;
    };
    QList<SlotTarget> targets;
    int slot = 0; // the slot this session runs in a gang run; 0 for a single run
    // No person answers (a Station row): a question that neither --yes / --no nor the run itself answers
    // fails the run, with the question as its reason.
    bool noQuestions = false;
    QString settingsFile;                  // --settings FILE
    QString appDir;                        // --app-dir DIR
    QString traceFile;                     // --trace FILE|- (else KOR_TRACE)
    bool noTrace = false;                  // no trace at all (a session that sends nothing)
    bool halvik = false;                   // --halvik
    std::optional<int> address;            // --address A
    std::optional<bool> answerYes;         // --yes / --no
    std::optional<QString> deviceType;     // --device-type TYPE
    std::optional<QString> customer;       // --customer CODE
    QString baud = QStringLiteral("9600"); // --baud 9600|38400 (read-window, write-window)
    QString backupDir;                     // --backup-dir DIR (read)
    bool keepCalibration = false;          // --keep-calibration (program)
    QString calibrationFrom;               // --calibration-from BACKUP (program)
    // The restore of calibrationFrom was confirmed by the operator before the run (a Station row's
    // question): it is not asked again.
    bool restoreConfirmed = false;
    QString saveListing;  // --save-listing PATH (program)
    bool help = false;    // --help, -h
    bool version = false; // --version
    bool verify = false;  // --verify (program --eeprom: the monitor path's verification)
    bool json = false;    // --json: JSON lines on standard output
    QString runLog;       // --run-log FILE: the run log in place of the setting RunLog

    QString command;
    QStringList args;

    // `arguments` with the program's name first. Options may stand before or after the action; "--" ends
    // them. Empty on success, else what is wrong.
    QString parse(const QStringList& arguments);

    // The number of slots: 1 for a single run (at most one port and one device, as before gang runs).
    int slotCount() const;
    // The options of slot `k` (1..slotCount()) of a gang run: its own port or device, its own trace file
    // (FILE.slotK).
    CliOptions forSlot(int k) const;

    // The options block of --help.
    static QString helpText();
    // The options of one action in full, the global ones in one line.
    static QString helpText(const QString& action);
};

} // namespace kor::cli
