#pragma once
// Where a session's standard output and standard error go: the process's own for a single run, or the
// lines of one slot of a gang run, prefixed with the slot and written whole, so that the slots running at
// once never cut into each other's lines.

#include <QByteArray>
#include <QIODevice>
#include <functional>
#include <memory>

namespace kor {

class SessionOutput {
public:
    virtual ~SessionOutput() = default;
    virtual void out(const QByteArray& bytes) = 0;
    virtual void err(const QByteArray& bytes) = 0;
    // Whether progress may redraw a bar in place (a terminal of the process's own).
    virtual bool errIsTerminal() const = 0;
};

// Standard output and standard error of the process, each write flushed.
std::shared_ptr<SessionOutput> processOutput();

// Whole lines only: what is written is cut at its line ends (a CR before one dropped) and each line, without
// its end, handed to `sink` (true: standard output); what is left without a line end when the output ends
// is handed over as a line. The writes of one output come from one thread.
class LineOutput : public SessionOutput {
public:
    using Sink = std::function<void(bool toOut, const QByteArray& line)>;
    explicit LineOutput(Sink sink);
    ~LineOutput() override;
    void out(const QByteArray& bytes) override;
    void err(const QByteArray& bytes) override;
    bool errIsTerminal() const override { return false; }

private:
    void take(bool toOut, QByteArray& pending, const QByteArray& bytes);
    Sink sink_;
    QByteArray pendingOut_, pendingErr_;
};

// One slot of a gang run: "slot K: LINE" (as JSON a standard output line is an object and gets
// "slot":K as its first field instead), each line with its end handed to `sink` under one lock shared by
// every slot.
class SlotOutput : public LineOutput {
public:
    SlotOutput(int slot, bool json, Sink sink);

    // The process's standard output and standard error as a sink.
    static Sink processSink();
};

// A write-only device over one of a session output's streams (for a QTextStream).
class OutputDevice : public QIODevice {
public:
    explicit OutputDevice(std::function<void(const QByteArray&)> write);

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    std::function<void(const QByteArray&)> write_;
};

} // namespace kor
