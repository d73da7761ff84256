/*
 * Sends a session's output either to the process's own streams, flushing each write at once, or
 * through LineOutput, which cuts it into whole lines and hands each line to a sink. LineOutput
 * keeps one pending buffer per stream and hands on each line as its LF arrives. Its destructor
 * hands over whatever is left. SlotOutput prefixes each line with its slot and takes one lock
 * before calling the sink, so slots that write at once never interleave inside a line.
 */
#include "session_output.h"

#include "platform/terminal.h"

#include <QMutex>
#include <cstdio>

namespace kor {

namespace {

class ProcessOutput : public SessionOutput {
public:
    void out(const QByteArray& bytes) override { write(stdout, bytes); }
    void err(const QByteArray& bytes) override { write(stderr, bytes); }
    bool errIsTerminal() const override { return isTerminal(stderr); }

private:
    static void write(FILE* f, const QByteArray& bytes) {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f);
        std::fflush(f);
    }
};

// Every slot's lines reach the process's streams one at a time.
QMutex& sinkLock() {
    static QMutex lock;
    return lock;
}

} // namespace

std::shared_ptr<SessionOutput> processOutput() {
    return std::make_shared<ProcessOutput>();
}

LineOutput::LineOutput(Sink sink) : sink_(std::move(sink)) {}

LineOutput::~LineOutput() {
    // Appending "\n" makes take() hand over a last line that had no end, while an empty buffer
    // yields no empty line.
    if (!pendingOut_.isEmpty()) take(true, pendingOut_, "\n");
    if (!pendingErr_.isEmpty()) take(false, pendingErr_, "\n");
}

void LineOutput::out(const QByteArray& bytes) {
    take(true, pendingOut_, bytes);
}

void LineOutput::err(const QByteArray& bytes) {
    take(false, pendingErr_, bytes);
}

// For example, pending "ab" plus "c\r\nd" gives the line "abc" and leaves "d" pending until a
// later LF.
void LineOutput::take(bool toOut, QByteArray& pending, const QByteArray& bytes) {
    pending.append(bytes);
    qsizetype end;
    while ((end = pending.indexOf('\n')) >= 0) {
        QByteArray line = pending.left(end);
        pending.remove(0, end + 1);
        if (line.endsWith('\r')) line.chop(1);
        sink_(toOut, line);
    }
}

SlotOutput::SlotOutput(int slot, bool json, Sink sink)
    : LineOutput([slot, json, sink = std::move(sink)](bool toOut, const QByteArray& line) {
          QByteArray whole;
          // "{"a":1}" becomes "{"slot":2,"a":1}", and "{}" gets no comma and becomes "{"slot":2}".
          if (toOut && json && line.startsWith('{'))
              whole = "{\"slot\":" + QByteArray::number(slot) + (line.size() > 2 ? "," : "") + line.mid(1);
          else
              whole = "slot " + QByteArray::number(slot) + ": " + line;
          whole += '\n';
          // The lock is a function-local static shared by every SlotOutput, so each whole line
          // reaches the sink before another slot's.
          const QMutexLocker locker(&sinkLock());
          sink(toOut, whole);
      }) {}

SlotOutput::Sink SlotOutput::processSink() {
    return [](bool toOut, const QByteArray& line) {
        FILE* f = toOut ? stdout : stderr;
        std::fwrite(line.constData(), 1, size_t(line.size()), f);
        std::fflush(f);
    };
}

OutputDevice::OutputDevice(std::function<void(const QByteArray&)> write) : write_(std::move(write)) {
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

// Reports the whole size as written, whatever write_ does with the bytes.
qint64 OutputDevice::writeData(const char* data, qint64 size) {
    write_(QByteArray(data, size));
    return size;
}

} // namespace kor
