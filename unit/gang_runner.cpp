/*
 * Runs one unit session per slot, each in its own QThread, and collects an SlotEnd for each slot.
 * Each thread builds its session through makeSession, with an output that marks its lines with the
 * slot number. It then runs the caller's action and fills that slot's entry with the device, the
 * result, the serial number and the elapsed seconds. The result comes from the run record when the
 * session keeps one, and otherwise from the status.
 */
#include "gang_runner.h"

#include "core/run_log.h"
#include "platform/stop_signals.h"
#include "unit_status.h"

#include <QElapsedTimer>
#include <QThread>

namespace kor {

namespace {

// The result of an action that keeps no run-log record, from its status.
QString resultOfStatus(int status) {
    // Only a port failure maps to Error; any other status that is not a pass counts as Fail.
    switch (status) {
    case kUnitPass:
        return runResultWord(RunResult::Pass);
    case kUnitPortFailed:
        return runResultWord(RunResult::Error);
    default:
        return runResultWord(RunResult::Fail);
    }
}

} // namespace

std::vector<SlotEnd> runGangSlots(int count, bool json, const SlotSession& makeSession, const SlotRun& run) {
    // Slots are numbered from 1, and slot k writes only ends[k - 1], so the threads share the
    // vector without touching the same element.
    std::vector<SlotEnd> ends(static_cast<size_t>(count));
    std::vector<std::unique_ptr<QThread>> threads;
    for (int k = 1; k <= count; ++k) {
        // The lambda captures by reference. ends, makeSession and run stay valid because every
        // thread is waited for before this function returns.
        threads.emplace_back(QThread::create([&, k] {
            QElapsedTimer elapsed;
            elapsed.start();
            SlotEnd& end = ends[size_t(k - 1)];
            const std::unique_ptr<UnitSession> session =
                makeSession(k, std::make_shared<SlotOutput>(k, json, SlotOutput::processSink()));
            const int status = run(*session);
            end.path = session->deviceFor(session->context().portNumber());
            if (session->recordsRun()) {
                end.result = session->runRecord().resultWord();
                end.serial = session->runRecord().serialNumber;
            } else {
                // A status equal to the exit status of a stop signal that was received is reported
                // as Aborted rather than by resultOfStatus.
                const int stop = StopSignals::received().load();
                end.result = stop != 0 && status == StopSignals::exitStatus(stop)
                                 ? runResultWord(RunResult::Aborted)
                                 : resultOfStatus(status);
                // Without a run record, the serial is taken from pub only when ProgrammingOption
                // is 1; otherwise it stays empty.
                if (session->pub().ProgrammingOption == 1) end.serial = session->pub().Window323Text;
            }
            end.seconds = elapsed.nsecsElapsed() / 1e9;
        }));
    }
    // All threads are created before any of them starts, and all are waited for, so every element
    // of the vector is filled when it is returned.
    for (auto& t : threads)
        t->start();
    for (auto& t : threads)
        t->wait();
    return ends;
}

} // namespace kor
