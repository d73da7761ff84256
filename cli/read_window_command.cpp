// kor-cli read-window W: one window of the running application, as ReadWindow reads it.

#include "cli_command.h"
#include "cli_session.h"
#include "link/window_protocol.h"
#include "window_argument.h"

namespace kor::cli {

namespace {

// Validates W before anything is opened. A bad W prints windowArgumentError's reason and returns
// kExitUsage.
int runReadWindow(CliSession& session, const QStringList& args) {
    int window = 0;
    if (!parseWindow(args.at(0), &window)) {
        session.err() << "kor-cli: " << windowArgumentError(args.at(0)) << Qt::endl;
        return kExitUsage;
    }
    try {
        auto line = session.openApplicationLine();
        QByteArray data;
        const qint16 result = ReadWindow(*line, session.pub(), session.op(), window, data, false);
        // The line is closed before the data is printed, on every answer that returns normally.
        line->close();
        // Data is printed for a bad-data answer too, but only a clean data answer exits kExitOk.
        if (result == kWinData || result == kWinBadData) {
            session.writeData(data);
        }
        return result == kWinData ? kExitOk : kExitFailed;
    } catch (const PortError& e) {
        session.reportPortError(e);
        return kExitPort;
    }
}

} // namespace

// The action's name, synopsis and help text, with runReadWindow as the handler.
extern const CliCommand kReadWindowCommand = {
    QStringLiteral("read-window"),
    QStringLiteral("read-window W"),
    QStringLiteral(
        "Reads window W (0..999) of the running application and prints its data. Exit 0 for a data\n"
        "answer; otherwise 1 with the message the window would show on standard error (data with\n"
        "characters outside 32..127 is printed all the same); 2 when the port failed."),
    1,
    1,
    runReadWindow,
};

} // namespace kor::cli
