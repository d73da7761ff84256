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

#include "unit/recipe.h"
#include "unit/unit_session.h"

namespace kor::cli {

// kor-cli's words for what the unit engine tells its user: its options and commands.
class CliWords : public UnitWords {
public:
    QString messagePrefix() const override { return QStringLiteral("kor-cli: "); }
    QString jobError(UnitJobError error) const override;
    QString noRememberedBackup(const QString& line) const override;
    QString restoreNotConfirmed(const QString& backup, const QString& line) const override;
    QString stoppedBeforeErase() const override;
    QString calibrationReplaced(const QString& listingName) const override;
    QString verifyIgnored() const override;
    QString readNeedsDeviceType() const override;
    QString deviceTypeConflict(const QString& given, const QString& backups) const override;
    QString customerConflict(const QString& given, const QString& backups) const override;
    QString bootloaderRecovery(const QString& rememberedBackup) const override;
};

// The session's setup (line, files, answers) and the options of the program action, which make its
// unit's job.
struct CliOptions : SessionOptions {
    CliOptions();

    bool keepCalibration = false; // --keep-calibration (program)
    QString calibrationFrom;      // --calibration-from BACKUP (program)
    QString saveListing;          // --save-listing PATH (program)
    bool help = false;            // --help, -h
    bool version = false;         // --version
    bool verify = false;          // --verify (program --eeprom: the monitor path's verification)
    QString recipeFile;           // --recipe FILE (program): the job of an approved recipe
    QString operatorName;         // --operator NAME (program): who runs the units, for the record
    QString workOrder;            // --work-order TEXT (program): the work order, for the record
    // The recipe the program run takes its job from (--recipe, or the station's), and its file's SHA-256.
    std::shared_ptr<const Recipe> recipe;
    QString recipeSha256;

    QString command;
    QStringList args;

    // `arguments` with the program's name first. Options may stand before or after the action; "--" ends
    // them. Empty on success, else what is wrong.
    QString parse(const QStringList& arguments);

    // The options of slot `k` (1..slotCount()) of a gang run: its own port or device, its own trace file
    // (FILE.slotK).
    CliOptions forSlot(int k) const;

    // The options block of --help.
    static QString helpText();
    // The options of one action in full, the global ones in one line.
    static QString helpText(const QString& action);
};

} // namespace kor::cli
