#pragma once
// Today's report of this station, one click from the windows: the station's run log turned into the
// report page, written into a folder of the tool's own under the system's temporary folder, and handed to
// the desktop's browser.

#include <QDate>
#include <QString>
#include <QUrl>
#include <functional>

namespace kor {

class SettingsStore;

// Asks the desktop to open a page (QDesktopServices::openUrl by default; tests record the request).
using UrlOpener = std::function<bool(const QUrl&)>;
UrlOpener desktopUrlOpener();

struct ReportOpened {
    bool ok = false;
    QString page;  // the page written
    QString error; // why there is none, or why it did not open
};

// The report of `day` from the station's run log (the setting RunLog, else beside the settings store),
// written as a page and opened with `open`. Pages older than an hour in the tool's folder go first.
ReportOpened OpenStationReport(const SettingsStore& settings, const UrlOpener& open,
                               QDate day = QDate::currentDate());

// The folder of the pages: "kor-upgrader-reports-UID" in the system's temporary folder, the user's own.
QString ReportPageFolder();

} // namespace kor
