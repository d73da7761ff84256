#pragma once
// Three stations' run logs, as a line's share holds them: bench-a's begun by the oldest version (its header
// ends at first_failure; one record appended later by a version with result and line_s), bench-b's with
// the current header (a gang of three slots, a line torn and ended by the next append, a torn last line),
// bench-c's by a later version (backup, recipe, operator, ...: found by name). Pump SR failed on bench-b
// and was recovered on bench-c from the backup of its failed update.
//
// The values worked out by hand from these records are in the tests that use them.

#include "core/run_log.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>

namespace kor::test {

inline QStringList oldestRunLogHeader() {
    const QStringList all = runLogColumns();
    return all.mid(0, all.indexOf(QStringLiteral("first_failure")) + 1);
}

inline QStringList laterRunLogHeader() {
    return runLogColumns() << QStringLiteral("backup") << QStringLiteral("recipe")
                           << QStringLiteral("recipe_sha256") << QStringLiteral("operator")
                           << QStringLiteral("work_order");
}

// One record in the column order of `columns`; names not in `values` are empty.
inline QByteArray fixtureRow(const QStringList& columns, const QHash<QString, QString>& values) {
    QStringList fields;
    for (const QString& c : columns)
        fields << values.value(c);
    return csvLine(fields).toUtf8() + "\r\n";
}

// The outcomes of a unit whose every operation asked for passed.
inline QHash<QString, QString> allPassed(QHash<QString, QString> v) {
    for (const char* o : {"flash_erase", "flash_program", "eeprom_erase", "eeprom_program", "run"})
        v.insert(QLatin1String(o), QStringLiteral("PASS"));
    return v;
}

struct StationLogs {
    QString a, b, c;  // the three logs
    QString share;    // their folder
    QString srBackup; // the backup SR's recovery used
    QString srFolder; // SR's unit folder of the recovery
};

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Writes the logs into `dir`/share/logs; the backup folder is `dir`/share/backups, SR's unit folder
// `dir`/share/units/SR/20261213-080000.
inline StationLogs writeStationLogs(const QString& dir) {
    StationLogs s;
    s.share = dir + QStringLiteral("/share/logs");
    QDir().mkpath(s.share);
    QDir().mkpath(dir + QStringLiteral("/share/backups"));
    s.srBackup = dir + QStringLiteral("/share/backups/SR_20261212-090400.txt");
    writeFile(s.srBackup, "customer: 7477\n");
    s.srFolder = dir + QStringLiteral("/share/units/SR/20261213-080000");
    QDir().mkpath(s.srFolder);
    s.a = s.share + QStringLiteral("/bench-a.csv");
    s.b = s.share + QStringLiteral("/bench-b.csv");
    s.c = s.share + QStringLiteral("/sub/bench-c.csv");
    QDir().mkpath(s.share + QStringLiteral("/sub"));
    // Not a run log: a folder's other files are left alone.
    writeFile(s.share + QStringLiteral("/notes.txt"), "started at 8, two stations\n");

    using V = QHash<QString, QString>;
    auto unit = [](const char* at, const char* station, const char* duration, const char* serial, V v) {
        v.insert(QStringLiteral("started_at"), QLatin1String(at));
        v.insert(QStringLiteral("station"), QLatin1String(station));
        v.insert(QStringLiteral("duration_s"), QLatin1String(duration));
        v.insert(QStringLiteral("serial_number"), QLatin1String(serial));
        v.insert(QStringLiteral("tool_version"), QStringLiteral("1.1.9"));
        v.insert(QStringLiteral("line_settings"), QStringLiteral("38400,N,8,1"));
        return v;
    };
    const V aListings{{"program_listing", "/a/app.s19"}, {"parameter_listing", "/a/par.txt"}};
    const V bListings{{"program_listing", "/b/app.s19"}, {"parameter_listing", "/b/par.txt"}};
    auto with = [](V v, const V& more) {
        v.insert(more);
        return v;
    };

    // bench-a, the oldest header: results from the outcomes.
    const QStringList old = oldestRunLogHeader();
    QByteArray a = csvLine(old).toUtf8() + "\r\n";
    a += fixtureRow(old,
                    unit("2026-12-12T08:00:00.000+01:00", "bench-a", "20.000", "S1", allPassed(aListings)));
    a +=
        fixtureRow(old, unit("2026-12-12T08:10:00.000+01:00", "bench-a", "10.000", "S2",
                             with(aListings, {{"flash_erase", "PASS"},
                                              {"flash_program", "FAIL"},
                                              {"eeprom_erase", "SKIPPED"},
                                              {"first_failure", "flash_program: record 40 (line 41) refused: "
                                                                "the bootloader answered \"?\""}})));
    a += fixtureRow(old,
                    unit("2026-12-12T08:20:00.000+01:00", "bench-a", "22.000", "S2", allPassed(aListings)));
    a += fixtureRow(
        old, unit("2026-12-12T08:30:00.000+01:00", "bench-a", "5.000", "",
                  with(aListings,
                       {{"flash_erase", "FAIL"},
                        {"first_failure", "flash_erase: the bootloader answered \"x\" after 3 tries"}})));
    // Nothing done, nothing failed: no unit.
    a += fixtureRow(old, unit("2026-12-12T08:40:00.000+01:00", "bench-a", "1.000", "S9", {}));
    // Appended by a later version: its columns past the header where that version writes them.
    a += fixtureRow(runLogColumns(), unit("2026-12-13T07:00:00.000+01:00", "bench-a", "18.000", "S3",
                                          with(aListings, {{"flash_erase", "SKIPPED"},
                                                           {"first_failure", "check: no answer on COM1"},
                                                           {"result", "ERROR"},
                                                           {"line_s", "2.000"}})));
    writeFile(s.a, a);

    // bench-b, the current header.
    const QStringList cur = runLogColumns();
    QByteArray b = csvLine(cur).toUtf8() + "\r\n";
    b += fixtureRow(cur, unit("2026-12-12T09:00:00.000+01:00", "bench-b", "16.000", "S4",
                              with(allPassed(bListings), {{"result", "PASS"}, {"line_s", "14.000"}})));
    b +=
        fixtureRow(cur, unit("2026-12-12T09:05:00.000+01:00", "bench-b", "8.000", "SR",
                             with(bListings, {{"device_path", "/dev/ttyUSB0"},
                                              {"flash_erase", "PASS"},
                                              {"flash_program", "FAIL"},
                                              {"first_failure", "flash_program: record 41 (line 42) refused: "
                                                                "the bootloader answered \"!\""},
                                              {"result", "FAIL"},
                                              {"line_s", "6.000"}})));
    // Torn by a power cut, ended by the next append.
    b += "2026-12-12T09:07:00.000+01:00,3.0,1.1.9,bench-b,1,/dev/tt\r\n";
    b += fixtureRow(cur, unit("2026-12-13T00:30:00.000+01:00", "bench-b", "2.000", "S7",
                              with(bListings, {{"first_failure", "check: no answer on COM2"},
                                               {"result", "ERROR"},
                                               {"line_s", "0.500"}})));
    // A gang of three.
    b += fixtureRow(cur, unit("2026-12-13T10:00:00.000+01:00", "bench-b", "15.000", "S5",
                              with(allPassed(bListings), {{"device_path", "/dev/ttyUSB0"},
                                                          {"slot", "1"},
                                                          {"result", "PASS"},
                                                          {"line_s", "13.000"}})));
    b += fixtureRow(cur, unit("2026-12-13T10:00:00.010+01:00", "bench-b", "4.000", "",
                              with(bListings, {{"device_path", "/dev/ttyUSB1"},
                                               {"slot", "2"},
                                               {"result", "ABORTED"},
                                               {"line_s", "1.000"}})));
    b += fixtureRow(cur, unit("2026-12-13T10:00:00.020+01:00", "bench-b", "9.000", "S6",
                              with(bListings, {{"device_path", "/dev/ttyUSB2"},
                                               {"slot", "3"},
                                               {"eeprom_verify", "FAIL"},
                                               {"first_failure", "eeprom_verify: parameter 12 mismatch: "
                                                                 "file=\"1.5\" controller=\"1.6\""},
                                               {"result", "FAIL"},
                                               {"line_s", "7.000"}})));
    // Torn last line: no line end.
    b += "2026-12-13T11:00:00.000+01:00,1";
    writeFile(s.b, b);

    // bench-c, a later header, five hours behind UTC.
    const QStringList later = laterRunLogHeader();
    const V recipe{{"recipe", "GP300-A"}, {"operator", "anna"}, {"work_order", "WO-1"}};
    QByteArray c = csvLine(later).toUtf8() + "\r\n";
    c += fixtureRow(later, unit("2026-12-12T22:00:00.000-05:00", "bench-c", "30.000", "S8",
                                with(allPassed(recipe), {{"result", "PASS"}, {"line_s", "25.000"}})));
    c += fixtureRow(later, unit("2026-12-13T08:00:00.000-05:00", "bench-c", "40.000", "SR",
                                with(allPassed(recipe), {{"device_path", "/dev/ttyACM0"},
                                                         {"result", "PASS"},
                                                         {"line_s", "30.000"},
                                                         {"backup", s.srBackup}})));
    c += fixtureRow(later,
                    unit("2026-12-13T08:30:00.000-05:00", "bench-c", "12.000", "",
                         with(recipe, {{"flash_program", "FAIL"},
                                       {"first_failure", "flash_program: record 7 (line 8) refused: the "
                                                         "bootloader answered \"?\""},
                                       {"result", "FAIL"},
                                       {"line_s", "10.000"}})));
    c += fixtureRow(
        later, unit("2026-12-13T09:00:00.000-05:00", "bench-c", "11.000", "S1",
                    {{"program_listing", "/c/app.s19"},
                     {"parameter_listing", "/c/other.txt"},
                     {"eeprom_verify", "FAIL"},
                     {"first_failure", "eeprom_verify: parameter 3 mismatch: file=\"2\" controller=\"3\""},
                     {"result", "FAIL"},
                     {"line_s", "9.000"}}));
    writeFile(s.c, c);
    return s;
}

} // namespace kor::test
