#pragma once
// What report and history share: finding the run logs the command line names, and the report's lines (as
// text, or one JSON object per table row under --json).

#include "core/run_report.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace kor::cli {

class CliSession;

// The run logs of `paths` (files, or folders searched for run logs), or this station's log when there are
// none. kExitOk with `logs` set; else the exit status, the reason printed ("kor-cli: ACTION: ...").
int findRunLogs(CliSession& session, const QString& action, const QStringList& paths, QStringList* logs);

// One table row: {"table":TABLE,...} on standard output.
void printRow(CliSession& session, const QString& table, QJsonObject row);

void printReport(CliSession& session, const RunReport& report);

// "76.9%", or "-" for no units; seconds with milliseconds.
QString percentText(double percent);
QString secondsText(double seconds);

} // namespace kor::cli
