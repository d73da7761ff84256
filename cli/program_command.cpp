// kor-cli program: the update of one unit (the unit engine's run of the job its options make) on the line of
// --port / --device, or on every line of a gang run.

#include "cli_command.h"
#include "cli_session.h"
#include "program_job.h"
#include "unit/unit_run.h"

namespace kor::cli {

// Declared before runProgram so that its usage error can quote the synopsis of the definition
// below.
extern const CliCommand kProgramCommand;

namespace {

// Builds the UnitJob from kor-cli's options and the action's arguments through programJob, then
// hands it to runUnit and returns the run's status. Both command-line refusals return kExitUsage
// before any line is opened, so nothing reaches the controller.
int runProgram(CliSession& session, const QStringList& args) {
    // Without a recipe the job is in the arguments.
    if (args.isEmpty() && !session.cliOptions().recipe) {
        // Empty arguments are only a usage error without a recipe. With a recipe loaded, or the
        // station's taken by takeRecipe, the job comes from the recipe and the arguments must be
        // empty.
        session.err() << "kor-cli: usage: kor-cli [options] " << kProgramCommand.synopsis << Qt::endl;
        return kExitUsage;
    }
    UnitJob job;
    QString wrong;
    // programJob's `wrong` names the offending argument, for example "unexpected --foo", or the
    // option that cannot go beside a recipe.
    if (!programJob(session.cliOptions(), args, job, &wrong)) {
        session.err() << "kor-cli: program: " << wrong << " (kor-cli --help)" << Qt::endl;
        return kExitUsage;
    }
    // Only the status of runUnit's result is used. The lines per operation and the progress come
    // from the run itself.
    return runUnit(session, job).status;
}

} // namespace

// The action's name, the synopsis that runProgram's usage error also prints, and the help text,
// with runProgram as the handler.
extern const CliCommand kProgramCommand = {
    QStringLiteral("program"),
    QStringLiteral(
        "program [--flash FILE] [--eeprom FILE [--vref V] [--ve V] [--verify] [--keep-calibration] "
        "[--calibration-from BACKUP] [--save-listing PATH]] [--hv-flash FILE] [--hv-run] [--run]"),
    QStringLiteral(
        "The connection check, then the programming run of the programming window: with --flash erases\n"
        "the controller's flash (\"w\") and programs it from the listing FILE (.s19 or .s, one record per\n"
        "exchange); with --eeprom erases the EEPROM (\"x\") and programs the image of the parameter\n"
        "listing FILE (.txt) with VREF and VE from the listing or --vref / --ve (VE is kept for\n"
        "--device-type 7QRM); with --run starts the application (\"z\"). A bootloader without the\n"
        "EEPROM commands puts the application into monitor mode instead (crc: 000A, the listing's\n"
        "parameter CRC, and monitor: ready) and goes on as the window's CRC button does: asks the\n"
        "controller for the parameter CRC (crc-check: PASS or FAIL; a mismatch writes only after --yes),\n"
        "writes every parameter with \"E\", reads every one back with \"R\" (one line\n"
        "mismatch: NAME file=TEXT controller=TEXT each) and prints eeprom-verify: PASS, FAIL or\n"
        "SKIPPED; --verify is accepted and changes nothing (the parameters are never written without\n"
        "their read-back). --hv-flash FILE and --hv-run (with --device-type \"Splitter Box\", and the\n"
        "application start) program and start the HV module behind the splitter box.\n"
        "After a failed erase or program step nothing more is erased or programmed (the later steps\n"
        "are SKIPPED) and the controller waits in its bootloader; a refusal after the check starts its\n"
        "application again.\n"
        "Prints one line per operation (check, flash-erase, flash-program, eeprom-erase,\n"
        "eeprom-program, run, hv-flash-erase, hv-flash-program, hv-run: PASS, FAIL or SKIPPED);\n"
        "progress on standard error. Questions take the answer of --yes / --no (default No).\n"
        "--keep-calibration (with --eeprom) is the update that keeps the pump's calibration and identity:\n"
        "the reading run (as kor-cli read), the check, then the read values merged into the listing and\n"
        "saved to --save-listing PATH or update.txt in the application folder (import: PASS,\n"
        "listing: PATH), which is what the EEPROM is programmed from. --calibration-from BACKUP takes\n"
        "the values from a backup the reading run saved instead of reading them; --device-type and\n"
        "--customer default to the backup's. --calibration-from last takes, on each line (one or a\n"
        "gang), the backup of that line's last failed update; a line without one refuses the whole\n"
        "command (exit 64, nothing sent). The pump is not read, so every restore asks first, naming the\n"
        "backup's serial number and the one read last on the line: --yes restores, --no or no answer\n"
        "exits 64. A failed read or import erases nothing and exits 1.\n"
        "Listings, VREF and VE are checked before the controller is touched: a program listing that is\n"
        "not S-records throughout, or a parameter listing whose image passes FFFF, ends with\n"
        "kor-cli: program: FILE, line N: REASON (exit 64). A FAIL is followed by its reason: ... on\n"
        "standard error.\n"
        "Exit 0 when every operation asked for passed, 1 when one failed, 2 when the port failed."),
    0,
    12,
    runProgram,
};

} // namespace kor::cli
