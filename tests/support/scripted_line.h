#pragma once
// An in-memory serial line for byte-exact tests: records every write and answers from a script.
// A wait for bytes that never come spends its whole limit: on the test clock when one is installed
// (tests/support/test_clock.h), else in real time (a sleep, no spinning).

#include "platform/serial_line.h"

#include <QByteArray>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace kor::test {

class ScriptedLine : public Line {
    Q_OBJECT
public:
    using Line::Line;

    // Each write takes the next queued reply (an empty one is silence) and makes it arrive.
    void queueReply(const QByteArray& reply) { replies_.push_back(reply); }
    // Alternatively computes the reply to each write; used when the queue is empty.
    std::function<QByteArray(const QByteArray& written)> responder;
    // Makes bytes arrive now, as if the far side had sent them unasked.
    void feed(const QByteArray& bytes) { input_ += bytes; }

    // The next open() throws this.
    std::optional<PortError::Kind> failOpen;

    std::vector<QByteArray> writes; // one entry per write call
    std::vector<double> writeTimes; // Clock::seconds() of each write
    QByteArray written() const;     // all writes joined
    // "open COM1 9600,N,8,1", "settings 38400,N,8,1", "close", "discard" ... in order.
    QStringList events;

    void open() override;
    void close() override;
    bool isOpen() const override { return open_; }
    void discardInput() override;
    int bytesWaiting() override { return int(input_.size()); }
    bool waitForBytes(int count, int timeoutMs, WaitMode mode) override;

    QByteArray pendingInput() const { return input_; }

    // Seconds between the first write equal to `from` and the first later write equal to `to`; -1 when
    // either is missing.
    double secondsBetween(const QByteArray& from, const QByteArray& to) const;

protected:
    // Lets `ms` pass: the test clock moves on, or the thread sleeps.
    static void passTime(double ms);

    QByteArray readRaw(qint64 maxBytes) override;
    void writeRaw(const QByteArray& data) override;
    void applyLineSettings() override;

private:
    bool open_ = false;
    QByteArray input_;
    std::deque<QByteArray> replies_;
};

} // namespace kor::test
