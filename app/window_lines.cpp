/*
 * Makes port lines through the map, giving each one the trace when set and the sequence hold while
 * a hold lives.
 */
#include "window_lines.h"

#include "platform/device_run_lock.h"
#include "platform/serial_port_line.h"
#include "platform/trace_log.h"

namespace kor {

WindowLines::WindowLines(const PortMap& map, std::shared_ptr<TraceLog> trace)
    : map_(map), trace_(std::move(trace)) {}

std::unique_ptr<Line> WindowLines::make() const {
    auto line = std::make_unique<SerialPortLine>(map_);
    if (trace_) line->setTrace(trace_);
    if (auto hold = sequence_.lock()) line->setRunHold(std::move(hold));
    return line;
}

std::shared_ptr<void> WindowLines::holdSequence() {
    // Held weakly: the hold ends with its last owner, and a later call makes a new one.
    auto hold = sequence_.lock();
    if (!hold) {
        hold = std::make_shared<RunHold>();
        sequence_ = hold;
    }
    return hold;
}

} // namespace kor
