#pragma once
// The tool's engine against kor-sim over a real pseudo-terminal: a settings store of the test's own
// with COM1 bound to the simulator, a scripted operator, and real serial lines (QSerialPort).

#include "core/context.h"
#include "platform/port_map.h"
#include "platform/serial_port_line.h"
#include "platform/settings_store.h"
#include "platform/trace_log.h"
#include "programming/srecord_writer.h"
#include "tests/support/sim_process.h"

#include "tests/support/qt_app.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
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

// A settings store `name` of the test's own in `dir`, with COM1 bound to `device` and chosen, as
// "kor-cli bind 1 DEVICE" leaves it: the store kor-cli is given with --settings.
inline QString boundStore(const QTemporaryDir& dir, const QString& name, const QString& device) {
    const QString path = dir.filePath(name);
    SettingsStore s(path);
    s.setValue(kAppKORupgrader, kSectionPorts, QStringLiteral("COM1"), device);
    s.set(kAppKORupgrader, QStringLiteral("Port"), QStringLiteral("1"));
    return path;
}
inline QString boundStore(const QTemporaryDir& dir, const QString& device) {
    return boundStore(dir, QStringLiteral("s.ini"), device);
}

// The EEPROM image of a parameter listing as the controller stores it: each record's value rounded to an
// integer (a half to the even neighbour), in its size, most significant byte first, packed from the base
// address.
inline QByteArray eepromImageOf(const QByteArray& listing) {
    QByteArray image;
    const QList<QByteArray> lines = listing.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].trimmed().split(',');
        if (f.size() < 3) continue;
        const int size = f[0].trimmed().toInt();
        const qint64 v = qint64(std::nearbyint(f[2].trimmed().toDouble()));
        for (int b = size - 1; b >= 0; --b)
            image.append(char((v >> (8 * b)) & 0xFF));
    }
    return image;
}

// Writes `text` as the file `name` of `dir`; its path.
inline QString writeFile(const QTemporaryDir& dir, const char* name, const QByteArray& text) {
    const QString path = dir.filePath(QLatin1String(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
}

// `bytes` bytes of program data that no two neighbouring records share.
inline QByteArray listingData(int bytes) {
    QByteArray data;
    for (int i = 0; i < bytes; ++i)
        data.append(char((i * 13 + 7) & 0xFF));
    return data;
}

// A program listing of listingData(bytes) from `address`: S0, data records, S9.
inline QString writeListing(const QTemporaryDir& dir, const char* name, int bytes, quint32 address) {
    QByteArray text = SRecordWriter::header("app") + "\r\n";
    for (const auto& r : SRecordWriter::dataRecords(address, listingData(bytes)))
        text += r + "\r\n";
    text += SRecordWriter::end('9', 0) + "\r\n";
    return writeFile(dir, name, text);
}

// The shipped application folder's data (config.cfg, the read lists) as the build copies it beside the
// programs, copied into `dir`.
inline void copyShippedData(const QTemporaryDir& dir, const QString& programFolder) {
    const QDir data(programFolder);
    for (const QString& f : data.entryList({QStringLiteral("config.cfg"), QStringLiteral("*.lst")}))
        ASSERT_TRUE(QFile::copy(data.filePath(f), dir.filePath(f))) << qPrintable(f);
}

// The lines of `text` that start with `prefix`, without it.
inline QStringList linesOf(const QString& text, const QString& prefix) {
    QStringList out;
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (line.startsWith(prefix)) out << line.mid(prefix.size());
    return out;
}

// A file's bytes, "(missing)" when it cannot be read.
inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

} // namespace kor::test
