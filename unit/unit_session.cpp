/*
 * Builds one run's session from its options: the settings and trace paths, the context and
 * program-wide state filled from the options and the stored settings, and the output streams.
 * Standard output passes through a JSON-line device, and standard error goes straight to the
 * session's output. The line factory gives every line the session's trace, line-use record and run
 * hold, so the lines a run opens and reopens share them. Writers of raw bytes or whole JSON lines
 * flush pending stream text first, so output keeps its order; the destructor flushes both streams.
 */
#include "unit_session.h"
#include "platform/stop_signals.h"

#include "platform/serial_line.h"

#include "link/connection_check.h"
#include "platform/app_folder.h"
#include "platform/device_run_lock.h"
#include "platform/serial_port_line.h"
#include "platform/trace_log.h"

#include <cstdio>

namespace kor {

namespace {

// The suffix after a message's title, e.g. "Title (critical): text"; Icon::None adds nothing.
QString iconWord(Icon icon) {
    switch (icon) {
    case Icon::Critical:
        return QStringLiteral(" (critical)");
    case Icon::Question:
        return QStringLiteral(" (question)");
    case Icon::Exclamation:
        return QStringLiteral(" (exclamation)");
    case Icon::Information:
        return QStringLiteral(" (information)");
    case Icon::None:
        break;
    }
    return QString();
}

// The word printed after " -> " for a message whose buttons are not just Ok.
QString answerWord(Answer a) {
    switch (a) {
    case Answer::Ok:
        return QStringLiteral("OK");
    case Answer::Yes:
        return QStringLiteral("Yes");
    case Answer::No:
        return QStringLiteral("No");
    case Answer::Retry:
        return QStringLiteral("Retry");
    case Answer::Cancel:
        return QStringLiteral("Cancel");
    }
    return QString();
}

QString settingsPath(const SessionOptions& o) {
    return o.settingsFile.isEmpty() ? SettingsStore::defaultPath() : o.settingsFile;
}

// noTrace wins over both a trace file and KOR_TRACE; an empty result means no trace is opened.
QString tracePath(const SessionOptions& o) {
    if (o.noTrace) return QString();
    return o.traceFile.isEmpty() ? qEnvironmentVariable("KOR_TRACE") : o.traceFile;
}

} // namespace

// Members initialise in declaration order, so settings_ exists before portMap_ reads it. The
// output lambdas each capture their own copy of the output pointer.
UnitSession::UnitSession(const SessionOptions& options, const QStringList& arguments,
                         std::shared_ptr<SessionOutput> output)
    : options_(options), output_(std::move(output)), settings_(settingsPath(options)),
      portMap_(settings_), ctx_{pub_, settings_, op_, QString(), nullptr, arguments},
      lines_(std::make_unique<JsonLineDevice>([out = output_](const QByteArray& b) { out->out(b); },
                                              options.json)),
      lineUse_(std::make_shared<LineUse>()), runHold_(std::make_shared<RunHold>()),
      errDevice_([out = output_](const QByteArray& b) { out->err(b); }), out_(lines_.get()),
      err_(&errDevice_) {
    ctx_.appFolder = resolveAppFolderNamed(options_.appDir);
    ctx_.portOverride = options_.port;
    ctx_.deviceOverride = options_.device;
    ctx_.slot = options_.slot;
    // SIGINT, SIGTERM and SIGHUP stop the run at its next exchange (the client installs them).
    ctx_.stop = &StopSignals::received();

    const QString trace = tracePath(options_);
    if (!trace.isEmpty()) {
        trace_ = std::make_shared<TraceLog>(trace);
        // A trace file that cannot be written is only told; the session is still built.
        if (!trace_->isOpen()) tell(QStringLiteral("cannot write the trace ") + trace);
        // The slots of a gang run share standard error: each trace line says whose it is.
        if (trace == QLatin1String("-") && options_.slot > 0)
            trace_->setPrefix(QStringLiteral("slot %1: ").arg(options_.slot));
    }
    // A line carries the session's trace, or the unit's own trace only when there is none;
    // traceUnitInto tees the unit's trace from the session's. Every line shares the one lineUse_
    // and runHold_.
    ctx_.lineFactory = [this]() -> std::unique_ptr<Line> {
        auto line = std::make_unique<SerialPortLine>(portMap_, options_.device);
        if (trace_)
            line->setTrace(trace_);
        else if (unitTrace_)
            line->setTrace(unitTrace_);
        line->setUse(lineUse_);
        line->setRunHold(runHold_);
        return line;
    };

    // Questions get the standing answer, else the safe one (No); every message is echoed.
    if (options_.answerYes) op_.setDefaultYesNo(*options_.answerYes ? Answer::Yes : Answer::No);
    op_.setEcho([this](const ScriptedOperator::Shown& s) {
        QString text = s.text;
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        // E.g. "Erase (question): Go on? -> No" for a Yes/No message.
        err_ << s.title << iconWord(s.icon) << ": " << text;
        if (s.buttons != Buttons::Ok) err_ << " -> " << answerWord(s.answer);
        err_ << Qt::endl;
        // What the window keeps behind "Show Details...".
        if (!s.details.isEmpty()) {
            QString details = s.details;
            details.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            // The details of a message that tells of a success (the path of the backup just saved) are
            // no reason of anything: they follow its text, indented.
            if (s.icon != Icon::Critical && s.icon != Icon::Exclamation) {
                err_ << "  " << details << Qt::endl;
                return;
            }
            err_ << "reason: " << details << Qt::endl;
            // A script reading JSON lines gets the reason as one of its objects, in its place among them.
            if (options_.json) {
                // Pending text goes first so the reason's JSON object follows what came before it.
                out_.flush();
                lines_->finish();
                output_->out(jsonLineFor(QStringLiteral("reason: ") + details));
            }
        }
    });

    // The stored customer code stays the startup code; --customer changes only the current one.
    const QString stored = settings_.get(kAppKORRireveze, QStringLiteral("Customer"));
    pub_.StartupCustomerCode = stored;
    pub_.CustomerCode = options_.customer.value_or(stored);
    if (options_.deviceType) pub_.DeviceType = *options_.deviceType;
    // The address is narrowed to qint16.
    if (options_.address) pub_.SerialAddress = qint16(*options_.address);
    pub_.HalvikMode = options_.halvik;
}

UnitSession::~UnitSession() {
    out_.flush();
    lines_->finish();
    err_.flush();
}

std::unique_ptr<Line> UnitSession::openApplicationLine() {
    auto line = ctx_.newLine();
    // The line is configured before it is opened, and input is discarded after opening, so bytes
    // waiting on the port never reach the first read.
    line->setInputLength(1);
    line->setPortNumber(ctx_.portNumber());
    line->setHandshaking(Handshaking::None);
    line->setSettings(options_.baud + QStringLiteral(",N,8,1"));
    line->open();
    line->discardInput();
    return line;
}

void UnitSession::writeData(const QByteArray& bytes) {
    if (!options_.json) {
        // In text mode the data is written raw with a newline; JSON mode gives it an object of its
        // own.
        writeOut(bytes + '\n');
        return;
    }
    out_.flush();
    lines_->finish();
    output_->out(jsonData(bytes));
}

void UnitSession::writeJsonLine(const QByteArray& line) {
    out_.flush();
    lines_->finish();
    output_->out(line);
}

void UnitSession::writeOut(const QByteArray& bytes) {
    if (options_.json) {
        // As JSON the bytes become characters of the JSON line they stand in.
        out_ << QString::fromLatin1(bytes);
        return;
    }
    // Buffered text is flushed first so the raw bytes follow it.
    out_.flush();
    output_->out(bytes);
}

QString UnitSession::deviceFor(int port) const {
    return options_.device.isEmpty() ? portMap_.deviceFor(port) : options_.device;
}

bool UnitSession::traceUnitInto(const QString& path) {
    unitTrace_ = std::make_shared<TraceLog>(path);
    if (!unitTrace_->isOpen()) {
        // With no unit trace, the line factory falls back to no trace when the session has none
        // either.
        unitTrace_.reset();
        return false;
    }
    if (trace_) trace_->setTee(unitTrace_);
    return true;
}

void UnitSession::tell(const QString& text) {
    err_ << words().messagePrefix() << text << Qt::endl;
}

void UnitSession::reportPortError(const PortError& e) {
    err_ << e.message() << Qt::endl;
}

// E.g. {port 3, /dev/ttyUSB0} gives ports=1, devices=1 and so 1 slot; {port 3, port 4} gives 2
// slots; no targets gives 1.
int SessionOptions::slotCount() const {
    int ports = 0, devices = 0;
    for (const SlotTarget& t : targets)
        (t.port ? ports : devices) += 1;
    // One port and one device together name one line (the device, recorded under that COM number).
    if (ports <= 1 && devices <= 1) return 1;
    return int(targets.size());
}

// k is 1-based. The slot's target replaces the list, so this session's slotCount() becomes 1.
void SessionOptions::takeSlot(int k) {
    const SlotTarget t = targets.at(k - 1);
    port = t.port;
    device = t.device;
    targets = {t};
    slot = k;
    const QString trace = traceFile.isEmpty() ? qEnvironmentVariable("KOR_TRACE") : traceFile;
    // E.g. trace "run.trace" and k=2 give "run.trace.slot2"; "-" stays standard error, shared by
    // all slots, which the constructor tells apart by a slot prefix.
    if (!trace.isEmpty() && trace != QLatin1String("-")) traceFile = trace + QStringLiteral(".slot%1").arg(k);
}

} // namespace kor
