#pragma once
// What a unit's run shows on its session's standard error while it runs: the operations as they start and
// end, progress, the controller's waits, the connection check's stages. A window that follows the run (the
// Station's row) hears of the operations and the progress through the session's observer.

#include "link/connection_check.h"
#include "platform/clock.h"
#include "programming/crc_verification.h"
#include "programming/operation_progress.h"
#include "programming/programming_run.h"
#include "programming/progress_estimate.h"
#include "unit_observer.h"
#include "unit_session.h"

#include <QTextStream>

namespace kor {

// Progress lines on standard error at most this often (the last record is always reported).
inline constexpr double kProgressReportSeconds = 1.0;

// The name an operation has in the output lines and for an observer ("flash-erase").
inline QString unitOperationName(ResultLabel label) {
    switch (label) {
    case ResultLabel::FlashErase:
        return QStringLiteral("flash-erase");
    case ResultLabel::FlashProgram:
        return QStringLiteral("flash-program");
    case ResultLabel::EepromErase:
        return QStringLiteral("eeprom-erase");
    case ResultLabel::EepromProgram:
        return QStringLiteral("eeprom-program");
    case ResultLabel::FlashEraseHV:
        return QStringLiteral("hv-flash-erase");
    case ResultLabel::FlashProgramHV:
        return QStringLiteral("hv-flash-program");
    }
    return QString();
}

// On a terminal a bar that redraws itself (percent, records per second, time left); into a file or pipe
// plain progress lines, at most one a second.
class SessionProgress : public OperationProgress {
public:
    explicit SessionProgress(UnitSession& session)
        : err_(session.err()), terminal_(session.errIsTerminal()), observer_(session.observer()) {}
    void setMaximum(int maximum) override {
        maximum_ = maximum;
        estimate_.start(maximum, Clock::seconds());
    }
    void setValue(int value) override {
        if (value <= 0) return;
        if (observer_) observer_->progress(value, maximum_);
        const double now = Clock::seconds();
        estimate_.update(value, now);
        if (value < maximum_ && now - last_ < (terminal_ ? kBarRedrawSeconds : kProgressReportSeconds))
            return;
        last_ = now;
        if (terminal_) {
            err_ << "\rprogram: " << estimate_.terminalLine();
            barShown_ = value < maximum_;
            if (!barShown_) err_ << '\n';
            err_.flush();
            return;
        }
        err_ << "program: record " << value << "/" << maximum_;
        const double left = estimate_.secondsLeft();
        if (left >= 0 && value < maximum_)
            err_ << " (" << estimate_.percent() << "%, " << ProgressEstimate::clockText(left) << " left)";
        err_ << Qt::endl;
    }
    void setCaption(const QString& caption) override {
        if (caption == caption_) return;
        caption_ = caption;
        if (barShown_) err_ << '\n';
        barShown_ = false;
        err_ << "program: " << caption << Qt::endl;
    }
    // A wait of the controller's, named with the time it has left: on a terminal the progress line is
    // redrawn with it, otherwise a line when the whole seconds left change.
    void showWait(const QString& what, double secondsLeft) {
        if (what.isEmpty()) {
            if (terminal_ && waitShown_) err_ << "\r\033[K";
            err_.flush();
            waitShown_ = false;
            waitText_.clear();
            return;
        }
        const QString text = what + QStringLiteral(": ") + waitLeftText(secondsLeft);
        if (text == waitText_) return;
        waitText_ = text;
        if (terminal_) {
            if (barShown_) err_ << '\n';
            barShown_ = false;
            err_ << "\r\033[Kprogram: " << text;
            waitShown_ = true;
            err_.flush();
            return;
        }
        err_ << "program: " << text << Qt::endl;
    }

private:
    // A bar on a terminal is redrawn this often.
    static constexpr double kBarRedrawSeconds = 0.2;
    QTextStream& err_;
    bool terminal_;
    UnitObserver* observer_;
    bool barShown_ = false;
    bool waitShown_ = false;
    QString waitText_;
    int maximum_ = 0;
    double last_ = 0;
    QString caption_;
    ProgressEstimate estimate_;
};

class SessionRunView : public RunView {
public:
    explicit SessionRunView(UnitSession& session)
        : err_(session.err()), observer_(session.observer()), controller_(session), hv_(session) {}
    OperationProgress& progress(Unit unit) override { return unit == Unit::Hv ? hv_ : controller_; }
    void showWait(const QString& what, double secondsLeft) { controller_.showWait(what, secondsLeft); }
    void outcomeChanged(ResultLabel label, Outcome outcome) override {
        err_ << unitOperationName(label) << ": " << outcomeWord(outcome);
        // How long the step took: the figure a bench compares with the line rate.
        if (outcome == Outcome::Running) {
            started_ = Clock::seconds();
            if (observer_) observer_->operation(unitOperationName(label));
        } else
            err_ << QStringLiteral(" (%1 s)").arg(Clock::seconds() - started_, 0, 'f', 3);
        err_ << Qt::endl;
    }

private:
    QTextStream& err_;
    UnitObserver* observer_;
    SessionProgress controller_, hv_;
    double started_ = 0;
};

// The CRC button's pass: progress on standard error; the lists of the log window are not kept.
class SessionVerificationView : public CrcVerificationView {
public:
    explicit SessionVerificationView(UnitSession& session) : progress_(session) {}
    OperationProgress& progress() override { return progress_; }

private:
    SessionProgress progress_;
};

class SessionCheckView : public ConnectionCheckView {
public:
    explicit SessionCheckView(QTextStream& err) : err_(err) {}
    void stage(const QString& what) override { err_ << "check: " << what << Qt::endl; }
    void powerOnCaption(const QString& caption) override { err_ << "check: " << caption << Qt::endl; }

private:
    QTextStream& err_;
};

} // namespace kor
