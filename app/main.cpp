// kor-upgrader: the windowed service tool. See app/command_line.h for the options.

#include "app/application_steps.h"
#include "app/command_line.h"
#include "app/main_form.h"
#include "app/presentation_form.h"
#include "app/production_form.h"
#include "app/screenshot_tour.h"
#include "app/window_lines.h"
#include "core/context.h"
#include "platform/gui_operator.h"
#include "platform/port_map.h"
#include "platform/settings_store.h"
#include "platform/stop_signals.h"
#include "platform/trace_log.h"
#include "unit/recipe.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <memory>
#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

int main(int argc, char** argv) {
    using namespace kor;
    // --help, --version and a wrong command line are answered before Qt looks for a display, so that they
    // work on a console, in a package test or over ssh. Qt's own options (-platform, -style) are ordinary
    // words to this first reading and are taken out by QApplication before the second.
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    const CommandLine early = CommandLine::parse(raw);
    if (early.help) {
        std::fputs(qPrintable(CommandLine::usage()), stdout);
        return 0;
    }
    if (early.version) {
        std::fputs(qPrintable(CommandLine::versionText() + QLatin1Char('\n')), stdout);
        return 0;
    }
    if (!early.error.isEmpty()) {
        std::fprintf(stderr, "kor-upgrader: %s\n%s", qPrintable(early.error),
                     qPrintable(CommandLine::usage()));
        return 2;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(kAppKORupgrader);
    // The program ends with the main window (its Exit button or close box), not when the splash closes or
    // when the main window hides behind the port configuration dialog.
    QApplication::setQuitOnLastWindowClosed(false);

    QStringList rest = QApplication::arguments();
    rest.removeFirst();
    const CommandLine options = CommandLine::parse(rest);

    Public pub;
    SettingsStore settings(options.resolvedSettingsPath());
    GuiOperator op;
    PortMap portMap(settings);
    std::shared_ptr<TraceLog> trace;
    if (const QString path = options.resolvedTracePath(); !path.isEmpty()) {
        trace = std::make_shared<TraceLog>(path);
        if (!trace->isOpen())
            std::fprintf(stderr, "kor-upgrader: cannot write the trace %s\n", qPrintable(path));
    }
    WindowLines lines(portMap, trace);
    Context ctx{pub,           settings, op, options.resolvedAppDir(), [&lines] { return lines.make(); },
                options.passOn};

    ProgrammingSequence::Steps steps = ApplicationSteps(ctx);
    steps.holdDevice = [&lines] { return lines.holdSequence(); };
    MainForm mainForm(ctx, steps);
    // A station that pins an approved recipe opens in operator mode: the Production window in place of
    // the main window's free choice, until the engineer leaves it.
    ProductionForm production(ctx);
    PresentationForm splash(ctx);
    QObject::connect(&splash, &PresentationForm::finished, &mainForm, [&mainForm, &production, &ctx] {
        if (!ctx.settings.value(kAppKORupgrader, kRecipeSection, kRecipeKey).trimmed().isEmpty()) {
            production.load();
            production.show();
            return;
        }
        mainForm.load();
        mainForm.show();
    });
    QObject::connect(&mainForm, &MainForm::operatorModeAsked, &production, [&mainForm, &production] {
        mainForm.hide();
        production.load();
        production.show();
    });
    QObject::connect(&production, &ProductionForm::leftOperatorMode, &mainForm, [&mainForm] {
        mainForm.load();
        mainForm.show();
    });
    QObject::connect(&production, &QDialog::finished, &app, &QApplication::quit, Qt::QueuedConnection);
    QObject::connect(&mainForm, &MainForm::programEnded, &app, &QApplication::quit, Qt::QueuedConnection);

    // SIGTERM, SIGHUP (a shutdown, a closed session) and SIGINT close every window as its Close does: a
    // window whose run is in progress lets it end and record first, and is asked again until none is
    // left; then the program ends with the signal's status. A second signal ends it at once.
    StopSignals::install();
    QTimer closing;
    closing.setInterval(200);
    QObject::connect(&closing, &QTimer::timeout, &app, [&app] {
        bool open = false;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible()) continue;
            open = true;
            w->close();
        }
        if (!open) app.exit(StopSignals::exitStatus(StopSignals::received().load()));
    });
    std::unique_ptr<QSocketNotifier> stopNotifier;
    if (StopSignals::notifyFd() >= 0) {
        stopNotifier = std::make_unique<QSocketNotifier>(StopSignals::notifyFd(), QSocketNotifier::Read);
        QObject::connect(stopNotifier.get(), &QSocketNotifier::activated, &app, [&closing, &stopNotifier] {
#if defined(Q_OS_UNIX)
            char byte = 0;
            [[maybe_unused]] const auto got = ::read(StopSignals::notifyFd(), &byte, 1);
#endif
            stopNotifier->setEnabled(false);
            closing.start();
        });
    }

    splash.load();
    splash.show();
    if (!options.screenshotDir.isEmpty()) StartScreenshotTour(options.screenshotDir, splash, mainForm);
    const int status = app.exec();
    // The main window's close ends the event loop on its own: a signal's status still wins.
    if (const int signal = StopSignals::received().load(); signal != 0)
        return StopSignals::exitStatus(signal);
    return status;
}
