#pragma once
// Several units at once, one per line: each slot a session of its own (its own line, files, trace and
// output lines prefixed with its slot) in a thread of its own.

#include "unit_session.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace kor {

// How one slot ended.
struct SlotEnd {
    QString path;   // the device of its line
    QString result; // as the run log's result
    QString serial; // the serial number read, or empty
    double seconds = 0;
};

// The session of slot `k`, its output lines going to `output`.
using SlotSession = std::function<std::unique_ptr<UnitSession>(int k, std::shared_ptr<SessionOutput> output)>;
// What a slot runs in its session; its status (unit_status.h, or a stop's).
using SlotRun = std::function<int(UnitSession& session)>;

// Runs `run` on slots 1..count at once, each in the session `makeSession` gives it with an output whose
// lines are prefixed "slot K: " (JSON lines get "slot":K when `json`), and waits for all. A slot's result
// is its record's, else (an action without a record) the one its status gives.
std::vector<SlotEnd> runGangSlots(int count, bool json, const SlotSession& makeSession, const SlotRun& run);

} // namespace kor
