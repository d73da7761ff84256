#pragma once
// A RunView that remembers everything the run told it.

#include "programming/run_view.h"
#include "recording_progress.h"

#include <optional>
#include <utility>
#include <vector>

namespace kor::test {

class RecordingView : public RunView {
public:
    OperationProgress& progress(Unit unit) override { return unit == Unit::Hv ? hv : controller; }
    void outcomeChanged(ResultLabel label, Outcome outcome) override { changes.emplace_back(label, outcome); }
    void lockControls() override { ++locks; }
    void applicationRunning(Unit unit, bool startDisabled) override {
        running.emplace_back(unit, startDisabled);
    }
    void runEnded(const RunEnd& e) override {
        ended = e;
        ++ends;
    }

    RecordingProgress controller, hv;
    std::vector<std::pair<ResultLabel, Outcome>> changes;
    std::vector<std::pair<Unit, bool>> running;
    int locks = 0;
    int ends = 0;
    std::optional<RunEnd> ended;
};

} // namespace kor::test
