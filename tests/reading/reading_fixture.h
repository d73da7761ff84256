#pragma once
// The reading engine without a controller: a temporary application folder holding a config.cfg and read
// lists of the test's own, fresh program-wide state, a scripted operator and a line factory that counts
// the lines asked for (a refused run asks for none).

#include "core/context.h"
#include "core/public.h"
#include "platform/operator.h"
#include "platform/port_map.h"
#include "platform/serial_port_line.h"
#include "platform/settings_store.h"
#include "tests/platform/qt_print.h"
#include "tests/support/qt_app.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kor::test {

// A config.cfg with CR LF line ends from lines.
inline QByteArray crlf(const QStringList& lines) {
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1();
}

// Two customers and two header sections (HeaderSectionNames 0..2); "GP 300" reads gp.lst.
inline QStringList smallConfig() {
    return {
        "[CUSTOMER]", "2", "[NORDAX]", "GP 300,gp.lst,GEN", "7QRM, q.lst ,GEN", "[3030]", "GP 300,gp.lst,GEN",
        "[HEADER]",   "2", "[GEN]",    ",ID_WORD,",         ",ID_WORD,",        "[P415]", ",SERIAL_NUM_W1,",
        "[END]"};
}

class ReadingTest : public ::testing::Test {
protected:
    ReadingTest() {
        qtApp();
        settings.set(kAppKORupgrader, QStringLiteral("BackupFolder"),
                     dir.filePath(QStringLiteral("backups")));
    }

    void write(const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    QTemporaryDir dir;
    SettingsStore settings{dir.filePath(QStringLiteral("KORupgrader.ini"))};
    PortMap portMap{settings};
    Public pub;
    ScriptedOperator op;
    int linesMade = 0;
    Context ctx{pub,
                settings,
                op,
                dir.path(),
                [this]() -> std::unique_ptr<Line> {
                    ++linesMade;
                    return std::make_unique<SerialPortLine>(portMap);
                },
                {}};
};

} // namespace kor::test
