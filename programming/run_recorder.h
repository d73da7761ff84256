#pragma once
// The programming window's share of the run log: one record per START that gets past the option check,
// and one per CRC pass. The record starts when the operation starts (time, station, port) and is finished
// and appended when it returns (what the run read and chose, the outcomes, the first failure shown).

#include "core/run_log.h"

#include <QElapsedTimer>
#include <QString>

namespace kor {

struct Context;

class RunRecorder {
public:
    explicit RunRecorder(const Context& ctx);
    ~RunRecorder();
    RunRecorder(const RunRecorder&) = delete;
    RunRecorder& operator=(const RunRecorder&) = delete;

    // A new record; from now on the first critical or exclamation message shown is its first failure.
    void begin();
    bool isRecording() const { return recording_; }
    RunRecord& record() { return record_; }
    // Finishes the record (duration, program-wide state, bootloader) and appends it. False with `error`
    // set when the log could not be written; the run's result stands either way.
    bool end(QString* error);
    // Drops the record (nothing was done that a unit's history needs).
    void cancel();

    QString logPath() const;
    // This station's PASS and FAIL units of today.
    RunCounts todaysCounts() const;

private:
    const Context& ctx_;
    RunRecord record_;
    QElapsedTimer elapsed_;
    bool recording_ = false;
};

} // namespace kor
