#pragma once
// Starts the controller simulator kor-sim on a pseudo-terminal for one test and reads back what it holds
// when the test is over. See sim/README.md for the scenario, dump and log formats.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <sys/types.h>

namespace kor::test {

// What kor-sim held when it stopped: its memories (absent bytes are erased, FF) and its "state" lines
// ("mode", "speed", "app_starts", "window.500", ...).
struct SimMemory {
    QMap<quint32, quint8> flash, eeprom, hvflash;
    QMap<QString, QString> state;

    // The bytes of one memory from `first` on, `count` of them, absent ones as FF.
    static QByteArray bytes(const QMap<quint32, quint8>& memory, quint32 first, int count);
};

class SimProcess {
public:
    // Starts $KOR_BIN_DIR/kor-sim (KOR_BIN_DIR is set by CTest; fall back to the folder of the running test
    // executable's ../bin or the same folder) with --scenario FILE --dump <temp> plus extraArgs, and waits
    // (at most 5 s) for the pty path on its first output line. A relative scenario name such as
    // "new-bootloader.ini" is looked up in $KOR_SOURCE_DIR/sim/scenarios.
    // extraArgs may hold "--log" without a file name (last, or followed by another option): the log then
    // goes to a temporary file that logText() reads. "--log -" logs to stderr, which is also kept in a
    // temporary file (error() and logText() read it).
    explicit SimProcess(const QString& scenario, const QStringList& extraArgs = {});
    // Writes `iniText` to a temporary scenario file and starts the simulator on it.
    static std::unique_ptr<SimProcess> fromText(const QString& iniText, const QStringList& extraArgs = {});
    ~SimProcess(); // stops it if still running

    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool started() const;
    QString error() const;   // why it did not start (its stderr)
    QString device() const;  // the tty path the tool opens
    SimMemory stop();        // SIGTERM, wait, parse and return the dump
    QString logText() const; // the exchange log, when started with --log

    pid_t pid() const { return pid_; }
    QString scenarioPath() const { return scenario_; }
    int exitStatus() const { return exitStatus_; } // after stop(): the exit status, -1 when killed

    // The simulator program this harness starts, and the folder of the shipped scenarios.
    static QString simulatorPath();
    static QString scenarioFolder();

private:
    void start(const QStringList& extraArgs);
    bool waitForExit(int timeoutMs);
    static SimMemory parseDump(const QByteArray& text);

    QString scenario_;
    QString ownedScenario_; // written by fromText, removed with the process
    QString tempDir_;       // holds the dump, stderr, a log and a scenario written by fromText
    QString dumpPath_, stderrPath_, logPath_;
    QString device_;
    QString error_;
    pid_t pid_ = -1;
    int stdoutFd_ = -1;
    int exitStatus_ = -1;
    bool running_ = false;
};

} // namespace kor::test
