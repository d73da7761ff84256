#pragma once
// What a programming test needs around the window or the run: a fresh Public, a settings store and an
// application folder in a temporary folder, a scripted operator, and the window's line (a ScriptedLine,
// or a real port bound to kor-sim).

#include "core/context.h"
#include "paced_line.h"
#include "platform/port_map.h"
#include "platform/serial_port_line.h"
#include "platform/settings_store.h"
#include "tests/support/scripted_line.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace kor::test {

class RunFixture : public ::testing::Test {
protected:
    RunFixture()
        : settings_(dir_.filePath(QStringLiteral("KORupgrader.ini"))),
          ports_(settings_), ctx_{pub_, settings_, op_, dir_.path(), [this] { return makeLine(); }, {}} {
        pub_.PortSettings = QStringLiteral("38400,N,8,1");
        pub_.BootType = QStringLiteral("NEWBOOT");
        pub_.BootOffersEeprom = true;
    }

    // The next line made is a PacedLine (kept in scripted_ and paced_) unless a device is bound to COM1.
    std::unique_ptr<Line> makeLine() {
        if (!device_.isEmpty()) return std::make_unique<SerialPortLine>(ports_, device_);
        auto l = std::make_unique<PacedLine>();
        scripted_ = l.get();
        paced_ = l.get();
        if (prepare_) prepare_(*l);
        return l;
    }

    QString file(const QString& name, const QByteArray& content) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    QString setting(const QString& key) const { return settings_.get(kAppKORupgrader, key); }
    void setSetting(const QString& key, const QString& v) { settings_.set(kAppKORupgrader, key, v); }

    QTemporaryDir dir_;
    Public pub_;
    SettingsStore settings_;
    PortMap ports_;
    ScriptedOperator op_;
    Context ctx_;
    ScriptedLine* scripted_ = nullptr;
    PacedLine* paced_ = nullptr;
    std::function<void(ScriptedLine&)> prepare_;
    QString device_; // a tty (kor-sim) in place of the scripted line
};

} // namespace kor::test
