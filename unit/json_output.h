#pragma once
// JSON lines: one JSON object per line on standard output instead of the "KEY: VALUE" lines, for line
// automation. Every line an action prints goes through JsonLineDevice, so the actions print as usual.

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QString>
#include <functional>

namespace kor {

// {"key":"KEY","value":"VALUE"}: the key is what stands before the first ": " (or a final ":"), as
// printed, spaces included; a line without one is all value with an empty key.
QByteArray jsonLineFor(const QString& line);
// {"key":"data","value":"..."}: the raw data of a window, one character per byte.
QByteArray jsonData(const QByteArray& bytes);
// {"summary":{"action":"...","exit":N,"duration_s":S}}
// `result`: the run log's result of a program run ("PASS", "FAIL", "ERROR", "ABORTED"); left out when empty.
QByteArray jsonSummary(const QString& action, int exitCode, double durationSeconds,
                       const QString& result = QString());

// Standard output of an action. As JSON each complete text line becomes one JSON line on `out`;
// otherwise the text goes out as written. Either way the "KEY: VALUE" lines are remembered (the run log
// takes the operations' outcomes from them).
class JsonLineDevice : public QIODevice {
public:
    // `out` takes what goes to standard output (a line, or text as written).
    explicit JsonLineDevice(std::function<void(const QByteArray&)> out, bool json = true);
    ~JsonLineDevice() override;
    // Emits what is left without a line end as a line of its own.
    void finish();
    // The last value printed for `key` (empty when none).
    QString printed(const QString& key) const { return printed_.value(key); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    void takeLine(const QByteArray& line);
    std::function<void(const QByteArray&)> out_;
    bool json_;
    QByteArray pending_;
    QHash<QString, QString> printed_;
};

} // namespace kor
