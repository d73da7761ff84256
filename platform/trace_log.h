#pragma once
// A person-readable log of every byte on the line, both ways, with the time since the previous entry.
// Worth more than a debugger at a customer's bench: enable it with --trace FILE or KOR_TRACE=FILE.

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <memory>

namespace kor {

class TraceLog {
public:
    // "-" writes to standard error.
    explicit TraceLog(const QString& path);
    bool isOpen() const { return file_.isOpen(); }
    void bytes(char direction, const QByteArray& data);
    void event(const QString& text);
    // Put before every line ("slot 2: "): the traces of several lines at once on one standard error.
    void setPrefix(const QString& prefix) { prefix_ = prefix; }
    // Every line also goes to `tee` (a unit's own trace beside the one asked for).
    void setTee(std::shared_ptr<TraceLog> tee) { tee_ = std::move(tee); }

private:
    void line(const QString& text);
    QFile file_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    QString prefix_;
    std::shared_ptr<TraceLog> tee_;
};

// "02 80 30 30 37  |..007|"
QString hexDump(const QByteArray& data);

} // namespace kor
