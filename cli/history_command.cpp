// kor-cli history SERIAL [LOG|FOLDER ...]: every unit of one pump across the run logs, oldest first, the
// first thing asked when a pump comes back from the field.

#include "cli_command.h"
#include "cli_session.h"
#include "core/run_report.h"
#include "reading/calibration_backup.h"
#include "report_output.h"

#include <QDir>
#include <QFileInfo>

namespace kor::cli {

namespace {

// Takes SERIAL and any log or folder paths, and turns the paths into run logs. It reads every unit
// of SERIAL from those logs and prints one record per unit, then one per pair of units sharing the
// serial. The exit status comes from the paths, the log errors and whether any unit was found.
int runHistory(CliSession& session, const QStringList& args) {
    const QString serial = args.at(0);
    QStringList paths;
    // Every argument after SERIAL is a log or folder. A lone "-" passes as a path; any other word
    // starting with '-', such as "-x", is refused with exit 64.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i].startsWith(QLatin1Char('-')) && args[i] != QLatin1String("-")) {
            session.err() << "kor-cli: history: unexpected " << args[i] << Qt::endl;
            return kExitUsage;
        }
        paths << args[i];
    }
    // SERIAL is checked only after the paths, so an unexpected option in the paths is reported
    // ahead of an empty SERIAL.
    if (serial.isEmpty()) {
        session.err() << "kor-cli: history: SERIAL is empty" << Qt::endl;
        return kExitUsage;
    }
    QStringList logs;
    const int found = findRunLogs(session, QStringLiteral("history"), paths, &logs);
    // Any status from findRunLogs other than kExitOk is returned unchanged, and nothing is printed
    // to standard output.
    if (found != kExitOk) return found;

    QStringList errors;
    // Log errors do not stop the listing. Each one is printed here, and at the end it turns an
    // otherwise good run into exit 1.
    const QList<HistoryUnit> units = unitHistory(logs, serial, &errors);
    for (const QString& e : errors)
        session.err() << "kor-cli: history: " << e << Qt::endl;

    // Unit folders stand beside a backup folder: the one this station keeps, and those the units'
    // backups were taken from (a backup copied from another station's share).
    QStringList backupFolders;
    // The session's backupDir, when set, replaces the station's default folder, and it stands
    // first in the list.
    backupFolders << (session.options().backupDir.isEmpty() ? DefaultBackupFolder(session.settings())
                                                            : session.options().backupDir);
    for (const HistoryUnit& u : units) {
        if (u.backup.isEmpty()) continue;
        // Each folder holding a unit's backup is added only once, so two units whose backups share
        // a folder list it a single time.
        const QString folder = QFileInfo(u.backup).absolutePath();
        if (!backupFolders.contains(folder)) backupFolders << folder;
    }
    // Computed once, as every unit is searched under the same serial name.
    const QString serialName = BackupSerialName(serial);

    const bool json = session.options().json;
    QTextStream& out = session.out();
    for (const HistoryUnit& u : units) {
        // An empty result means no unit folder matched. The text output then omits the unit-folder
        // line, while the JSON row carries an empty string.
        const QString unitFolder = findUnitFolder(backupFolders, serialName, u.startedAt, u.durationSeconds);
        if (json) {
            QJsonObject row{{QStringLiteral("serial_number"), serial},
                            {QStringLiteral("started_at"), u.startedAt},
                            {QStringLiteral("result"), u.result},
                            {QStringLiteral("station"), u.station},
                            {QStringLiteral("line"), u.line},
                            {QStringLiteral("first_failure"), u.firstFailure},
                            {QStringLiteral("backup"), u.backup},
                            {QStringLiteral("unit_folder"), unitFolder},
                            {QStringLiteral("log"), u.log}};
            printRow(session, QStringLiteral("unit"), row);
            // The JSON row already holds every field, so the text lines below are skipped.
            continue;
        }
        // The first line of a text record has four fields separated by single spaces. The lines
        // after it appear only when their value is not empty, except log, which is always printed.
        out << "unit: " << u.startedAt << ' ' << u.result << ' ' << u.station << ' ' << u.line << '\n';
        if (!u.firstFailure.isEmpty()) out << "first-failure: " << u.firstFailure << '\n';
        if (!u.backup.isEmpty()) out << "backup: " << u.backup << '\n';
        if (!unitFolder.isEmpty()) out << "unit-folder: " << unitFolder << '\n';
        out << "log: " << u.log << '\n';
    }
    // sharedSerialUnits yields pairs of indices into units, and each pair is printed once, as a
    // unit and its "other".
    for (const auto& [i, j] : sharedSerialUnits(units)) {
        const HistoryUnit& a = units[i];
        const HistoryUnit& b = units[j];
        if (json) {
            printRow(session, QStringLiteral("shared_serial"),
                     {{QStringLiteral("serial_number"), serial},
                      {QStringLiteral("started_at"), a.startedAt},
                      {QStringLiteral("station"), a.station},
                      {QStringLiteral("line"), a.line},
                      {QStringLiteral("other_started_at"), b.startedAt},
                      {QStringLiteral("other_station"), b.station},
                      {QStringLiteral("other_line"), b.line}});
            continue;
        }
        out << "shared-serial: " << serial << " on two pumps at once: " << a.startedAt << ' ' << a.station
            << ' ' << a.line << " and " << b.startedAt << ' ' << b.station << ' ' << b.line << '\n';
    }
    out.flush();
    // Finding no unit is a failure even when every log read fine. When units were found, any log
    // error still makes the exit 1, and only a clean run gives 0.
    if (units.isEmpty()) {
        session.err() << "kor-cli: history: no unit with the serial number " << serial << Qt::endl;
        return kExitFailed;
    }
    return errors.isEmpty() ? kExitOk : kExitFailed;
}

} // namespace

extern const CliCommand kHistoryCommand = {
    QStringLiteral("history"),
    QStringLiteral("history SERIAL [LOG|FOLDER ...]"),
    QStringLiteral(
        "Every unit of the serial number SERIAL in the run logs (default: this station's; a FOLDER: every\n"
        "run log in it and its subfolders), oldest first:\n"
        "  unit: STARTED_AT RESULT STATION LINE              (LINE: the device, \" slot K\" in a gang)\n"
        "  first-failure: OPERATION: REASON                  (when one failed)\n"
        "  backup: PATH                                      (the calibration backup the unit used)\n"
        "  unit-folder: PATH                                 (in units/SERIAL beside the backup folder)\n"
        "  log: PATH\n"
        "and \"shared-serial: SERIAL on two pumps at once: ...\" for units that ran at the same time on\n"
        "different lines. Under --json one object per unit ({\"table\":\"unit\",...}) and per pair\n"
        "({\"table\":\"shared_serial\",...}). Exit 0 done, 1 no unit of SERIAL (or a log could not be\n"
        "read), 64 a wrong command line or a LOG or FOLDER that does not exist."),
    1,
    100000,
    runHistory,
};

} // namespace kor::cli
