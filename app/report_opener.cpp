#include "report_opener.h"

#include "core/report_page.h"
#include "core/run_log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <unistd.h>

namespace kor {

namespace {

// A page the browser was given is left for it this long; older ones are removed with the next.
constexpr qint64 kPageKeptSeconds = 3600;

} // namespace

UrlOpener desktopUrlOpener() {
    return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

QString ReportPageFolder() {
    return QDir(QDir::tempPath()).filePath(QStringLiteral("kor-upgrader-reports-%1").arg(::getuid()));
}

ReportOpened OpenStationReport(const SettingsStore& settings, const UrlOpener& open, QDate day) {
    ReportOpened r;
    const QString log = RunLog::resolvePath(settings);
    const QString folder = ReportPageFolder();
    // The folder is the user's own (mode 0700): another user of the machine can neither read the
    // station's results nor put a page of theirs in its place.
    if (!QDir().mkpath(folder) ||
        !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
        QFileInfo(folder).ownerId() != ::getuid()) {
        r.error = QStringLiteral("The folder %1 cannot be used for the report.").arg(folder);
        return r;
    }
    const QDateTime now = QDateTime::currentDateTime();
    for (const QFileInfo& old : QDir(folder).entryInfoList({QStringLiteral("report-*.html")}, QDir::Files))
        if (old.lastModified().secsTo(now) > kPageKeptSeconds) QFile::remove(old.filePath());

    const QStringList logs = QFileInfo(log).isFile() ? QStringList{log} : QStringList{};
    ReportPage page = buildReportPage(logs, day, day);
    if (logs.isEmpty()) page.period += QStringLiteral(" (no run log at %1 yet)").arg(log);
    r.page = QDir(folder).filePath(QStringLiteral("report-%1-%2.html")
                                       .arg(now.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")))
                                       .arg(QCoreApplication::applicationPid()));
    if (!writeReportPage(page, r.page, &r.error)) {
        r.error = QStringLiteral("The report %1 cannot be written: %2").arg(r.page, r.error);
        return r;
    }
    if (!open(QUrl::fromLocalFile(r.page))) {
        r.error =
            QStringLiteral("The report was written to %1, but no browser opened it. Open that file in a "
                           "browser.")
                .arg(r.page);
        return r;
    }
    r.ok = true;
    return r;
}

} // namespace kor
