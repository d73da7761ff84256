#pragma once
// The run log's record of one unit's run.

#include <QDateTime>

namespace kor {

class UnitSession;

// Appends the record that the program run of `session` filled from its outcomes (UnitSession::runRecord),
// with the time, station, port, device, adapter, the unit and the line's time. A log that cannot be
// written is reported on standard error and changes nothing else.
void appendRunRecord(UnitSession& session, const QDateTime& startedAt, double seconds);

} // namespace kor
