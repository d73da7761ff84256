#pragma once
// kor-cli --json: one JSON object per line on standard output instead of the "KEY: VALUE" lines, for line
// automation. Every line an action prints goes through JsonLineDevice, so the actions print as usual.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <cstdio>

namespace kor::cli {

// {"key":"KEY","value":"VALUE"}: the key is what stands before the first ": " (or a final ":"), as
// printed, spaces included; a line without one is all value with an empty key.
QByteArray jsonLineFor(const QString& line);
// {"key":"data","value":"..."}: the raw data of a window, one character per byte.
QByteArray jsonData(const QByteArray& bytes);
// {"summary":{"action":"...","exit":N,"duration_s":S}}
QByteArray jsonSummary(const QString& action, int exitCode, double durationSeconds);

// A write-only device that turns each complete text line written to it into one JSON line on `out`.
class JsonLineDevice : public QIODevice {
public:
    explicit JsonLineDevice(FILE* out);
    ~JsonLineDevice() override;
    // Emits what is left without a line end as a line of its own.
    void finish();

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    FILE* out_;
    QByteArray pending_;
};

} // namespace kor::cli
