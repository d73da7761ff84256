// The reading run of a unit without the window: the device's read list, the connection test, the
// calibration and identification read, the calibration backup and the NORDAX adjustments, with its output
// lines. kor-cli read is this run; an update that keeps the pump's calibration runs it first.

#include "unit_reading.h"
#include "core/keys.h"
#include "core/text_helpers.h"
#include "platform/app_folder.h"
#include "reading/read_list.h"
#include "reading/reading_run.h"
#include "unit_session.h"
#include "unit_status.h"

#include <QFileInfo>

namespace kor {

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

} // namespace

int runReadingRun(UnitSession& session, bool* stalled) {
    QTextStream& err = session.err();
    QTextStream& out = session.out();
    if (!session.options().deviceType) {
        session.tell(session.words().readNeedsDeviceType());
        return kUnitRefused;
    }
    const QString deviceType = *session.options().deviceType;

    StderrReadingView view(err);
    ReadingRun run(session.context(), &view);
    run.setCheckConnectionPauseMs(0);
    // The client's recovery of a pump found in its bootloader (a command line's command), else the
    // windows'.
    run.setCommandLineRecovery([words = session.options().words](const QString& backup) {
        return words->bootloaderRecovery(backup);
    });
    if (!session.options().backupDir.isEmpty()) run.setBackupFolder(session.options().backupDir);
    if (!run.load()) return kUnitRefused;
    const int index = int(run.deviceCaptions().indexOf(deviceType));
    if (index < 0) {
        err << session.words().messagePrefix() << "the device type \"" << PrintableText(deviceType)
            << "\" is not one of the customer's: \""
            << PrintableText(run.deviceCaptions().join(QStringLiteral("\", \""))) << "\"" << Qt::endl;
        return kUnitRefused;
    }

    session.pub().ProgrammingOption = kOptionPreset;
    // A read is what was asked for: the backup question gets Yes, whatever the standing answer.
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
        return kUnitRefused;
    case ReadingRun::End::PortFailed:
        return kUnitPortFailed;
    case ReadingRun::End::Finished:
        return pass && !run.adjustmentsFailed() ? kUnitPass : kUnitFailed;
    default:
        return kUnitFailed;
    }
}

int checkReadingInputs(UnitSession& session, QString* reason) {
    auto refuse = [&](const QString& why) {
        session.tell(why);
        if (reason) *reason = why;
        return kUnitRefused;
    };
    if (!session.options().deviceType) return refuse(session.words().readNeedsDeviceType());
    const QString deviceType = *session.options().deviceType;
    ReadingRun run(session.context());
    if (!run.load()) {
        // The reading run has shown why (config.cfg missing or malformed).
        if (reason) *reason = QStringLiteral("config.cfg refused");
        return kUnitRefused;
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

ProgramReadStep& programReadStep() {
    // A read that is not complete (or whose NORDAX adjustments did not reach the controller) stops the
    // update before anything is erased, with the read's own status.
    static ProgramReadStep step = [](UnitSession& session) {
        bool stalled = false;
        const int status = runReadingRun(session, &stalled);
        return ProgramReadResult{status == kUnitPass, status, stalled};
    };
    return step;
}

} // namespace kor
