/*
 * Keeps a transfer's record count and the times of its start and latest update, and derives
 * percent, rate and time left on demand. start must come first; rate feeds secondsLeft, and both
 * feed the two texts.
 */
#include "progress_estimate.h"

#include <QtGlobal>
#include <cmath>

namespace kor {

namespace {
// Below this much elapsed time the rate says more about the first record's turnaround than the line's.
constexpr double kMinimumSecondsForRate = 1.0;
} // namespace

void ProgressEstimate::start(int maximum, double now) {
    maximum_ = qMax(0, maximum);
    value_ = 0;
    started_ = now;
    now_ = now;
}

void ProgressEstimate::update(int value, double now) {
    value_ = qBound(0, value, maximum_);
    now_ = now;
}

int ProgressEstimate::percent() const {
    if (maximum_ <= 0) return 0;
    // Taken in 64 bits so value times 100 cannot overflow int; e.g. 2 of 3 records truncates to
    // 66.
    return int(qint64(value_) * 100 / maximum_);
}

double ProgressEstimate::rate() const {
    const double elapsed = now_ - started_;
    // Under one second, or with no record done, the rate stays unknown (-1), so no time left is
    // shown.
    if (elapsed < kMinimumSecondsForRate || value_ <= 0) return -1;
    return value_ / elapsed;
}

double ProgressEstimate::secondsLeft() const {
    const double r = rate();
    if (r <= 0) return -1;
    return (maximum_ - value_) / r;
}

QString ProgressEstimate::clockText(double seconds) {
    // Rounds up and treats negatives as zero, so 0.2 s shows as 0:01; 3725 s gives 1:02:05.
    const qint64 s = qint64(std::ceil(qMax(0.0, seconds)));
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString ProgressEstimate::barText() const {
    QString text = QStringLiteral("%1%").arg(percent());
    const double left = secondsLeft();
    // Once every record is in, no time left is shown even though secondsLeft would give 0.
    if (left >= 0 && value_ < maximum_) text += QStringLiteral(" - %1 left").arg(clockText(left));
    return text;
}

QString ProgressEstimate::terminalLine(int width) const {
    // E.g. 14 of 100 records at width 30 fills 4 cells.
    const int filled = maximum_ > 0 ? int(qint64(value_) * width / maximum_) : 0;
    QString line = QStringLiteral("[") + QString(filled, QLatin1Char('#')) +
                   QString(width - filled, QLatin1Char('.')) + QStringLiteral("] ") +
                   QStringLiteral("%1%").arg(percent(), 3);
    const double r = rate();
    if (r > 0) line += QStringLiteral("  %1 rec/s").arg(r, 0, 'f', r < 10 ? 1 : 0);
    const double left = secondsLeft();
    if (left >= 0) line += QStringLiteral("  %1 left").arg(clockText(left));
    return line;
}

} // namespace kor
