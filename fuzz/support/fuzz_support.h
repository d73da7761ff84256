#pragma once
// What the fuzz targets share: the input cut into pieces, an in-memory line that answers from them, a
// virtual clock (support/virtual_clock.cpp takes the place of the platform's clock in every fuzz build,
// so that waits of seconds cost nothing), a scratch file, and the application object.

#include "platform/serial_line.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kor::fuzz {

// The input as a sequence of pieces: a length byte, then that many bytes (fewer at the end).
class Pieces {
public:
    Pieces(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    QByteArray next();
    QByteArray rest();
    bool atEnd() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Virtual time: seconds since the start of the process as the engine sees them.
void advanceMs(int ms);

// Answers every write with the next piece of the input; a wait for bytes that do not come moves the
// virtual clock by its whole limit and returns at once.
class FuzzLine : public Line {
public:
    explicit FuzzLine(Pieces& answers) : answers_(answers) {}

    std::vector<QByteArray> writes;
    bool throwOnEmptyInput = false;

    void open() override { open_ = true; }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    void discardInput() override { input_.clear(); }
    int bytesWaiting() override { return int(input_.size()); }
    bool waitForBytes(int count, int timeoutMs, WaitMode mode) override;

protected:
    QByteArray readRaw(qint64 maxBytes) override;
    void writeRaw(const QByteArray& data) override;
    void applyLineSettings() override {}

private:
    Pieces& answers_;
    QByteArray input_;
    bool open_ = false;
};

// A file of this process for the targets that read listings from disk; written whole each time.
QString scratchFile(const QString& name, const QByteArray& content);
// The application object, made once (some Qt classes want one).
void ensureApp();

} // namespace kor::fuzz
