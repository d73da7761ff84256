#pragma once
// How far a transfer is and how long it still takes: percent, records per second and time left, from the
// records done so far and the time they took. The flash and EEPROM records of one listing are alike in
// length, so the rate of the records sent so far is a fair measure of the rest; until a second has passed
// there is no rate to trust and no time left is given.

#include <QString>

namespace kor {

class ProgressEstimate {
public:
    // A new transfer of `maximum` records, begun at `now` (seconds).
    void start(int maximum, double now);
    void update(int value, double now);

    int maximum() const { return maximum_; }
    int value() const { return value_; }
    int percent() const;
    // Records per second; negative while unknown.
    double rate() const;
    // Seconds left; negative while unknown.
    double secondsLeft() const;

    // "1:05" (minutes and seconds) or "1:02:05".
    static QString clockText(double seconds);
    // "42%" and, once known, " - 0:37 left".
    QString barText() const;
    // "[########............] 42%  118 rec/s  0:37 left" for a terminal.
    QString terminalLine(int width = 30) const;

private:
    int maximum_ = 0;
    int value_ = 0;
    double started_ = 0;
    double now_ = 0;
};

} // namespace kor
