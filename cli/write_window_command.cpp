// kor-cli write-window W DATA: writes one window of the running application, as WriteWindow does.

#include "cli_command.h"
#include "cli_session.h"
#include "link/window_protocol.h"
#include "window_argument.h"

namespace kor::cli {

namespace {

int runWriteWindow(CliSession& session, const QStringList& args) {
    int window = 0;
    if (!parseWindow(args.at(0), &window)) {
        session.err() << "kor-cli: " << windowArgumentError(args.at(0)) << Qt::endl;
        return kExitUsage;
    }
    // Frames carry one byte per character; a character the line cannot carry would be changed silently.
    const QString text = args.at(1);
    for (const QChar c : text) {
        if (c.unicode() > 0xFF) {
            session.err() << "kor-cli: the data holds a character that is not one byte: " << c << Qt::endl;
            return kExitUsage;
        }
    }
    try {
        auto line = session.openApplicationLine();
        const qint16 result = WriteWindow(*line, session.pub(), session.op(), window, text.toLatin1(), false);
        line->close();
        return result == kWinData || result == kWinAck ? kExitOk : kExitFailed;
    } catch (const PortError& e) {
        session.reportPortError(e);
        return kExitPort;
    }
}

} // namespace

extern const CliCommand kWriteWindowCommand = {
    QStringLiteral("write-window"),
    QStringLiteral("write-window W DATA"),
    QStringLiteral(
        "Writes DATA to window W (0..999) of the running application. Exit 0 when it was acknowledged\n"
        "(or answered with data); otherwise 1 with the message the window would show on standard\n"
        "error; 2 when the port failed."),
    2,
    2,
    runWriteWindow,
};

} // namespace kor::cli
