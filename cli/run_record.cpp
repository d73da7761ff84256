/*
 * Builds one run-log record for a finished program run from what the session shows and printed,
 * and appends it to the run log. The record gets the start time, the duration, the tool and
 * station, the port and device, the Public fields and the bootloader name, and each operation's
 * printed outcome. A nonzero exit also gets a one-line first failure. A log that cannot be
 * appended to is only reported on standard error.
 */
#include "run_record.h"

#include "cli_session.h"
#include "core/run_log.h"
#include "platform/port_map.h"
#include "platform/settings_store.h"

#include <utility>

namespace kor::cli {

namespace {

// The operation lines of `program`, by column of the log.
const std::pair<RunColumn, const char*> kPrintedOutcomes[] = {
    {RunColumn::FlashErase, "flash-erase"},
    {RunColumn::FlashProgram, "flash-program"},
    {RunColumn::EepromErase, "eeprom-erase"},
    {RunColumn::EepromProgram, "eeprom-program"},
    {RunColumn::EepromVerify, "eeprom-verify"},
    {RunColumn::Run, "run"},
    {RunColumn::HvFlashErase, "hv-flash-erase"},
    {RunColumn::HvFlashProgram, "hv-flash-program"},
    {RunColumn::HvRun, "hv-run"},
};

} // namespace

void appendRunRecord(CliSession& session, const QDateTime& startedAt, double seconds, int exitCode) {
    const Public& pub = session.pub();
    const CliOptions& o = session.options();
    RunRecord r;
    r.startedAt = startedAt;
    r.durationSeconds = seconds;
    r.toolVersion = toolVersion();
    r.station = stationName();
    const int port = session.context().portNumber();
    r.comPort = QString::number(port);
    // An explicit --device wins; otherwise the settings' port map gives the device of the
    // session's port number.
    r.devicePath = o.device.isEmpty() ? PortMap(session.settings()).deviceFor(port) : o.device;
    fillFromPublic(r, pub);
    r.bootloader = session.bootloaderName();
    for (const auto& [column, key] : kPrintedOutcomes) {
        const QString printed = session.printed(QString::fromLatin1(key));
        // "RUN" would mean the run stopped in the middle of the step: that step failed.
        r.outcome(column) = printed == QLatin1String("RUN") ? QStringLiteral("FAIL") : printed;
    }
    if (exitCode != 0) {
        // Messages are scanned in the order shown, and the first critical or exclamation one wins.
        // Its first paragraph is kept, with line breaks turned into spaces: "A\r\nB\r\n\r\nC"
        // gives "A B".
        for (const auto& shown : session.op().shown) {
            if (shown.icon != Icon::Critical && shown.icon != Icon::Exclamation) continue;
            r.firstFailure = shown.text.section(QStringLiteral("\r\n\r\n"), 0, 0)
                                 .replace(QLatin1String("\r\n"), QLatin1String(" "));
            break;
        }
        // With no such message, a failed connection check is named; otherwise only the exit status
        // is kept, as in "exit 2".
        if (r.firstFailure.isEmpty()) {
            const QString check = session.printed(QStringLiteral("check"));
            r.firstFailure = check == QLatin1String("FAIL") ? QStringLiteral("connection check: FAIL")
                                                            : QStringLiteral("exit %1").arg(exitCode);
        }
    }
    // The path comes from the settings together with the run-log option.
    const RunLog log(RunLog::resolvePath(session.settings(), o.runLog));
    QString error;
    if (!log.append(r, &error))
        session.err() << "kor-cli: run log " << log.path() << ": " << error << Qt::endl;
}

} // namespace kor::cli
