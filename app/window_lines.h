#pragma once
// The serial lines of the windows: a real port through the port map, with the trace, and the run hold of
// the programming sequence that runs. The windows of one sequence (reading, connection check,
// programming) each own their line and close it before the next one opens; their lines share the
// sequence's hold, so the device is held from the sequence's first open to its end and the windows never
// refuse each other. A line made outside a sequence (the port configuration's test) holds nothing; its
// open is still refused while another run holds the device.

#include <memory>

namespace kor {

class Line;
class PortMap;
class RunHold;
class TraceLog;

class WindowLines {
public:
    WindowLines(const PortMap& map, std::shared_ptr<TraceLog> trace);

    // Context::lineFactory.
    std::unique_ptr<Line> make() const;
    // ProgrammingSequence::Steps::holdDevice: while the returned object lives (or a line made meanwhile),
    // every line made shares one hold.
    std::shared_ptr<void> holdSequence();

private:
    const PortMap& map_;
    std::shared_ptr<TraceLog> trace_;
    std::weak_ptr<RunHold> sequence_;
};

} // namespace kor
