#pragma once
// How a unit's run (or its reading run) ended, as a number: kor-cli exits with it. A run stopped by a
// signal ends with that signal's status (StopSignals::exitStatus) instead.

namespace kor {

constexpr int kUnitPass = 0;       // every operation asked for passed
constexpr int kUnitFailed = 1;     // the controller said no, or did not answer
constexpr int kUnitPortFailed = 2; // the port could not be opened or failed
constexpr int kUnitRefused = 64;   // the job or its inputs were refused before any byte

} // namespace kor
