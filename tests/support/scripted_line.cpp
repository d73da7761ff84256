/*
 * Implements the scripted line behind the Line interface. Each write is recorded with its clock
 * time and at once puts the next queued reply, or else the responder's answer, into the pending
 * input that reads then drain. Open and close only flip a flag and append to events, and a set
 * failOpen makes exactly one open fail. Waits never block on data, because input grows only inside
 * a write or a feed, so a short wait spends its limit through passTime.
 */
#include "scripted_line.h"

#include "platform/clock.h"

#include "test_clock.h"

#include <QThread>

namespace kor::test {

QByteArray ScriptedLine::written() const {
    QByteArray all;
    for (const auto& w : writes)
        all += w;
    return all;
}

// failOpen is reset before the throw, so only the next open fails and a later one proceeds
// normally.
void ScriptedLine::open() {
    if (failOpen) {
        const auto kind = *failOpen;
        failOpen.reset();
        events << QStringLiteral("open failed COM%1").arg(portNumber());
        throw PortError(kind, portNumber(), QStringLiteral("scripted open failure"));
    }
    // A second open without a close throws and logs nothing, so events lists only the opens that
    // succeeded.
    if (open_) throw PortError(PortError::Kind::AlreadyOpen, portNumber(), QStringLiteral("already open"));
    open_ = true;
    events << QStringLiteral("open COM%1 %2").arg(portNumber()).arg(settings());
}

void ScriptedLine::close() {
    // Closing a closed line does nothing and adds no "close" event.
    if (!open_) return;
    open_ = false;
    events << QStringLiteral("close");
}

void ScriptedLine::discardInput() {
    input_.clear();
    events << QStringLiteral("discard");
}

void ScriptedLine::applyLineSettings() {
    events << QStringLiteral("settings %1").arg(settings());
}

// The wait mode is ignored. With 2 bytes pending, count 3 and a limit of 50 ms, the test clock
// moves on 0.05 s and the call returns false.
bool ScriptedLine::waitForBytes(int count, int timeoutMs, WaitMode) {
    if (!open_) throw PortError(PortError::Kind::NotOpen, portNumber(), QStringLiteral("not open"));
    if (input_.size() >= count) return true;
    // Nothing more will arrive until the next write: spend the limit as the real line would.
    if (timeoutMs > 0) passTime(timeoutMs);
    return input_.size() >= count;
}

// Takes at most maxBytes from the front. With 5 bytes pending and maxBytes 3, the first 3 are
// returned and 2 remain.
QByteArray ScriptedLine::readRaw(qint64 maxBytes) {
    const QByteArray out = input_.left(maxBytes);
    input_.remove(0, out.size());
    return out;
}

// The test clock is advanced even for zero or negative ms; a sleep happens only for positive ms.
void ScriptedLine::passTime(double ms) {
    if (TestClock* clock = TestClock::current())
        clock->advance(ms / 1000.0);
    else if (ms > 0)
        QThread::usleep((unsigned long)(ms * 1000.0));
}

// Only the first write equal to `from` is tried: if no `to` follows it, the result is -1 even when
// a later `from` has one.
double ScriptedLine::secondsBetween(const QByteArray& from, const QByteArray& to) const {
    // A test may have cleared `writes`: the times of the writes kept are the last ones.
    const size_t skip = writeTimes.size() - writes.size();
    // Say 5 writes were recorded and the first 3 cleared: writes holds 2, writeTimes 5, skip is 3,
    // so writes[0] pairs with writeTimes[3].
    for (size_t i = 0; i < writes.size(); ++i) {
        if (writes[i] != from) continue;
        for (size_t j = i + 1; j < writes.size(); ++j)
            if (writes[j] == to) return writeTimes[skip + j] - writeTimes[skip + i];
        return -1;
    }
    return -1;
}

void ScriptedLine::writeRaw(const QByteArray& data) {
    writes.push_back(data);
    writeTimes.push_back(Clock::seconds());
    // Queued replies come before the responder. An empty queued reply still uses up its turn and
    // adds no bytes.
    if (!replies_.empty()) {
        input_ += replies_.front();
        replies_.pop_front();
    } else if (responder) {
        input_ += responder(data);
    }
}

} // namespace kor::test
