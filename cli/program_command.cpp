// kor-cli program: the connection check, then the programming run of the programming window without the
// window: the controller's flash and EEPROM (through the bootloader, or up to the monitor mode), the
// application start, and the HV module behind the splitter box.

#include "cli_command.h"
#include "cli_session.h"
#include "link/connection_check.h"
#include "platform/clock.h"
#include "platform/serial_line.h"
#include "programming/file_par_ctrl.h"
#include "programming/listing_check.h"
#include "programming/operation_progress.h"
#include "programming/programming_run.h"

#include <QFileInfo>
#include <optional>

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

// The command line of one program run.
struct ProgramArgs {
    QString flash, eeprom, hvFlash;
    std::optional<QString> vref, ve;
    bool run = false;
    bool hvRun = false;
};

// Empty on success, else what is wrong.
QString parseArgs(const QStringList& args, ProgramArgs& p) {
    auto value = [&](int& i, const char* name, auto& target) -> bool {
        if (args[i] != QLatin1String(name)) return false;
        if (i + 1 >= args.size()) return false;
        target = args[++i];
        return true;
    };
    for (int i = 0; i < args.size(); ++i) {
        QString v;
        if (args[i] == QLatin1String("--run")) {
            p.run = true;
        } else if (args[i] == QLatin1String("--hv-run")) {
            p.hvRun = true;
        } else if (p.flash.isEmpty() && value(i, "--flash", p.flash)) {
        } else if (p.eeprom.isEmpty() && value(i, "--eeprom", p.eeprom)) {
        } else if (p.hvFlash.isEmpty() && value(i, "--hv-flash", p.hvFlash)) {
        } else if (!p.vref && value(i, "--vref", v)) {
            p.vref = v;
        } else if (!p.ve && value(i, "--ve", v)) {
            p.ve = v;
        } else {
            return QStringLiteral("unexpected ") + args[i];
        }
    }
    if (p.flash.isEmpty() && p.eeprom.isEmpty() && p.hvFlash.isEmpty() && !p.hvRun)
        return QStringLiteral("--flash FILE, --eeprom FILE, --hv-flash FILE or --hv-run is required");
    if ((p.vref || p.ve) && p.eeprom.isEmpty())
        return QStringLiteral("--vref and --ve go with --eeprom FILE");
    return QString();
}

bool readable(const QString& path) {
    const QFileInfo f(path);
    return f.isFile() && f.isReadable();
}

int runProgram(CliSession& session, const QStringList& args) {
    ProgramArgs p;
    const QString wrong = parseArgs(args, p);
    if (!wrong.isEmpty()) {
        session.err() << "kor-cli: program: " << wrong << " (kor-cli --help)" << Qt::endl;
        return kExitUsage;
    }
    Public& pub = session.pub();
    const bool hv = !p.hvFlash.isEmpty() || p.hvRun;
    if (hv && pub.DeviceType != kDeviceSplitterBox) {
        session.err() << "kor-cli: program: --hv-flash and --hv-run need --device-type \""
                      << kDeviceSplitterBox << "\" (the HV module sits behind the splitter box)" << Qt::endl;
        return kExitUsage;
    }
    // A listing that cannot be read is a wrong command line: the controller is not touched.
    for (const QString& listing : {p.flash, p.eeprom, p.hvFlash}) {
        if (!listing.isEmpty() && !readable(listing)) {
            session.err() << "kor-cli: program: cannot read the listing " << listing << Qt::endl;
            return kExitUsage;
        }
    }
    // A listing the bootloader cannot take whole is refused before the controller is touched.
    for (const QString& listing : {p.flash, p.hvFlash}) {
        if (listing.isEmpty()) continue;
        const ListingVerdict v = checkProgramListingFile(listing);
        if (!v.ok) {
            session.err() << "kor-cli: program: " << v.message(listing) << Qt::endl;
            return kExitUsage;
        }
    }
    if (!p.flash.isEmpty()) pub.ProgramFilePath = QFileInfo(p.flash).absoluteFilePath();
    if (!p.hvFlash.isEmpty()) pub.ProgramHVFilePath = QFileInfo(p.hvFlash).absoluteFilePath();

    // The parameter set, as the window loads it when EEPROM is ticked; VREF and VE as the boxes show them.
    FileParCtrl fileParCtrl;
    QString vref = QStringLiteral("5000"), ve = QStringLiteral("500");
    if (!p.eeprom.isEmpty()) {
        pub.ParameterFilePath = QFileInfo(p.eeprom).absoluteFilePath();
        try {
            fileParCtrl.load(pub.ParameterFilePath);
        } catch (const FileParError& e) {
            session.err() << "kor-cli: program: " << e.message() << Qt::endl;
            return kExitUsage;
        }
        vref = p.vref.value_or(fileParCtrl.value(QStringLiteral("VREF")).value_or(vref));
        ve = p.ve.value_or(fileParCtrl.value(QStringLiteral("VE")).value_or(ve));
        // VREF and VE as the image will carry them: a value the set refuses is a wrong command line,
        // found before the controller is switched into its bootloader.
        try {
            FileParCtrl trial = fileParCtrl;
            // A value named on the command line must fit; one taken from the listing needs no check.
            if (p.vref) trial.setValue(QStringLiteral("VREF"), vref);
            if (p.ve && pub.DeviceType != kDevice7QRM) trial.setValue(QStringLiteral("VE"), ve);
        } catch (const FileParError& e) {
            session.err() << "kor-cli: program: " << e.message() << Qt::endl;
            return kExitUsage;
        }
    }

    StderrCheckView checkView(session.err());
    ConnectionCheck check(session.context(), &checkView);
    const bool found = check.run() == ConnectionCheck::Outcome::Pass;
    session.out() << "check: " << (found ? "PASS" : "FAIL") << Qt::endl;
    if (!found) return check.portFailed() ? kExitPort : kExitFailed;

    const bool monitorPath = !p.eeprom.isEmpty() && !pub.BootOffersEeprom;
    StderrRunView view(session.err());
    auto line = session.context().newLine();
    ProgrammingRun programming(session.context(), *line, view, fileParCtrl);
    RunOptions options;
    options.CheckFlash = !p.flash.isEmpty();
    options.CheckEeprom = !p.eeprom.isEmpty();
    // The HV options and the monitor path need the application start, as the window's boxes force it.
    options.CheckRunAppl = p.run || hv || monitorPath;
    options.CheckFlashHV = !p.hvFlash.isEmpty();
    options.CheckRunHV = p.hvRun;
    options.VREFText = vref;
    options.VEText = ve;
    programming.StartCommand(options);

    bool passed = true;
    auto report = [&](const QString& name, Outcome o) {
        session.out() << name << ": " << outcomeWord(o) << "\n";
        passed = passed && o == Outcome::Pass;
    };
    if (options.CheckFlash)
        for (ResultLabel l : {ResultLabel::FlashErase, ResultLabel::FlashProgram})
            report(operationName(l), programming.outcome(l));
    if (options.CheckEeprom && !monitorPath)
        for (ResultLabel l : {ResultLabel::EepromErase, ResultLabel::EepromProgram})
            report(operationName(l), programming.outcome(l));
    if (monitorPath) {
        const MonitorEntry m = programming.monitorEntry();
        if (m == MonitorEntry::Ready || m == MonitorEntry::Unconfirmed)
            session.out() << "crc: " << programming.crcParText() << "\n";
        session.out() << "monitor: "
                      << (m == MonitorEntry::Ready         ? "ready"
                          : m == MonitorEntry::Unconfirmed ? "unconfirmed"
                                                           : "FAIL")
                      << "\n";
        passed = passed && m == MonitorEntry::Ready;
    } else if (options.CheckRunAppl) {
        report(QStringLiteral("run"), programming.applicationOutcome());
    }
    if (options.CheckFlashHV)
        for (ResultLabel l : {ResultLabel::FlashEraseHV, ResultLabel::FlashProgramHV})
            report(operationName(l), programming.outcome(l));
    if (options.CheckRunHV) report(QStringLiteral("hv-run"), programming.hvApplicationOutcome());
    if (hv && programming.hvLinkOutcome() == Outcome::Fail) passed = false;
    session.out().flush();
    if (passed) return kExitOk;
    return programming.portFailed() ? kExitPort : kExitFailed;
}

} // namespace

extern const CliCommand kProgramCommand = {
    QStringLiteral("program"),
    QStringLiteral("program [--flash FILE] [--eeprom FILE [--vref V] [--ve V]] [--hv-flash FILE] [--hv-run] "
                   "[--run]"),
    QStringLiteral(
        "The connection check, then the programming run of the programming window: with --flash erases\n"
        "the controller's flash (\"w\") and programs it from the listing FILE (.s19 or .s, one record per\n"
        "exchange); with --eeprom erases the EEPROM (\"x\") and programs the image of the parameter\n"
        "listing FILE (.txt) with VREF and VE from the listing or --vref / --ve (VE is kept for\n"
        "--device-type 7QRM); with --run starts the application (\"z\"). A bootloader without the\n"
        "EEPROM commands puts the application into monitor mode instead: kor-cli prints the listing's\n"
        "parameter CRC (crc: 000A) and monitor: ready, and stops where the window waits for its CRC\n"
        "button. --hv-flash FILE and --hv-run (with --device-type \"Splitter Box\", and the application\n"
        "start) program and start the HV module behind the splitter box.\n"
        "Prints one line per operation (check, flash-erase, flash-program, eeprom-erase,\n"
        "eeprom-program, run, hv-flash-erase, hv-flash-program, hv-run: PASS, FAIL or SKIPPED);\n"
        "progress on standard error. Questions take the answer of --yes / --no (default No).\n"
        "Listings, VREF and VE are checked before the controller is touched: a program listing that is\n"
        "not S-records throughout, or a parameter listing whose image passes FFFF, ends with\n"
        "kor-cli: program: FILE, line N: REASON (exit 64). A FAIL is followed by its reason: ... on\n"
        "standard error.\n"
        "Exit 0 when every operation asked for passed, 1 when one failed, 2 when the port failed."),
    1,
    12,
    runProgram,
};

} // namespace kor::cli
