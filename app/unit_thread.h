#pragma once
// One unit's run for a window: the unit engine in a thread of its own, and everything the run shows (the
// operation, progress, the serial number read, a warning, its output lines) and its outcome handed back to
// the window's thread. The Station's rows and the Production window run their pumps through it.

#include "unit/unit_run.h"
#include "unit/unit_session.h"

#include <QStringList>
#include <functional>

class QObject;
class QThread;

namespace kor {

// Called on the window's thread; an empty one is not called.
struct UnitEvents {
    std::function<void(const QString& name)> operation;
    std::function<void(int value, int maximum)> progress;
    std::function<void(const QString& serial)> serialRead;
    std::function<void(const QString& text)> warning;
    std::function<void(const QString& line)> line; // an output line, trimmed, never empty
    std::function<void(const UnitOutcome& outcome)> finished;
};

// The colour a window shows a unit's result in (PASS green, FAIL red, ERROR orange, ABORTED grey).
QString ResultColour(const QString& result);

// Starts `job` in a session of `options` on a thread of its own; `window` receives the events (it must
// outlive the thread: wait for the thread before it goes). The thread, started; the caller deletes it
// after waiting.
QThread* StartUnitThread(QObject* window, const SessionOptions& options, const QStringList& arguments,
                         const UnitJob& job, UnitEvents events);

} // namespace kor
