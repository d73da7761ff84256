#pragma once
// Everything one unit's run needs to talk to a controller as the windows do: program-wide state, the
// settings store, an operator that answers as its client said and echoes every message on standard error,
// and a line factory that honours the session's device and trace. A client (kor-cli, a Station row) makes
// one per run, with the output its lines go to.

#include "core/context.h"
#include "core/run_log.h"
#include "json_output.h"
#include "platform/port_map.h"
#include "session_output.h"
#include "unit_words.h"

#include <QList>
#include <QTextStream>
#include <memory>
#include <optional>

namespace kor {

class TraceLog;
struct LineUse;
class RunHold;
class UnitObserver;

// How a session is set up: its line, its files and how its questions are answered.
struct SessionOptions {
    std::optional<int> port; // COM number for this run only
    QString device;          // a tty in place of the COM mapping
    // Every line given, in order. More than one port or more than one device makes a gang run: one slot
    // per entry, slot K the K-th (`port` and `device` are then those of no slot).
    struct SlotTarget {
        std::optional<int> port;
        QString device;
    };
    QList<SlotTarget> targets;
    int slot = 0; // the slot this session runs in a gang run; 0 for a single run
    // No person answers (a Station row): a question that neither the standing answer (`answerYes`) nor the
    // run itself answers fails the run, with the question as its reason.
    bool noQuestions = false;
    QString settingsFile;                  // the settings store (empty: the default one)
    QString appDir;                        // the application folder (empty: found as the tool finds it)
    QString traceFile;                     // the line trace, "-" for standard error (empty: KOR_TRACE)
    bool noTrace = false;                  // no trace at all (a session that sends nothing)
    bool halvik = false;                   // the Halvik mode of the windows
    std::optional<int> address;            // the controller's address
    std::optional<bool> answerYes;         // the standing answer to every question
    std::optional<QString> deviceType;     // the device type of the unit
    std::optional<QString> customer;       // the customer code
    QString baud = QStringLiteral("9600"); // the running application's line rate
    QString backupDir;                     // where the reading run writes its backup
    bool json = false;                     // standard output as JSON lines
    QString runLog;                        // the run log in place of the setting RunLog
    // The client's words for what the engine tells its user.
    std::shared_ptr<const UnitWords> words = std::make_shared<UnitWords>();

    // The number of slots: 1 for a single run (at most one port and one device).
    int slotCount() const;
    // The setup of slot `k` (1..slotCount()) of a gang run: its own port or device, its own trace file
    // (FILE.slotK).
    void takeSlot(int k);
};

class UnitSession {
public:
    // `output`: where standard output and standard error go (a gang run gives each slot its own).
    explicit UnitSession(const SessionOptions& options, const QStringList& arguments,
                         std::shared_ptr<SessionOutput> output = processOutput());
    ~UnitSession();
    UnitSession(const UnitSession&) = delete;
    UnitSession& operator=(const UnitSession&) = delete;

    const SessionOptions& options() const { return options_; }
    const UnitWords& words() const { return *options_.words; }
    Context& context() { return ctx_; }
    Public& pub() { return pub_; }
    SettingsStore& settings() { return settings_; }
    ScriptedOperator& op() { return op_; }

    // A line configured as the windows configure theirs for the running application (port number, no
    // handshaking, the session's baud, one character per read) and opened. Throws PortError.
    std::unique_ptr<Line> openApplicationLine();

    // Standard output (results) and standard error (progress, messages, hints).
    QTextStream& out() { return out_; }
    QTextStream& err() { return err_; }
    // A message of the engine's on standard error, one line, after the client's prefix.
    void tell(const QString& text);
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
    // The data of a window: its bytes and a line end, or {"key":"data",...} as JSON.
    void writeData(const QByteArray& bytes);
    // One JSON line of an action's own (a table row), on standard output as it stands, after what was
    // printed before it.
    void writeJsonLine(const QByteArray& line);

    // The run log's record of this run, filled from the run's outcomes; appended when the run set
    // `recordsRun` (a run that got past its job's own checks).
    RunRecord& runRecord() { return runRecord_; }
    bool recordsRun() const { return recordsRun_; }
    void setRecordsRun(bool records) { recordsRun_ = records; }
    // When the lines of this session carried bytes.
    const LineUse& lineUse() const { return *lineUse_; }
    // This run's hold on its device: taken at the first open of a line of the session, kept across the
    // run's closes and reopens, let go with the session (one session is one run).
    const std::shared_ptr<RunHold>& runHold() const { return runHold_; }

    // The unit's own line trace into `path` as well (beside a trace asked for): before the run's first line.
    // False when the file cannot be written.
    bool traceUnitInto(const QString& path);

    // The device a COM number opens in this run: the session's device, else the one the number is bound to.
    QString deviceFor(int port) const;

    // The port's failure, its cause and what to do, once on standard error.
    void reportPortError(const PortError& e);

private:
    SessionOptions options_;
    std::shared_ptr<SessionOutput> output_;
    Public pub_;
    SettingsStore settings_;
    ScriptedOperator op_;
    PortMap portMap_;
    std::shared_ptr<TraceLog> trace_;
    std::shared_ptr<TraceLog> unitTrace_;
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

} // namespace kor
