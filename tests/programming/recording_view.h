/*
 * Stands in for the run's view in tests: every callback stores its arguments or bumps a counter
 * instead of drawing. A test can then check, after the run, what the view was told, how often and
 * in which order. Progress for the two units is kept in two separate RecordingProgress members.
 */
#pragma once
// A RunView that remembers everything the run told it.

#include "programming/run_view.h"
#include "recording_progress.h"

#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace kor::test {

class RecordingView : public RunView {
public:
    // Unit::Hv goes to hv and any other unit shares controller, so the two kinds of progress are
    // recorded apart.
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
    void parameterListingChanged(const QString& path, const QString& vref, const QString& ve) override {
        listings.push_back({path, vref, ve});
    }
    void hideWindow() override { ++hides; }
    void monitorReady(const QString& crc) override { monitorCrc.push_back(crc); }
    void hvLinkChanged(HvLink link) override { hvLinks.push_back(link); }
    void hvPortOpened(const QString& settings) override { hvPorts << settings; }
    void hvAnimationStarted() override { ++hvAnimations; }

    RecordingProgress controller, hv;
    std::vector<std::pair<ResultLabel, Outcome>> changes;
    std::vector<std::pair<Unit, bool>> running;
    int locks = 0;
    int ends = 0;
    // Empty until runEnded is first called; it keeps only the latest RunEnd, while ends counts
    // every call.
    std::optional<RunEnd> ended;
    struct Listing {
        QString path, vref, ve;
    };
    std::vector<Listing> listings;
    int hides = 0;
    QStringList monitorCrc;
    std::vector<HvLink> hvLinks;
    QStringList hvPorts;
    int hvAnimations = 0;
};

} // namespace kor::test
