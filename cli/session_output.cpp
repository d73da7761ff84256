/*
 * Routes command output either straight to the process's streams or, for a slot of a gang run,
 * line by line with the slot's number attached. SlotOutput buffers standard output and standard
 * error separately until a newline. It tags each complete line and hands it to its sink under one
 * process-wide lock, so that lines of different slots never interleave. OutputDevice turns
 * QIODevice writes into calls of a byte callback.
 */
#include "session_output.h"

#include "platform/terminal.h"

#include <QMutex>
#include <cstdio>

namespace kor::cli {

namespace {

class ProcessOutput : public SessionOutput {
public:
    void out(const QByteArray& bytes) override { write(stdout, bytes); }
    void err(const QByteArray& bytes) override { write(stderr, bytes); }
    bool errIsTerminal() const override { return isTerminal(stderr); }

private:
    // Flushing after every write keeps standard output and standard error in the order they were
    // written.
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

SlotOutput::SlotOutput(int slot, bool json, Sink sink) : slot_(slot), json_(json), sink_(std::move(sink)) {}

// A trailing text without a newline is still emitted as a line, so nothing is lost.
SlotOutput::~SlotOutput() {
    if (!pendingOut_.isEmpty()) emitLine(true, pendingOut_);
    if (!pendingErr_.isEmpty()) emitLine(false, pendingErr_);
}

void SlotOutput::out(const QByteArray& bytes) {
    take(true, pendingOut_, bytes);
}

void SlotOutput::err(const QByteArray& bytes) {
    take(false, pendingErr_, bytes);
}

SlotOutput::Sink SlotOutput::processSink() {
    return [](bool toOut, const QByteArray& line) {
        FILE* f = toOut ? stdout : stderr;
        std::fwrite(line.constData(), 1, size_t(line.size()), f);
        std::fflush(f);
    };
}

// With pending "ab" and bytes "c\nd", "abc" is emitted and "d" waits.
void SlotOutput::take(bool toOut, QByteArray& pending, const QByteArray& bytes) {
    pending.append(bytes);
    qsizetype end;
    while ((end = pending.indexOf('\n')) >= 0) {
        const QByteArray line = pending.left(end);
        pending.remove(0, end + 1);
        emitLine(toOut, line);
    }
}

void SlotOutput::emitLine(bool toOut, QByteArray line) {
    if (line.endsWith('\r')) line.chop(1);
    QByteArray whole;
    // For slot 3, {"a":1} becomes {"slot":3,"a":1}, and {} becomes {"slot":3}. Every other line
    // reads "slot 3: text".
    if (toOut && json_ && line.startsWith('{'))
        whole = "{\"slot\":" + QByteArray::number(slot_) + (line.size() > 2 ? "," : "") + line.mid(1);
    else
        whole = "slot " + QByteArray::number(slot_) + ": " + line;
    whole += '\n';
    const QMutexLocker locker(&sinkLock());
    sink_(toOut, whole);
}

OutputDevice::OutputDevice(std::function<void(const QByteArray&)> write) : write_(std::move(write)) {
    // Unbuffered, so each write reaches write_ at once; writeData always reports every byte as
    // taken.
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 OutputDevice::writeData(const char* data, qint64 size) {
    write_(QByteArray(data, size));
    return size;
}

} // namespace kor::cli
