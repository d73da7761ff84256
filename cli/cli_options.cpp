/*
 * Turns kor-cli's command line into a CliOptions. One static table pairs each option's parser
 * definition with its missing-value message, a take function that stores the value, and the
 * actions it belongs to. parse hands the table's definitions to OptionParser, replays every option
 * through its take function in the order given, and then splits the positional words into the
 * action and its arguments. The same table feeds the general and per-action help texts. CliWords
 * supplies the command-line wording of messages from the programming job and the backup restore.
 */
#include "cli_options.h"

#include "core/option_parser.h"
#include "link/window_protocol.h"
#include "platform/port_map.h"
#include "programming/programming_run.h"

#include <QDir>
#include <QHash>
#include <vector>

namespace kor::cli {

namespace {

// Parses the trimmed text as an integer within first..last inclusive. On failure it returns false
// and leaves *out unchanged.
bool toInt(const QString& text, int first, int last, int* out) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < first || v > last) return false;
    *out = v;
    return true;
}

// parse never looks at `actions`; it only decides whether helpText(action) lists the option under
// that action or among the globals.
struct CliOption {
    OptionDefinition definition;
    QString missing; // the whole message for a missing value (empty for a switch)
    // Takes the value (empty for a switch) into the options; empty, or what is wrong with the value.
    QString (*take)(CliOptions& o, const QString& value);
    // The actions the option is for; empty: every action (a global option).
    QStringList actions = {};
};

// Every global option, in the order --help lists them.
const std::vector<CliOption>& table() {
    // Built once, on the first call; the order of the rows is the order the help shows.
    static const std::vector<CliOption> all = {
        {{{"port"},
          "N",
          "--port N",
          "COM number 1..10 for this run only (the stored \"Port\" is left alone);\n"
          "default: the stored \"Port\", else 1; \"--port 1,2,3\" or several --port: a gang run"},
         QStringLiteral("--port needs a COM number from %1 to %2").arg(kFirstPort).arg(kLastPort),
         [](CliOptions& o, const QString& v) {
             // "--port 1,2,3" is three slots, as "--port 1 --port 2 --port 3" is.
             for (const QString& one : v.split(QLatin1Char(','))) {
                 // Each comma-separated piece must be a COM number on its own: "1,,2" fails on the
                 // empty piece.
                 int n = 0;
                 if (!toInt(one, kFirstPort, kLastPort, &n))
                     return QStringLiteral("--port needs a COM number from %1 to %2")
                         .arg(kFirstPort)
                         .arg(kLastPort);
                 // Each piece adds a target with no device. o.port keeps the last one, so "--port
                 // 1,2,3" yields three targets and port 3.
                 o.port = n;
                 o.targets.append({n, QString()});
             }
             return QString();
         }},
        {{{"device"},
          "PATH",
          "--device PATH",
          "open this tty instead of the device COM N is bound to\n"
          "(several --port / --device: the action on every line at once, see GANG RUNS)"},
         QStringLiteral("--device needs a path"),
         [](CliOptions& o, const QString& value) {
             // A relative path is the shell's: from the current folder (the serial port would put
             // "/dev/" in front of it).
             const QString v =
                 value.isEmpty() || QDir::isAbsolutePath(value) || !value.contains(QLatin1Char('/'))
                     ? value
                     : QDir::current().absoluteFilePath(value);
             // Only a relative path containing a slash is made absolute against the current
             // folder: "pts/3" becomes absolute, while "ttyUSB0" is kept as it is.
             o.device = v;
             o.targets.append({std::nullopt, v});
             return v.isEmpty() ? QStringLiteral("--device needs a path") : QString();
         }},
        {{{"settings"},
          "FILE",
          "--settings FILE",
          "the settings store (default: KOR_SETTINGS, else the per-user store)"},
         QStringLiteral("--settings needs a file"),
         [](CliOptions& o, const QString& v) {
             // An empty value is refused with the same text as a missing one.
             o.settingsFile = v;
             return v.isEmpty() ? QStringLiteral("--settings needs a file") : QString();
         }},
        {{{"app-dir"},
          "DIR",
          "--app-dir DIR",
          "the application folder (default: KOR_APP_DIR, else the program's folder;\n"
          "installed: ~/.local/share/kor-upgrader)"},
         QStringLiteral("--app-dir needs a folder"),
         [](CliOptions& o, const QString& v) {
             o.appDir = v;
             return v.isEmpty() ? QStringLiteral("--app-dir needs a folder") : QString();
         }},
        {{{"trace"},
          "FILE",
          "--trace FILE|-",
          "log every byte on the line, both ways, in hex with time deltas (- for\n"
          "standard error; default: KOR_TRACE)"},
         QStringLiteral("--trace needs a file or -"),
         [](CliOptions& o, const QString& v) {
             o.traceFile = v;
             return v.isEmpty() ? QStringLiteral("--trace needs a file or -") : QString();
         }},
        {{{"halvik"}, "", "--halvik", "start in the Halvik framing of the window protocol"},
         QString(),
         [](CliOptions& o, const QString&) {
             // This is a switch: it takes no value and only sets the flag.
             o.halvik = true;
             return QString();
         }},
        {{{"address"},
          "A",
          "--address A",
          "RS-485 address 0..127 of the frames (the check learns it from window 503)"},
         QStringLiteral("--address needs an RS-485 address from 0 to %1").arg(kLastSerialAddress),
         [](CliOptions& o, const QString& v) {
             int n = 0;
             // Valid addresses run from 0 to kLastSerialAddress inclusive; anything else,
             // including a non-number, is refused.
             if (!toInt(v, 0, kLastSerialAddress, &n))
                 return QStringLiteral("--address needs an RS-485 address from 0 to %1")
                     .arg(kLastSerialAddress);
             o.address = n;
             return QString();
         }},
        {{{"yes"}, "", "--yes, --no", "the answer to every question a person would be asked (default: No)"},
         QString(),
         [](CliOptions& o, const QString&) {
             // --yes and --no write the same flag, and parse applies them in the order given, so
             // "--yes --no" ends as No.
             o.answerYes = true;
             return QString();
         }},
        {{{"no"}, "", "", ""},
         QString(),
         [](CliOptions& o, const QString&) {
             // This row has no synopsis, so helpText(action) skips it; "--yes, --no" on the --yes
             // row stands for both.
             o.answerYes = false;
             return QString();
         }},
        {{{"device-type"},
          "TYPE",
          "--device-type TYPE",
          "the device type (\"415 / 627\": the check tries the application at 38400 first)"},
         QStringLiteral("--device-type needs a device type"),
         [](CliOptions& o, const QString& v) {
             // Unlike most value options, an empty device type is accepted.
             o.deviceType = v;
             return QString();
         }},
        {{{"customer"},
          "CODE",
          "--customer CODE",
          "the customer code for this run (default: the stored \"Customer\")"},
         QStringLiteral("--customer needs a customer code"),
         [](CliOptions& o, const QString& v) {
             o.customer = v; // empty: the standard profile's code, not "absent"
             return QString();
         }},
        {{{"baud"},
          "9600|38400",
          "--baud 9600|38400",
          "line speed of read-window, write-window and start's application read (default 9600)"},
         QStringLiteral("--baud is 9600 or 38400"),
         [](CliOptions& o, const QString& v) {
             // The comparison is exact, with no trimming: " 9600" is refused.
             if (v != QLatin1String("9600") && v != QLatin1String("38400"))
                 return QStringLiteral("--baud is 9600 or 38400");
             o.baud = v;
             return QString();
         },
         {"read-window", "write-window", "start"}},
        {{{"backup-dir"},
          "DIR",
          "--backup-dir DIR",
          "where read saves the calibration backup (default: the setting\n"
          "\"BackupFolder\", else the user's data folder); history looks for the\n"
          "unit folders beside it"},
         QStringLiteral("--backup-dir needs a folder"),
         [](CliOptions& o, const QString& v) {
             // Used by read and history per the actions list below; the empty check is the only
             // check here.
             o.backupDir = v;
             return v.isEmpty() ? QStringLiteral("--backup-dir needs a folder") : QString();
         },
         {"read", "history"}},
        {{{"keep-calibration"},
          "",
          "--keep-calibration",
          "program --eeprom: read the calibration first and import it into the listing"},
         QString(),
         [](CliOptions& o, const QString&) {
             // This is a switch. Whether it fits the rest of the job is judged elsewhere, as
             // jobError's CalibrationWithoutParameters shows.
             o.keepCalibration = true;
             return QString();
         },
         {"program", "recipe"}},
        {{{"calibration-from"},
          "BACKUP",
          "--calibration-from BACKUP",
          "program --eeprom: the calibration and identity from a backup file of a reading;\n"
          "last: each line's backup of its failed update (the restore asks: --yes)"},
         QStringLiteral("--calibration-from needs a backup file"),
         [](CliOptions& o, const QString& v) {
             // "last" is stored here as plain text, like any file name.
             o.calibrationFrom = v;
             return v.isEmpty() ? QStringLiteral("--calibration-from needs a backup file") : QString();
         },
         {"program"}},
        {{{"save-listing"},
          "PATH",
          "--save-listing PATH",
          "with an import: save the updated listing as PATH (else update.txt)"},
         QStringLiteral("--save-listing needs a path"),
         [](CliOptions& o, const QString& v) {
             // Only the empty value is refused here; pairing it with --keep-calibration is
             // reported through jobError.
             o.saveListing = v;
             return v.isEmpty() ? QStringLiteral("--save-listing needs a path") : QString();
         },
         {"program"}},
        {{{"verify"},
          "",
          "--verify",
          "accepted for older scripts: program --eeprom on a bootloader without the EEPROM\n"
          "commands always goes on from the monitor entry through the CRC query, the writes\n"
          "and the read-back"},
         QString(),
         [](CliOptions& o, const QString&) {
             // This only sets the flag; what it means for the run is decided elsewhere.
             o.verify = true;
             return QString();
         },
         {"program", "recipe"}},
        {{{"json"},
          "",
          "--json",
          "one JSON object per line on standard output ({\"key\":...,\"value\":...}), the last\n"
          "one {\"summary\":{\"action\":...,\"exit\":N,\"duration_s\":...}}"},
         QString(),
         [](CliOptions& o, const QString&) {
             // This switch makes runCli write the closing summary object.
             o.json = true;
             return QString();
         }},
        {{{"run-log"},
          "FILE",
          "--run-log FILE",
          "the run log that every program run appends to (default: the setting\n"
          "\"RunLog\", else runs.csv beside the settings store)"},
         QStringLiteral("--run-log needs a file"),
         [](CliOptions& o, const QString& v) {
             // An empty value is refused with the missing-value text.
             o.runLog = v;
             return v.isEmpty() ? QStringLiteral("--run-log needs a file") : QString();
         },
         {"program", "report", "history"}},
        {{{"recipe"},
          "FILE",
          "--recipe FILE",
          "program: the job of the approved recipe FILE (kor-cli recipe), its listings checked\n"
          "against their SHA-256 before every unit; no job option goes with it"},
         QStringLiteral("--recipe needs a file"),
         [](CliOptions& o, const QString& v) {
             // Only the empty check is done here; the recipe itself is handled after parsing.
             o.recipeFile = v;
             return v.isEmpty() ? QStringLiteral("--recipe needs a file") : QString();
         },
         {"program"}},
        {{{"operator"}, "NAME", "--operator NAME", "who runs the units, in each unit's record"},
         QStringLiteral("--operator needs a name"),
         [](CliOptions& o, const QString& v) {
             // An empty operator name is accepted.
             o.operatorName = v;
             return QString();
         },
         {"program"}},
        {{{"work-order"},
          "TEXT",
          "--work-order TEXT",
          "the work order the units are made for, in each unit's record"},
         QStringLiteral("--work-order needs a text"),
         [](CliOptions& o, const QString& v) {
             // An empty work order is accepted.
             o.workOrder = v;
             return QString();
         },
         {"program"}},
        {{{"version"}, "", "--version", "the name and version of this program"},
         QString(),
         [](CliOptions& o, const QString&) {
             // runCli answers this only when no help was asked.
             o.version = true;
             return QString();
         }},
        {{{"h", "help"}, "", "--help", "this text"},
         QString(),
         [](CliOptions& o, const QString&) {
             // The row answers to both -h and --help, since row() matches any of its names.
             o.help = true;
             return QString();
         }},
    };
    return all;
}

// Copies the definitions in table order on every call; the parser and both help texts build on
// this list.
std::vector<OptionDefinition> definitions() {
    std::vector<OptionDefinition> out;
    for (const CliOption& o : table())
        out.push_back(o.definition);
    return out;
}

// Finds a row by any of its names and returns null for a name no row declares.
const CliOption* row(const QString& name) {
    for (const CliOption& o : table())
        if (o.definition.names.contains(name)) return &o;
    return nullptr;
}

} // namespace

QString CliOptions::parse(const QStringList& arguments) {
    OptionParser parser(definitions());
    if (!parser.parse(arguments)) {
        // A missing value is reported with the row's own message. A switch, or a name no row
        // knows, falls back to the parser's error text.
        const CliOption* r = row(parser.missingValue());
        return r && !r->missing.isEmpty() ? r->missing : parser.error();
    }
    // In the order given, so that the last of --yes and --no wins.
    QHash<QString, int> used;
    for (const QString& name : parser.optionNames()) {
        const CliOption* r = row(name);
        // A name with no row is skipped.
        if (!r) continue;
        const QString value =
            r->definition.valueName.isEmpty() ? QString() : parser.values(name).value(used[name]++);
        const QString problem = r->take(*this, value);
        // Stops at the first bad value; options after it are not applied.
        if (!problem.isEmpty()) return problem;
    }
    const QStringList words = parser.positionalArguments();
    // The first positional word is the action and the rest are its arguments; with no words,
    // command stays empty and runCli reports that no action was given.
    if (!words.isEmpty()) {
        command = words.first();
        args = words.mid(1);
    }
    // A word with a leading dash before the action is an option nobody declared.
    if (command.startsWith(QLatin1Char('-')) && command != QLatin1String("-"))
        return QStringLiteral("unknown option %1").arg(command);
    // Success is signalled by an empty string.
    return QString();
}

CliOptions::CliOptions() {
    // Copies of a CliOptions, including those made by forSlot, share this one CliWords object
    // through the shared_ptr.
    words = std::make_shared<CliWords>();
}

CliOptions CliOptions::forSlot(int k) const {
    // Copies every parsed field, then takeSlot narrows the copy for slot k; *this is left
    // unchanged.
    CliOptions o = *this;
    o.takeSlot(k);
    return o;
}

QString CliWords::jobError(UnitJobError error) const {
    const QString help = QStringLiteral(" (kor-cli --help)");
    switch (error) {
    case UnitJobError::NothingToDo:
        // Only the first three cases append the pointer to --help.
        return QStringLiteral("--flash FILE, --eeprom FILE, --hv-flash FILE or --hv-run is required") + help;
    case UnitJobError::VrefVeWithoutParameters:
        return QStringLiteral("--vref and --ve go with --eeprom FILE") + help;
    case UnitJobError::VerifyWithoutParameters:
        return QStringLiteral("--verify goes with --eeprom FILE") + help;
    case UnitJobError::CalibrationWithoutParameters:
        return QStringLiteral("--keep-calibration and --calibration-from go with --eeprom FILE");
    case UnitJobError::UpdatedListingWithoutKeptCalibration:
        return QStringLiteral("--save-listing goes with --keep-calibration");
    case UnitJobError::HvWithoutSplitterBox:
        return QStringLiteral(
                   "--hv-flash and --hv-run need --device-type \"%1\" (the HV module sits behind the "
                   "splitter box)")
            .arg(kDeviceSplitterBox);
    }
    // Reached only for a value outside the listed cases, which gives an empty message.
    return QString();
}

QString CliWords::noRememberedBackup(const QString& line) const {
    // The line is appended as given, after "for ".
    return QStringLiteral("--calibration-from last: no backup of a failed update is remembered for ") + line;
}

QString CliWords::restoreNotConfirmed(const QString& backup, const QString& line) const {
    // arg(backup, line) fills %1 with the backup and %2 with the line.
    return QStringLiteral("the restore of %1 into the pump on %2 was not confirmed (--yes)")
        .arg(backup, line);
}

QString CliWords::stoppedBeforeErase() const {
    return QStringLiteral("the update was stopped before anything was erased: the controller waits in its "
                          "bootloader with its program intact (kor-cli start runs its application).");
}

QString CliWords::calibrationReplaced(const QString& listingName) const {
    return QStringLiteral(
               "the pump's calibration and identity are replaced by those of %1; --keep-calibration "
               "keeps them, --calibration-from BACKUP restores them from a backup")
        .arg(listingName);
}

QString CliWords::verifyIgnored() const {
    return QStringLiteral("--verify is ignored: the bootloader programs the EEPROM itself");
}

QString CliWords::readNeedsDeviceType() const {
    return QStringLiteral("read needs --device-type TYPE");
}

QString CliWords::deviceTypeConflict(const QString& given, const QString& backups) const {
    return QStringLiteral("--device-type \"%1\" conflicts with the backup's \"%2\"").arg(given, backups);
}

QString CliWords::customerConflict(const QString& given, const QString& backups) const {
    return QStringLiteral("--customer %1 conflicts with the backup's %2").arg(given, backups);
}

// Chooses between two texts by whether a backup of a failed update is remembered for this line.
// Each text is a command line followed by a CRLF and a note in brackets.
QString CliWords::bootloaderRecovery(const QString& rememberedBackup) const {
    // A command line is told the command that restores the pump from its backup; nothing is asked.
    if (rememberedBackup.isEmpty())
        return QStringLiteral("To recover it, program it with the calibration of its own backup: kor-cli "
                              "program --flash PROGRAM --eeprom PARAMETERS --calibration-from FILE --yes "
                              "--run") +
               QStringLiteral("\r\n") +
               QStringLiteral("(FILE: the backup that holds this pump's serial number; this line remembers "
                              "no failed update for --calibration-from last).");
    // The remembered backup's name fills %1 in the note, so the reader sees which file "last"
    // refers to.
    return QStringLiteral("To recover it, program it with the calibration of its backup: kor-cli program "
                          "--flash PROGRAM --eeprom PARAMETERS --calibration-from last --yes --run") +
           QStringLiteral("\r\n") +
           QStringLiteral("(last: the backup of this line's failed update, %1; --calibration-from FILE "
                          "for another one).")
               .arg(rememberedBackup);
}

QString CliOptions::helpText() {
    // Every row's definition goes into the help, in table order.
    return OptionParser::helpText(definitions(), 22);
}

// For an action, the rows listed for it are shown in full under "Options of ACTION:", and every
// global row appears by synopsis only, comma-separated. Rows with an empty synopsis, such as --no,
// are left out.
QString CliOptions::helpText(const QString& action) {
    std::vector<OptionDefinition> own;
    QStringList global;
    for (const CliOption& o : table()) {
        if (o.definition.synopsis.isEmpty()) continue;
        if (o.actions.isEmpty())
            global << o.definition.synopsis;
        else if (o.actions.contains(action))
            own.push_back(o.definition);
    }
    QString out;
    // An action without options of its own gets only the global line.
    if (!own.empty()) out += QStringLiteral("Options of %1:\n").arg(action) + OptionParser::helpText(own, 22);
    out += QStringLiteral("Global options (kor-cli --help): ") + global.join(QStringLiteral(", ")) +
           QLatin1Char('\n');
    return out;
}

} // namespace kor::cli
