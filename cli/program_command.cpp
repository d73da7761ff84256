// kor-cli program: the connection check, then the programming run of the programming window on the
// controller's flash (erase, program, and with --run the application start), without the window.

#include "cli_command.h"
#include "cli_session.h"
#include "link/connection_check.h"
#include "platform/clock.h"
#include "platform/serial_line.h"
#include "programming/operation_progress.h"
#include "programming/programming_run.h"

#include <QFileInfo>

namespace kor::cli {

namespace {

// Progress lines on standard error at most this often (the last record is always reported).
constexpr double kProgressReportSeconds = 1.0;

QString operationName(ResultLabel label) {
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

QString outcomeWord(Outcome o) {
    switch (o) {
    case Outcome::NotRun:
        return QStringLiteral("SKIPPED");
    case Outcome::Running:
        return QStringLiteral("RUN");
    case Outcome::Pass:
        return QStringLiteral("PASS");
    case Outcome::Fail:
        return QStringLiteral("FAIL");
    }
    return QString();
}

class StderrProgress : public OperationProgress {
public:
    explicit StderrProgress(QTextStream& err) : err_(err) {}
    void setMaximum(int maximum) override { maximum_ = maximum; }
    void setValue(int value) override {
        if (value <= 0) return;
        const double now = Clock::seconds();
        if (value < maximum_ && now - last_ < kProgressReportSeconds) return;
        last_ = now;
        err_ << "program: record " << value << "/" << maximum_ << Qt::endl;
    }
    void setCaption(const QString& caption) override {
        if (caption == caption_) return;
        caption_ = caption;
        err_ << "program: " << caption << Qt::endl;
    }

private:
    QTextStream& err_;
    int maximum_ = 0;
    double last_ = 0;
    QString caption_;
};

class StderrRunView : public RunView {
public:
    explicit StderrRunView(QTextStream& err) : err_(err), controller_(err), hv_(err) {}
    OperationProgress& progress(Unit unit) override { return unit == Unit::Hv ? hv_ : controller_; }
    void outcomeChanged(ResultLabel label, Outcome outcome) override {
        err_ << operationName(label) << ": " << outcomeWord(outcome);
        // How long the step took: the figure a bench compares with the line rate.
        if (outcome == Outcome::Running)
            started_ = Clock::seconds();
        else
            err_ << QStringLiteral(" (%1 s)").arg(Clock::seconds() - started_, 0, 'f', 3);
        err_ << Qt::endl;
    }

private:
    QTextStream& err_;
    StderrProgress controller_, hv_;
    double started_ = 0;
};

class StderrCheckView : public ConnectionCheckView {
public:
    explicit StderrCheckView(QTextStream& err) : err_(err) {}
    void stage(const QString& what) override { err_ << "check: " << what << Qt::endl; }
    void powerOnCaption(const QString& caption) override { err_ << "check: " << caption << Qt::endl; }

private:
    QTextStream& err_;
};

int runProgram(CliSession& session, const QStringList& args) {
    QString flash;
    bool run = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--flash") && i + 1 < args.size() && flash.isEmpty()) {
            flash = args[++i];
        } else if (args[i] == QLatin1String("--run")) {
            run = true;
        } else {
            session.err() << "kor-cli: program: unexpected " << args[i] << " (kor-cli --help)" << Qt::endl;
            return kExitUsage;
        }
    }
    if (flash.isEmpty()) {
        session.err() << "kor-cli: program: --flash FILE is required (kor-cli --help)" << Qt::endl;
        return kExitUsage;
    }
    // A listing that cannot be read is a wrong command line: the controller is not touched.
    const QFileInfo listing(flash);
    if (!listing.isFile() || !listing.isReadable()) {
        session.err() << "kor-cli: program: cannot read the listing " << flash << Qt::endl;
        return kExitUsage;
    }
    Public& pub = session.pub();
    pub.ProgramFilePath = listing.absoluteFilePath();

    StderrCheckView checkView(session.err());
    ConnectionCheck check(session.context(), &checkView);
    const bool found = check.run() == ConnectionCheck::Outcome::Pass;
    session.out() << "check: " << (found ? "PASS" : "FAIL") << Qt::endl;
    if (!found) return check.portFailed() ? kExitPort : kExitFailed;

    StderrRunView view(session.err());
    auto line = session.context().newLine();
    ProgrammingRun programming(session.context(), *line, view);
    RunOptions options;
    options.CheckFlash = true;
    options.CheckRunAppl = run;
    programming.StartCommand(options);

    bool passed = true;
    for (ResultLabel l : {ResultLabel::FlashErase, ResultLabel::FlashProgram}) {
        const Outcome o = programming.outcome(l);
        session.out() << operationName(l) << ": " << outcomeWord(o) << "\n";
        passed = passed && o == Outcome::Pass;
    }
    if (run) {
        const Outcome o = programming.applicationOutcome();
        session.out() << "run: " << outcomeWord(o) << "\n";
        passed = passed && o == Outcome::Pass;
    }
    session.out().flush();
    if (passed) return kExitOk;
    return programming.portFailed() ? kExitPort : kExitFailed;
}

} // namespace

extern const CliCommand kProgramCommand = {
    QStringLiteral("program"),
    QStringLiteral("program --flash FILE [--run]"),
    QStringLiteral(
        "The connection check, then the programming run of the programming window: erases the\n"
        "controller's flash (\"w\"), programs it from the listing FILE (.s19 or .s, one record per\n"
        "exchange) and, with --run, starts the application (\"z\"). Prints one line per operation\n"
        "(check, flash-erase, flash-program, run: PASS, FAIL or SKIPPED); progress on standard error.\n"
        "Exit 0 when every operation asked for passed, 1 when one failed, 2 when the port failed."),
    2,
    3,
    runProgram,
};

} // namespace kor::cli
