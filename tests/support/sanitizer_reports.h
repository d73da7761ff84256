#pragma once
// Under scripts/sanitize.sh (KOR_SANITIZER_REPORTS names its report folder): a program a test started
// whose standard error holds a sanitizer report has that report kept there as report.PROGRAM.PID, beside
// those the sanitizers write themselves. AddressSanitizer writes its own through log_path; GCC's
// UndefinedBehaviorSanitizer, loaded beside it, writes to standard error whatever log_path says, and a
// test reads its programs' standard error only for what it checks.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace kor::test {

inline void keepSanitizerReport(const QString& program, qint64 pid, const QByteArray& standardError) {
    const QString folder = qEnvironmentVariable("KOR_SANITIZER_REPORTS");
    if (folder.isEmpty()) return;
    if (!standardError.contains("runtime error:") && !standardError.contains("Sanitizer")) return;
    QFile f(QDir(folder).filePath(QStringLiteral("report.%1.%2").arg(program).arg(pid)));
    if (f.open(QIODevice::Append)) f.write(standardError);
}

} // namespace kor::test
