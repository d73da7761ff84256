// kor-cli read: the reading window's OK run without the window: the device's read list, the connection
// test, the calibration and identification read, the calibration backup and the NORDAX adjustments.

#include "cli_command.h"
#include "cli_session.h"
#include "core/keys.h"
#include "core/text_helpers.h"
#include "platform/app_folder.h"
#include "reading/read_list.h"
#include "reading/reading_run.h"
#include "unit/unit_reading.h"

#include <QFileInfo>

namespace kor::cli {

namespace {

// Ignores its arguments and returns the reading run's exit status. It passes no `stalled` pointer,
// so whether the controller stopped answering is not asked for.
int runRead(CliSession& session, const QStringList&) {
    return runReadingRun(session);
}

} // namespace

// The action's name, synopsis and help text, with runRead as the handler. The help text describes
// the reading run's output lines and exit codes, and the program step's header describes the same
// run for "program --keep-calibration".
extern const CliCommand kReadCommand = {
    QStringLiteral("read"),
    QStringLiteral("read"),
    QStringLiteral(
        "The reading window's OK run for --device-type TYPE, one of the devices of the customer's section\n"
        "of config.cfg (application folder): loads the read list, checks the connection, reads the\n"
        "calibration and the identification windows, saves the calibration backup (--backup-dir) and,\n"
        "for customer 7477, makes the NORDAX adjustments. The backup question is answered Yes.\n"
        "Prints \"param NAME: VALUE\" per read record, \"window N: TEXT\" per identification window read,\n"
        "\"backup: PATH\" and last \"read: PASS\" or \"read: FAIL\". Exit 0 for a complete read, 1 for an\n"
        "incomplete one, a backup that could not be written, CHECK CONNECTION, a controller waiting in its\n"
        "bootloader (named at once, with the program --calibration-from command that recovers it) or\n"
        "NORDAX adjustments that did not reach the controller, 2 when the port failed, 64 for a missing or\n"
        "unknown device type, a missing or malformed config.cfg or read list, or a read list without a\n"
        "record (nothing to read: refused before any byte)."),
    0,
    0,
    runRead,
};

} // namespace kor::cli
