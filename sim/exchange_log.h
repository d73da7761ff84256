#pragma once
// The simulator's own record of the line, for a person: what the tool sent, what the controller sent, and
// what the controller made of it.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

namespace kor::sim {

class ExchangeLog {
public:
    ExchangeLog();
    // "-" is standard error; an empty path logs nothing.
    bool open(const QString& path, QString* error);
    bool enabled() const { return file_.isOpen(); }

    void fromTool(const QByteArray& bytes, int toolSpeed);
    void toTool(const QByteArray& bytes, int speed);
    void note(const QString& text);

    // "02 80 35 |..5|"
    static QString hexAndText(const QByteArray& bytes);

private:
    void line(const QString& text);

    QFile file_;
    QElapsedTimer clock_;
};

} // namespace kor::sim
