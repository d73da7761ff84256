#pragma once
// Everything an action needs to talk to a controller as the windows do: program-wide state, the
// settings store, an operator that answers from the command line and echoes every message on standard
// error, and a line factory that honours --device and --trace.

#include "cli_options.h"
#include "core/context.h"
#include "core/run_log.h"
#include "json_output.h"
#include "platform/port_map.h"
#include "session_output.h"

#include <QTextStream>
#include <memory>

namespace kor {
class TraceLog;
struct LineUse;
class RunHold;
} // namespace kor

namespace kor::cli {

class UnitObserver;

class CliSession {
public:
    // `output`: where standard output and standard error go (a gang run gives each slot its own).
    explicit CliSession(const CliOptions& options, const QStringList& arguments,
                        std::shared_ptr<SessionOutput> output = processOutput());
    ~CliSession();

    const CliOptions& options() const { return options_; }
    Context& context() { return ctx_; }
    Public& pub() { return pub_; }
    SettingsStore& settings() { return settings_; }
    ScriptedOperator& op() { return op_; }

    // A line configured as the windows configure theirs for the running application (port number, no
    // handshaking, --baud, one character per read) and opened. Throws PortError.
    std::unique_ptr<Line> openApplicationLine();

    // Standard output (results) and standard error (progress, messages, hints).
    QTextStream& out() { return out_; }
    QTextStream& err() { return err_; }
    // Whether progress may redraw a bar on standard error.
    bool errIsTerminal() const { return output_->errIsTerminal(); }
    // Who follows the run besides its output lines (the Station window's row); null when nobody.
    UnitObserver* observer() const { return observer_; }
    void setObserver(UnitObserver* observer) { observer_ = observer; }
    // Raw bytes on standard output, as they came from the controller.
    void writeOut(const QByteArray& bytes);
    // The name the bootloader showed in the connection check (the run log's "bootloader").
    QByteArray bootloaderName() const { return bootloaderName_; }
    void setBootloaderName(const QByteArray& name) { bootloaderName_ = name; }
    // The last value printed on standard output as "KEY: VALUE" (empty when none).
    QString printed(const QString& key) {
        out_.flush();
        return lines_->printed(key);
    }
    // The data of a window: its bytes and a line end, or {"key":"data",...} under --json.
    void writeData(const QByteArray& bytes);
    // One JSON line of an action's own (a table row), on standard output as it stands, after what was
    // printed before it.
    void writeJsonLine(const QByteArray& line);

    // The run log's record of this run, filled by the action from the run's outcomes; appended when the
    // action set `recordsRun` (a run that got past its command line).
    RunRecord& runRecord() { return runRecord_; }
    bool recordsRun() const { return recordsRun_; }
    void setRecordsRun(bool records) { recordsRun_ = records; }
    // When the lines of this session carried bytes.
    const LineUse& lineUse() const { return *lineUse_; }
    // This run's hold on its device: taken at the first open of a line of the session, kept across the
    // run's closes and reopens, let go with the session (one session is one run).
    const std::shared_ptr<RunHold>& runHold() const { return runHold_; }

    // The device a COM number opens in this run: --device, else the device the number is bound to.
    QString deviceFor(int port) const;

    // The port's failure, its cause and what to do, once on standard error.
    void reportPortError(const PortError& e);

private:
    CliOptions options_;
    std::shared_ptr<SessionOutput> output_;
    Public pub_;
    SettingsStore settings_;
    ScriptedOperator op_;
    PortMap portMap_;
    std::shared_ptr<TraceLog> trace_;
    Context ctx_;
    std::unique_ptr<JsonLineDevice> lines_;
    QByteArray bootloaderName_;
    RunRecord runRecord_;
    bool recordsRun_ = false;
    UnitObserver* observer_ = nullptr;
    std::shared_ptr<LineUse> lineUse_;
    std::shared_ptr<RunHold> runHold_;
    OutputDevice errDevice_;
    QTextStream out_;
    QTextStream err_;
};

} // namespace kor::cli
