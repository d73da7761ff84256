/*
 * Walks through the shell's windows on a chain of single-shot timers and saves each one as a PNG
 * in the given folder. Each step is queued only from the step before it, so the order is fixed:
 * splash, then (after the splash's finished signal) the main window, the configuration dialog, its
 * Combo232 list, the Station window, and finally a click on Exit. Each timer waits kSettleMs so
 * the window is mapped and painted before the grab. The timers use the splash or main window as
 * their context, so they are dropped if that window is destroyed.
 */
#include "screenshot_tour.h"

#include "app/configuration_form.h"
#include "app/main_form.h"
#include "app/presentation_form.h"
#include "app/station_form.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace kor {

namespace {

// Time for a window to be mapped and painted before it is grabbed.
constexpr int kSettleMs = 400;

// Reports each grab on stderr, success or failure. A null widget counts as a failure rather than
// stopping the tour.
void save(QWidget* w, const QString& folder, const QString& name) {
    const QString path = QDir(folder).filePath(name);
    if (!w || !w->grab().save(path))
        std::fprintf(stderr, "screenshot %s failed\n", qPrintable(path));
    else
        std::fprintf(stderr, "screenshot %s\n", qPrintable(path));
}

} // namespace

void StartScreenshotTour(const QString& folder, PresentationForm& splash, MainForm& main) {
    QDir().mkpath(folder);
    QTimer::singleShot(kSettleMs, &splash,
                       [&splash, folder] { save(&splash, folder, QStringLiteral("splash.png")); });
    // The main-window steps begin only when the splash window finishes, not when the tour starts.
    QObject::connect(&splash, &PresentationForm::finished, &main, [&main, folder] {
        QTimer::singleShot(kSettleMs, &main, [&main, folder] {
            save(&main, folder, QStringLiteral("main.png"));
            main.CmdConfig->click();
            QTimer::singleShot(kSettleMs, &main, [&main, folder] {
                // The dialog opened by the click is looked up through the main window after the
                // delay. When none is open, the tour skips straight to Exit so the program still
                // ends.
                ConfigurationForm* config = main.configurationForm();
                save(config, folder, QStringLiteral("configuration.png"));
                if (!config) {
                    main.CmdExit->click();
                    return;
                }
                // The open list is a separate top-level popup window, so it is grabbed through
                // view()->window() and not through the dialog.
                config->Combo232->showPopup();
                QTimer::singleShot(kSettleMs, &main, [&main, folder] {
                    // The dialog is looked up again because it may have closed during the delay.
                    ConfigurationForm* config = main.configurationForm();
                    if (config) {
                        save(config->Combo232->view()->window(), folder,
                             QStringLiteral("configuration-list.png"));
                        config->Combo232->hidePopup();
                        config->CmdClose->click();
                    }
                    // The Station window, as it opens with the ports it offers.
                    QTimer::singleShot(kSettleMs, &main, [&main, folder] {
                        main.CmdStation->click();
                        QTimer::singleShot(kSettleMs, &main, [&main, folder] {
                            StationForm* station = main.stationForm();
                            save(station, folder, QStringLiteral("station.png"));
                            if (station) station->close();
                            // Exit comes one settle delay after the Station window is closed, and
                            // it ends the program.
                            QTimer::singleShot(kSettleMs, &main, [&main] { main.CmdExit->click(); });
                        });
                    });
                });
            });
        });
    });
}

} // namespace kor
