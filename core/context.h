#pragma once
// What every window and engine routine is handed: the program-wide state, the settings store, the
// operator, the application folder, and a way to make the serial port object a window owns.

#include "core/public.h"
#include "platform/operator.h"
#include "platform/serial_line.h"
#include "platform/settings_store.h"

#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace kor {

// The serial port number (application KORupgrader, section Settings) as decimal text.
inline const QString kPortKey = QStringLiteral("Port");

// The path of the file `name` that a run of gang slot `slot` (0: a single run) writes in `appFolder`:
// "tmp.s19" for a single run, "tmp.slot2.s19" for slot 2.
QString runFileIn(const QString& appFolder, int slot, const QString& name);

struct Context {
    Public& pub;
    SettingsStore& settings;
    Operator& op;
    QString appFolder;
    // Makes the serial port object of one window (each window owns its own).
    std::function<std::unique_ptr<Line>()> lineFactory;
    // The program's command-line arguments, as the controller tools read them ("xhlad").
    QStringList arguments;
    // A port number for this run only (kor-cli --port): used in place of "Port", which stays untouched.
    std::optional<int> portOverride = std::nullopt;
    // A device for this run only (kor-cli --device): the line is that device, whatever COM number it has.
    QString deviceOverride = QString();

    // The slot of a gang run this run is (0: a single run). The files a run writes in the application
    // folder carry it in their names ("tmp.slot2.s19"), so that runs at once never share one.
    int slot = 0;

    // The stop of this run (a signal to end the program): every line it makes stops writing once it holds
    // a signal number. None: the run is never stopped that way.
    const std::atomic<int>* stop = nullptr;

    std::unique_ptr<Line> newLine() const {
        std::unique_ptr<Line> line = lineFactory();
        if (line && stop) line->setStop(stop);
        return line;
    }
    bool stopRequested() const { return stop && stop->load() != 0; }
    // The path of the file `name` ("tmp.s19", "update.txt") that this run writes in the application folder.
    QString runFile(const QString& name) const;

    // The settings value "Port" (application KORupgrader), trimmed, as a number; `fallback` is the
    // default of the reader ("1" for the windows, "0" for the port configuration dialog). A stored
    // value that is not a number reads as the fallback. `portOverride`, when set, takes its place.
    int portNumber(const QString& fallback = QStringLiteral("1")) const;
    QString portText(const QString& fallback = QStringLiteral("1")) const;
    // The line this run works on, as the station keeps what belongs to it: "COM3", or the --device path.
    QString lineName() const;
};

} // namespace kor
