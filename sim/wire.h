#pragma once
// What a part of the controller may do on the line. Everything happens in the order asked for: a send
// waits for the pauses and sends before it, and no further input is taken until all of it is done (the
// controller is busy meanwhile, as a real one is while it erases or answers).

#include <QByteArray>
#include <QString>
#include <functional>

namespace kor::sim {

class Wire {
public:
    virtual ~Wire() = default;
    virtual void send(const QByteArray& bytes) = 0;
    virtual void pause(int ms) = 0;
    virtual void then(std::function<void()> action) = 0;
    virtual void note(const QString& text) = 0; // to the exchange log, at once
};

} // namespace kor::sim
