#pragma once
// kor-cli as a service script runs it: a process with arguments, a settings store of the test's own,
// standard output, standard error and an exit status. Several may run side by side.

#include "tests/support/qt_app.h"
#include "tests/support/sanitizer_reports.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

namespace kor::test {

// $KOR_BIN_DIR/kor-cli (set by CTest), else beside the test program.
inline QString korCliPath() {
    qtApp(); // QProcess and the program's folder need the application object
    const QString dir = qEnvironmentVariable("KOR_BIN_DIR");
    return QDir(dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir)
        .filePath(QStringLiteral("kor-cli"));
}

struct CliResult {
    int status = -1; // -1: crashed or did not finish
    QString out, err;
};

class CliProcess {
public:
    // `extraEnv`: variables set for this run only (TZ=Europe/Rome, ...).
    CliProcess(const QString& settings, const QStringList& args, const QStringList& extraEnv = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("KOR_TRACE"));
        for (const QString& kv : extraEnv)
            env.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
        env.insert(QStringLiteral("KOR_SETTINGS"), settings);
        process_.setProcessEnvironment(env);
        process_.start(korCliPath(), args);
        if (process_.waitForStarted(5000)) pid_ = process_.processId();
    }
    // Its process id, once started (0 when it could not start).
    qint64 pid() const { return pid_; }
    // Waits up to `ms` for the end; true while it still runs. (The state of a QProcess follows its
    // process only in a wait or in the event loop.)
    bool runsAfter(int ms) {
        if (process_.state() != QProcess::NotRunning) process_.waitForFinished(ms);
        return process_.state() != QProcess::NotRunning;
    }
    // Waits up to `ms` until its standard error holds `text` `times` times (what it wrote so far is kept
    // for finish()); false when it did not.
    bool waitForError(const QString& text, int ms, int times = 1) {
        QElapsedTimer t;
        t.start();
        while (true) {
            errSoFar_ += process_.readAllStandardError();
            if (QString::fromLatin1(errSoFar_).count(text) >= times) return true;
            const qint64 left = ms - t.elapsed();
            if (left <= 0 || process_.state() == QProcess::NotRunning) return false;
            process_.waitForReadyRead(int(qMin<qint64>(left, 100)));
        }
    }
    CliResult finish(int timeoutMs) {
        CliResult r;
        r.err = QString::fromLatin1(errSoFar_);
        // A process that runsAfter() saw end has finished already: no wait would report it.
        if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(timeoutMs)) {
            process_.kill();
            process_.waitForFinished(1000);
            r.err = QStringLiteral("(did not finish)");
            return r;
        }
        r.status = process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
        r.out = QString::fromLatin1(process_.readAllStandardOutput());
        const QByteArray err = process_.readAllStandardError();
        keepSanitizerReport(QStringLiteral("kor-cli"), pid_, errSoFar_ + err);
        r.err += QString::fromLatin1(err);
        return r;
    }

private:
    QProcess process_;
    QByteArray errSoFar_;
    qint64 pid_ = 0;
};

} // namespace kor::test
