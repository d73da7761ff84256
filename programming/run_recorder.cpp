#include "run_recorder.h"

#include "core/context.h"
#include "platform/port_map.h"

#include <QDateTime>

namespace kor {

RunRecorder::RunRecorder(const Context& ctx) : ctx_(ctx) {}

RunRecorder::~RunRecorder() {
    if (recording_) ctx_.op.setListener({});
}

void RunRecorder::begin() {
    record_ = RunRecord();
    record_.startedAt = QDateTime::currentDateTime();
    record_.toolVersion = toolVersion();
    record_.station = stationName();
    const int port = ctx_.portNumber();
    record_.comPort = QString::number(port);
    record_.devicePath = PortMap(ctx_.settings).deviceFor(port);
    elapsed_.start();
    recording_ = true;
    ctx_.op.setListener([this](const QString& text, Icon icon) {
        if (!record_.firstFailure.isEmpty()) return;
        if (icon != Icon::Critical && icon != Icon::Exclamation) return;
        // One line in the log: the message's own line breaks become blanks.
        // What failed and why; the advice after a blank line is for the operator, not the record.
        record_.firstFailure = text.section(QStringLiteral("\r\n\r\n"), 0, 0)
                                   .replace(QLatin1String("\r\n"), QLatin1String(" "))
                                   .simplified();
    });
}

bool RunRecorder::end(QString* error) {
    if (!recording_) return true;
    ctx_.op.setListener({});
    recording_ = false;
    record_.durationSeconds = double(elapsed_.elapsed()) / 1000.0;
    fillFromPublic(record_, ctx_.pub);
    // The window knows the bootloader by its kind, as the connection window identified it.
    record_.bootloader = ctx_.pub.BootType;
    // A step left "RUN" was cut short: it failed.
    for (QString& o : record_.outcomes)
        if (o == QLatin1String("RUN")) o = QStringLiteral("FAIL");
    // The outcomes decide: a warning shown on the way of a unit that passed every step is not its failure,
    // and a unit that did not pass names at least its first step that did not.
    const QString notPassed = record_.firstStepNotPassed();
    if (notPassed.isEmpty())
        record_.firstFailure.clear();
    else if (record_.firstFailure.isEmpty())
        record_.firstFailure = notPassed;
    return RunLog(logPath()).append(record_, error);
}

void RunRecorder::cancel() {
    if (recording_) ctx_.op.setListener({});
    recording_ = false;
}

QString RunRecorder::logPath() const {
    return RunLog::resolvePath(ctx_.settings);
}

RunCounts RunRecorder::todaysCounts() const {
    return RunLog(logPath()).counts(stationName(), QDate::currentDate());
}

} // namespace kor
