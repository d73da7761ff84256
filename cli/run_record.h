#pragma once
// The run log's record of one kor-cli program run.

#include <QDateTime>

namespace kor::cli {

class CliSession;

// Appends the record of the program run that `session` has just made (its outcomes as printed, its
// listings, the first failure's message) to the run log. A log that cannot be written is reported on
// standard error and changes nothing else.
void appendRunRecord(CliSession& session, const QDateTime& startedAt, double seconds, int exitCode);

} // namespace kor::cli
