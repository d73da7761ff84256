/*
 * Cuts the fuzz input into length-prefixed pieces and feeds an in-memory line from them, alongside
 * scratch files and the one application object. A FuzzLine and any other draw on the same Pieces
 * share one cursor, so the answers a line gets depend on how much the target took from the input
 * before.
 */
#include "fuzz_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace kor::fuzz {

QByteArray Pieces::next() {
    if (at_ >= size_) return {};
    // The length byte is consumed even when no data follows it: for the bytes 03 'a' 'b', the
    // length is 3, two bytes remain, and the piece is "ab" with the cursor at the end.
    const size_t length = data_[at_++];
    const size_t n = qMin<size_t>(length, size_ - at_);
    const QByteArray piece(reinterpret_cast<const char*>(data_ + at_), qsizetype(n));
    at_ += n;
    return piece;
}

QByteArray Pieces::rest() {
    const QByteArray r(reinterpret_cast<const char*>(data_ + at_), qsizetype(size_ - at_));
    at_ = size_;
    return r;
}

bool FuzzLine::waitForBytes(int count, int timeoutMs, WaitMode) {
    // Input only grows on writes, so a short wait can never be filled later; it charges the whole
    // timeout to the virtual clock and fails at once.
    if (int(input_.size()) >= count) return true;
    advanceMs(timeoutMs);
    return false;
}

QByteArray FuzzLine::readRaw(qint64 maxBytes) {
    const QByteArray out = input_.left(maxBytes);
    input_.remove(0, out.size());
    return out;
}

void FuzzLine::writeRaw(const QByteArray& data) {
    writes.push_back(data);
    input_ += answers_.next();
}

QString scratchFile(const QString& name, const QByteArray& content) {
    // The process id keeps parallel fuzz processes apart; within one process the same name is
    // rewritten, and the path is returned even if the open fails.
    const QString path = QDir::temp().filePath(
        QStringLiteral("kor-fuzz-%1-%2").arg(QCoreApplication::applicationPid()).arg(name));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(content);
    return path;
}

void ensureApp() {
    static int argc = 1;
    static char name[] = "kor-fuzz";
    static char* argv[] = {name, nullptr};
    // Made only when no application exists yet; argc and argv are static because Qt keeps
    // references to them for the application's lifetime.
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

} // namespace kor::fuzz
