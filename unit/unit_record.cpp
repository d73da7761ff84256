#include "unit_record.h"

#include "core/run_log.h"
#include "platform/port_map.h"
#include "platform/serial_line.h"
#include "platform/serial_ports.h"
#include "platform/settings_store.h"
#include "programming/run_recorder.h"
#include "unit_session.h"

#include <QFileInfo>

namespace kor {

void appendRunRecord(UnitSession& session, const QDateTime& startedAt, double seconds) {
    const SessionOptions& o = session.options();
    RunRecord& r = session.runRecord();
    r.startedAt = startedAt;
    // A question is answered from the command line: no person's time to leave out.
    r.durationSeconds = seconds;
    r.toolVersion = toolVersion();
    r.station = stationName();
    const int port = session.context().portNumber();
    // A line given as a device alone has no COM number (a COM number given with its device keeps it).
    r.comPort = o.device.isEmpty() || o.port ? QString::number(port) : QString();
    r.devicePath = o.device.isEmpty() ? PortMap(session.settings()).deviceFor(port) : o.device;
    r.adapter = describeAdapter(r.devicePath);
    r.lineSeconds = session.lineUse().seconds();
    r.slot = o.slot > 0 ? QString::number(o.slot) : QString();
    fillUnit(r, session.context());
    if (r.result.isEmpty()) decideResult(r, std::nullopt);
    const QString& question = session.op().firstUnanswered;
    if (o.noQuestions && !o.answerYes && !question.isEmpty() && r.result != runResultWord(RunResult::Fail) &&
        r.result != runResultWord(RunResult::Error)) {
        r.result = runResultWord(RunResult::Fail);
        r.firstFailure = QStringLiteral("question: ") + question;
    }
    const RunLog log(RunLog::resolvePath(session.settings(), o.runLog));
    QString error;
    if (!log.append(r, &error))
        session.tell(QStringLiteral("run log ") + log.path() + QStringLiteral(": ") + error);
}

} // namespace kor
