// kor-cli read: the reading window's OK run without the window: the device's read list, the connection
// test, the calibration and identification read, the calibration backup and the NORDAX adjustments.

#include "cli_command.h"
#include "cli_session.h"
#include "core/keys.h"
#include "core/text_helpers.h"
#include "platform/app_folder.h"
#include "program_read_step.h"
#include "reading/read_list.h"
#include "reading/reading_run.h"

#include <QFileInfo>

namespace kor::cli {

namespace {

class StderrReadingView : public ReadingView {
public:
    explicit StderrReadingView(QTextStream& err) : err_(err) {}
    void stage(const QString& what) override { err_ << "reading: " << what << Qt::endl; }
    void connectionCountdown(int value, int maximum) override {
        if (value < maximum) err_ << "read: connection attempts left " << value << Qt::endl;
    }
    void comPortCaption(const QString& caption) override { err_ << "reading: " << caption << Qt::endl; }

private:
    QTextStream& err_;
};

// The programming button presets this before the Customers dialog: a read that is not complete leaves it.
constexpr quint8 kOptionPreset = 2;

int runRead(CliSession& session, const QStringList&) {
    return runReadingRun(session);
}

} // namespace

int runReadingRun(CliSession& session, bool* stalled) {
    QTextStream& err = session.err();
    QTextStream& out = session.out();
    if (!session.options().deviceType) {
        err << "kor-cli: read needs --device-type TYPE" << Qt::endl;
        return kExitUsage;
    }
    const QString deviceType = *session.options().deviceType;

    StderrReadingView view(err);
    ReadingRun run(session.context(), &view);
    run.setCheckConnectionPauseMs(0);
    // A Station row's run is followed in a window: the windows' recovery; a command line gets its own.
    run.setAudience(session.observer() ? ReadingRun::Audience::Window : ReadingRun::Audience::CommandLine);
    if (!session.options().backupDir.isEmpty()) run.setBackupFolder(session.options().backupDir);
    if (!run.load()) return kExitUsage;
    const int index = int(run.deviceCaptions().indexOf(deviceType));
    if (index < 0) {
        err << "kor-cli: the device type \"" << PrintableText(deviceType)
            << "\" is not one of the customer's: \""
            << PrintableText(run.deviceCaptions().join(QStringLiteral("\", \""))) << "\"" << Qt::endl;
        return kExitUsage;
    }

    session.pub().ProgrammingOption = kOptionPreset;
    // A read is what was asked for: the backup question gets Yes, whatever --yes / --no say.
    session.op().queueAnswer(Answer::Yes);
    const ReadingRun::End end = run.run(index);

    const CalibrationRead& read = run.lastRead();
    for (const auto& p : read.params)
        out << "param " << PrintableText(p.name) << ": " << PrintableText(p.value) << "\n";
    for (const auto& w : read.windows) {
        out << "window " << w.window << ":";
        if (!w.text.isEmpty()) out << " " << PrintableText(w.text);
        out << "\n";
    }
    if (!run.backupPath().isEmpty()) out << "backup: " << run.backupPath() << "\n";
    // A NORDAX adjustment that found no controller ends the run after a read that may be complete.
    const bool readDone =
        end == ReadingRun::End::Finished || (end == ReadingRun::End::NoConnection && run.readAttempted());
    const bool pass = readDone && session.pub().ProgrammingOption == 1;
    out << "read: " << (pass ? "PASS" : "FAIL") << Qt::endl;
    if (stalled) *stalled = !pass && read.stalled;

    switch (end) {
    case ReadingRun::End::Refused:
    case ReadingRun::End::ReadListMissing:
        return kExitUsage;
    case ReadingRun::End::PortFailed:
        return kExitPort;
    case ReadingRun::End::Finished:
        return pass && !run.adjustmentsFailed() ? kExitOk : kExitFailed;
    default:
        return kExitFailed;
    }
}

int checkReadingInputs(CliSession& session, QString* reason) {
    QTextStream& err = session.err();
    auto refuse = [&](const QString& why) {
        err << "kor-cli: " << why << Qt::endl;
        if (reason) *reason = why;
        return kExitUsage;
    };
    if (!session.options().deviceType) return refuse(QStringLiteral("read needs --device-type TYPE"));
    const QString deviceType = *session.options().deviceType;
    ReadingRun run(session.context());
    if (!run.load()) {
        // The reading run has shown why (config.cfg missing or malformed).
        if (reason) *reason = QStringLiteral("config.cfg refused");
        return kExitUsage;
    }
    const int index = int(run.deviceCaptions().indexOf(deviceType));
    ConfigProblem problem;
    const auto device = index < 0 ? std::nullopt : run.config()->device(index, &problem);
    if (!device)
        return refuse(QStringLiteral("the device type \"%1\" is not one of the customer's: \"%2\"")
                          .arg(PrintableText(deviceType),
                               PrintableText(run.deviceCaptions().join(QStringLiteral("\", \"")))));
    const QString path = findAppFile(session.context().appFolder, device->readListFile);
    QStringList windows, params;
    if (!QFileInfo(path).isFile()) return refuse(QStringLiteral("the read list %1 is not found").arg(path));
    if (!LoadReadList(path, windows, params, &problem)) return refuse(problem.text());
    if (windows.isEmpty()) return refuse(EmptyReadListText(device->deviceType, path));
    if (const QString wrong = Keys::problem(session.settings()); !wrong.isEmpty()) return refuse(wrong);
    return -1;
}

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
