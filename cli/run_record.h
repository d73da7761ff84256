#pragma once
// The run log's record of one kor-cli program run.

#include <QDateTime>

namespace kor::cli {

class CliSession;

// Appends the record that the program run of `session` filled from its outcomes (CliSession::runRecord),
// with the time, station, port, device, adapter, the unit and the line's time. A log that cannot be
// written is reported on standard error and changes nothing else.
void appendRunRecord(CliSession& session, const QDateTime& startedAt, double seconds);

} // namespace kor::cli
