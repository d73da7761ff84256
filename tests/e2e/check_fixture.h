#pragma once
// The tool's engine against kor-sim over a real pseudo-terminal: a settings store of the test's own
// with COM1 bound to the simulator, a scripted operator, and real serial lines (QSerialPort).

#include "core/context.h"
#include "platform/port_map.h"
#include "platform/serial_port_line.h"
#include "platform/settings_store.h"
#include "platform/trace_log.h"
#include "tests/support/sim_process.h"

#include "tests/support/qt_app.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace kor::test {

// Real lines wait in local event loops: the test program needs its application object.
inline QCoreApplication& e2eApp() {
    return qtApp();
}

struct SimFixture : ::testing::Test {
    SimFixture()
        : store(dir.filePath(QStringLiteral("KORupgrader.ini"))),
          map(store), ctx{pub, store, op, dir.path(), [this] { return makeLine(); }, {}} {
        e2eApp();
        // KOR_TRACE=FILE keeps the bytes of a failing run for a person to read.
        const QString trace = qEnvironmentVariable("KOR_TRACE");
        if (!trace.isEmpty()) traceLog = std::make_shared<TraceLog>(trace);
    }

    // Starts the simulator and binds COM1 to it, as "kor-cli bind 1 PATH" does.
    bool startSim(const QString& scenario, const QStringList& extraArgs = {}) {
        sim = std::make_unique<SimProcess>(scenario, extraArgs);
        return bindSim();
    }
    bool startSimText(const QString& ini, const QStringList& extraArgs = {}) {
        sim = SimProcess::fromText(ini, extraArgs);
        return bindSim();
    }

    std::unique_ptr<Line> makeLine() {
        auto line = std::make_unique<SerialPortLine>(map);
        if (traceLog) line->setTrace(traceLog);
        return line;
    }

    QTemporaryDir dir;
    Public pub;
    ScriptedOperator op;
    SettingsStore store;
    PortMap map;
    Context ctx;
    std::shared_ptr<TraceLog> traceLog;
    std::unique_ptr<SimProcess> sim;

private:
    bool bindSim() {
        if (!sim->started()) return false;
        store.setValue(kAppKORupgrader, kSectionPorts, QStringLiteral("COM1"), sim->device());
        store.set(kAppKORupgrader, QStringLiteral("Port"), QStringLiteral("1"));
        return true;
    }
};

} // namespace kor::test
