#pragma once
// What the window tests that run units against kor-sim share: serving a window's events until its runs
// have ended, and a throttled ORVELANDA GP 300 of its own serial number and pressure gain.

#include "tests/support/sim_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

namespace kor::test {

// Serves the window's events until it runs nothing any more (or `limitMs`); false when it still runs.
template <class Form> bool waitUntilIdle(const Form& form, int limitMs = 120000) {
    QElapsedTimer t;
    t.start();
    while (form.running() && t.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    QCoreApplication::processEvents();
    return !form.running();
}

// The pump of sim/scenarios/reading-orvelanda.ini with `serial` in window 323 and `gain` in window 120,
// throttled, and `extra` scenario lines after it.
inline QString orvelandaPump(const QString& serial, const QString& gain, const QString& extra = QString()) {
    QFile f(QDir(SimProcess::scenarioFolder()).filePath(QStringLiteral("reading-orvelanda.ini")));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QString ini = QString::fromLatin1(f.readAll());
    ini.replace(QLatin1String("323 = ORV-00042"), QStringLiteral("323 = ") + serial);
    ini.replace(QLatin1String("120 = 1.5000"), QStringLiteral("120 = ") + gain);
    ini.replace(QLatin1String("[controller]\n"), QLatin1String("[controller]\nthrottle = true\n"));
    return ini + extra;
}

// A parameter listing of that pump's device (GP 300, ORVELANDA): its calibration at 0 and blank identity
// words, for an update that keeps the pump's own.
inline QByteArray orvelandaListing() {
    QByteArray listing = "512\r\n2,VREF,4096\r\n2,CAL_P_GAIN,0\r\n2,CAL_P_OFFSET,0\r\n2,CAL_TEMP_GAIN,0\r\n"
                         "2,CAL_TEMP_OFFSET,0\r\n2,crc_fp,38918\r\n";
    for (int i = 0; i < 15; ++i)
        listing += "2,ORV_IDWORD,8224\r\n";
    return listing + "2,VE,250\r\n";
}

} // namespace kor::test
