// The canary runs as a child of a test, its output and exit status unread, as kor-cli and kor-sim run in
// the end-to-end tests: whatever it does shows only in the sanitizer reports that scripts/sanitize.sh
// collects from every process of the run.

#include "tests/support/qt_app.h"
#include "tests/support/sanitizer_reports.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

TEST(SanitizerCanary, RunsAsAChildWhoseStandardErrorNobodyReads) {
    kor::test::qtApp();
    const QString dir = qEnvironmentVariable("KOR_BIN_DIR");
    QProcess child;
    child.start(QDir(dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir)
                    .filePath(QStringLiteral("kor-sanitizer-canary")),
                {});
    ASSERT_TRUE(child.waitForStarted(30000)) << child.errorString().toStdString();
    const qint64 pid = child.processId();
    ASSERT_TRUE(child.waitForFinished(30000)) << child.errorString().toStdString();
    // As the helpers that start kor-cli and kor-sim do: a report on its standard error is kept.
    kor::test::keepSanitizerReport(QStringLiteral("kor-sanitizer-canary"), pid, child.readAllStandardError());
}

} // namespace
