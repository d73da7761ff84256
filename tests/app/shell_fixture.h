#pragma once
// What every window test of the shell starts from: one application object, a temporary settings store and
// application folder, fresh program-wide state, a scripted operator and real serial lines mapped by the
// temporary store (so a test binds COM<n> to a pseudo-terminal it opened itself).

#include "core/context.h"
#include "core/public.h"
#include "platform/operator.h"
#include "platform/port_map.h"
#include "platform/serial_port_line.h"
#include "platform/settings_store.h"
#include "tests/platform/qt_print.h"
#include "tests/support/qt_app.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kor::test {

class ShellTest : public ::testing::Test {
protected:
    ShellTest() { qtApp(); }

    QString iniPath() const { return dir.filePath(QStringLiteral("KORupgrader.ini")); }
    QByteArray iniBytes() const {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void bind(int port, const QString& device) {
        settings.setValue(kAppKORupgrader, kSectionPorts, QStringLiteral("COM%1").arg(port), device);
    }
    QString storedPort() const { return settings.get(kAppKORupgrader, kPortKey, QStringLiteral("absent")); }

    QTemporaryDir dir;
    SettingsStore settings{dir.filePath(QStringLiteral("KORupgrader.ini"))};
    PortMap portMap{settings};
    Public pub;
    ScriptedOperator op;
    // Replaceable: a test may hand out scripted lines instead.
    std::function<std::unique_ptr<Line>()> makeLine = [this] {
        return std::make_unique<SerialPortLine>(portMap);
    };
    Context ctx{pub, settings, op, dir.path(), [this] { return makeLine(); }, {}};
};

} // namespace kor::test
