#include "scripted_line.h"

#include <QThread>

namespace kor::test {

QByteArray ScriptedLine::written() const {
    QByteArray all;
    for (const auto& w : writes)
        all += w;
    return all;
}

void ScriptedLine::open() {
    if (failOpen) {
        const auto kind = *failOpen;
        failOpen.reset();
        events << QStringLiteral("open failed COM%1").arg(portNumber());
        throw PortError(kind, portNumber(), QStringLiteral("scripted open failure"));
    }
    if (open_) throw PortError(PortError::Kind::Busy, portNumber(), QStringLiteral("already open"));
    open_ = true;
    events << QStringLiteral("open COM%1 %2").arg(portNumber()).arg(settings());
}

void ScriptedLine::close() {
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

bool ScriptedLine::waitForBytes(int count, int timeoutMs, WaitMode) {
    if (!open_) throw PortError(PortError::Kind::NotOpen, portNumber(), QStringLiteral("not open"));
    if (input_.size() >= count) return true;
    // Nothing more will arrive until the next write: spend the limit as the real line would.
    if (timeoutMs > 0) QThread::msleep(ulong(timeoutMs));
    return input_.size() >= count;
}

QByteArray ScriptedLine::readRaw(qint64 maxBytes) {
    const QByteArray out = input_.left(maxBytes);
    input_.remove(0, out.size());
    return out;
}

void ScriptedLine::writeRaw(const QByteArray& data) {
    writes.push_back(data);
    if (!replies_.empty()) {
        input_ += replies_.front();
        replies_.pop_front();
    } else if (responder) {
        input_ += responder(data);
    }
}

} // namespace kor::test
