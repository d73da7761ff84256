#include "gang_run.h"

#include "cli_command.h"
#include "cli_main.h"
#include "cli_options.h"
#include "cli_session.h"
#include "core/run_log.h"
#include "core/text_helpers.h"
#include "program_job.h"
#include "unit/gang_runner.h"
#include "unit/json_output.h"
#include "unit/unit_reading.h"
#include "unit/unit_record.h"
#include "unit/unit_run.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>
#include <QThread>
#include <memory>
#include <optional>
#include <vector>

namespace kor::cli {

namespace {

// PATH and SERIAL of a slot-result line: one field each, so that the line keeps five. One holding a blank,
// a quote or a comma is quoted as the run log's CSV quotes it ("" for a quote); an empty one stays empty.
QString resultField(const QString& text) {
    const QString printable = PrintableText(text);
    if (!printable.contains(QLatin1Char(' ')) && !printable.contains(QLatin1Char('"')) &&
        !printable.contains(QLatin1Char(',')))
        return printable;
    QString quoted = printable;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A device named by two slots would be two runs on one line: COM numbers through their bindings, every
// path with its links resolved, so that two names of one adapter are one line.
QString repeatedLine(const CliOptions& options, const QStringList& arguments) {
    CliOptions probe = options.forSlot(1);
    probe.noTrace = true;
    probe.device.clear();
    CliSession session(probe, arguments);
    QStringList seen;
    for (int k = 1; k <= options.slotCount(); ++k) {
        const CliOptions::SlotTarget& t = options.targets.at(k - 1);
        const QString device = t.port ? session.deviceFor(*t.port) : t.device;
        const QString canonical = QFileInfo(device).canonicalFilePath();
        const QString name = canonical.isEmpty() ? device : canonical;
        const int earlier = int(seen.indexOf(name));
        if (earlier >= 0) {
            const QString given = t.port ? QStringLiteral("COM%1").arg(*t.port) : PrintableText(t.device);
            return QStringLiteral("slot %1 repeats the line of slot %2 (%3 is %4): each slot needs a line of "
                                  "its own")
                .arg(k)
                .arg(earlier + 1)
                .arg(given, PrintableText(name));
        }
        seen << name;
    }
    return QString();
}

// A program run refused before it began: its record, and the listings it had taken by then (the record
// names them, as a single run's does).
struct Refusal {
    RunRecord record;
    QString program, parameter, hv;
};

// The inputs every slot would check, checked once: -1 when good. A program run refused here leaves each
// slot's unit its record of the refusal (`refusal`).
int checkInputs(const CliOptions& options, const QStringList& arguments, const CliCommand& command,
                std::optional<Refusal>* refusal) {
    // Each line restores its own backup: every slot's is checked (and its restore confirmed) before any
    // slot starts, so that one without a backup sends nothing to any pump.
    const bool perSlot =
        command.name == QLatin1String("program") && options.calibrationFrom == kBackupOfLastFailedUpdate;
    for (int k = 1; k <= (perSlot ? options.slotCount() : 1); ++k) {
        CliOptions slot = options.forSlot(k);
        slot.noTrace = true; // nothing goes on a line here: no trace file (not even KOR_TRACE's) is made
        slot.slot = 0;
        CliSession session(slot, arguments);
        if (command.name == QLatin1String("program")) {
            UnitJob job;
            QString wrong;
            if (!programJob(slot, options.args, job, &wrong)) {
                session.err() << "kor-cli: program: " << wrong << " (kor-cli --help)" << Qt::endl;
                return kExitUsage;
            }
            const int status = checkUnitInputs(session, job);
            if (status >= 0 && session.recordsRun()) {
                const Public& pub = session.context().pub;
                *refusal = Refusal{session.runRecord(), pub.ProgramFilePath, pub.ParameterFilePath,
                                   pub.ProgramHVFilePath};
            }
            if (status >= 0) return status;
        } else if (command.name == QLatin1String("read")) {
            if (const int status = checkReadingInputs(session); status >= 0) return status;
        }
    }
    return -1;
}

// The actions a gang run takes.
bool takesGang(const QString& action) {
    static const QStringList actions = {QStringLiteral("check"), QStringLiteral("read"),
                                        QStringLiteral("program"), QStringLiteral("start")};
    return actions.contains(action);
}

} // namespace

int runGang(const CliOptions& options, const QStringList& arguments, const CliCommand& command) {
    QTextStream err(stderr);
    auto usage = [&](const QString& what) {
        err << "kor-cli: " << what << " (kor-cli --help)" << Qt::endl;
        return kExitUsage;
    };
    if (!takesGang(command.name))
        return usage(QStringLiteral("%1 takes one line: several --port / --device go with check, read, "
                                    "program and start")
                         .arg(command.name));
    if (!options.calibrationFrom.isEmpty() && options.calibrationFrom != kBackupOfLastFailedUpdate)
        return usage(QStringLiteral("--calibration-from BACKUP holds one pump's values: it takes one line "
                                    "(--calibration-from last takes each line's own)"));
    if (!options.saveListing.isEmpty())
        return usage(QStringLiteral("--save-listing names one file: it takes one line"));
    if (const QString repeated = repeatedLine(options, arguments); !repeated.isEmpty())
        return usage(repeated);
    std::optional<Refusal> refusal;
    if (const int status = checkInputs(options, arguments, command, &refusal); status >= 0) {
        // Every unit on the bench reached the tool: each slot's record says why nothing was sent.
        if (refusal) {
            const QDateTime now = QDateTime::currentDateTime();
            for (int k = 1; k <= options.slotCount(); ++k) {
                CliOptions slot = options.forSlot(k);
                slot.noTrace = true;
                CliSession session(slot, arguments);
                session.runRecord() = refusal->record;
                Public& pub = session.context().pub;
                pub.ProgramFilePath = refusal->program;
                pub.ParameterFilePath = refusal->parameter;
                pub.ProgramHVFilePath = refusal->hv;
                appendRunRecord(session, now, 0);
            }
        }
        return status;
    }

    const int count = options.slotCount();
    const std::vector<SlotEnd> ends = runGangSlots(
        count, options.json,
        [&options, &arguments](int k, std::shared_ptr<SessionOutput> output) -> std::unique_ptr<UnitSession> {
            return std::make_unique<CliSession>(options.forSlot(k), arguments, std::move(output));
        },
        [&options, &command](UnitSession& session) {
            return runStoppable(static_cast<CliSession&>(session), command, options.args);
        });

    int pass = 0, fail = 0, error = 0, aborted = 0;
    QTextStream out(stdout);
    for (int k = 1; k <= count; ++k) {
        const SlotEnd& end = ends[size_t(k - 1)];
        const QString line = QStringLiteral("%1 %2 %3 %4 %5")
                                 .arg(k)
                                 .arg(resultField(end.path), end.result, resultField(end.serial))
                                 .arg(end.seconds, 0, 'f', 3);
        if (options.json) {
            QByteArray object = jsonLineFor(QStringLiteral("slot-result: ") + line);
            object.insert(1, "\"slot\":" + QByteArray::number(k) + ",");
            out << QString::fromUtf8(object);
        } else {
            out << "slot-result: " << line << "\n";
        }
        if (end.result == runResultWord(RunResult::Pass))
            ++pass;
        else if (end.result == runResultWord(RunResult::Error))
            ++error;
        else if (end.result == runResultWord(RunResult::Aborted))
            ++aborted;
        else
            ++fail;
    }
    // Slots that read one serial number hold one pump's backup, or pumps whose identity was copied: the
    // summary names them, one line per serial number read by several slots.
    QMap<QString, QStringList> slotsBySerial;
    for (int k = 1; k <= count; ++k)
        if (!ends[size_t(k - 1)].serial.isEmpty())
            slotsBySerial[ends[size_t(k - 1)].serial] << QString::number(k);
    for (auto it = slotsBySerial.cbegin(); it != slotsBySerial.cend(); ++it) {
        if (it.value().size() < 2) continue;
        const QString same = QStringLiteral("same-serial: %1 %2")
                                 .arg(PrintableText(it.key()), it.value().join(QLatin1Char(',')));
        if (options.json)
            out << QString::fromUtf8(jsonLineFor(same));
        else
            out << same << "\n";
    }
    const QString gang = QStringLiteral("gang: %1 PASS, %2 FAIL, %3 ERROR, %4 ABORTED")
                             .arg(pass)
                             .arg(fail)
                             .arg(error)
                             .arg(aborted);
    if (options.json)
        out << QString::fromUtf8(jsonLineFor(gang));
    else
        out << gang << "\n";
    out.flush();
    if (fail > 0 || aborted > 0) return kExitFailed;
    if (error > 0) return kExitPort;
    return kExitOk;
}

} // namespace kor::cli
