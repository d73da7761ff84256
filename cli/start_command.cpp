// kor-cli start: leaves a controller with its application running. A script that ran `check` (which
// ends in the bootloader) calls it last, so the pump is not left waiting in its bootloader.

#include "cli_command.h"
#include "cli_session.h"
#include "link/bootloader_dialogue.h"
#include "link/connection_check.h"
#include "link/window_protocol.h"
#include "platform/clock.h"

namespace kor::cli {

namespace {

// The window the running application is asked for: the RS-485 address, which every application
// answers and which only reads.
constexpr int kWinProbe = 503;
// After "z" the controller leaves its bootloader and starts the application: the first read waits this
// long; ReadWindow's own attempts (about 8 s when silent) cover a slow start after that.
constexpr int kAfterStartMs = 1000;

const QString kRunPass = QStringLiteral("run: PASS");
const QString kRunFail = QStringLiteral("run: FAIL");

// A window answer of any kind (data or a refusal) comes from the running application; a bootloader
// answers no frame.
bool applicationAnswered(qint16 result) {
    return result != kWinNoAnswer;
}

class Starter {
public:
    explicit Starter(CliSession& session) : session_(session) {}

    int run() {
        int port = session_.context().portNumber();
        try {
            // 1. An application that already runs is left alone: no "z" goes out.
            session_.err() << "start: application " << session_.options().baud << ",N,8,1" << Qt::endl;
            if (applicationAnswers(&port)) return pass();

            // 2. The bootloader, at either of its speeds (after `check` it may be at 38400).
            QString speed;
            for (const QString& settings : {kLine9600, kLine38400}) {
                session_.err() << "start: bootloader " << settings << Qt::endl;
                if (bootloaderAnswers(settings, &port)) {
                    speed = settings;
                    break;
                }
            }
            if (speed.isEmpty()) {
                session_.op().show(silentLineText(port, session_.deviceFor(port)), Icon::Critical);
                return fail();
            }

            // 3. "z", then the application must answer.
            session_.err() << "start: z" << Qt::endl;
            {
                auto line = bootloaderLine(speed, &port);
                BootloaderDialogue(*line).startApplication();
                line->close();
            }
            Clock::waitYielding(kAfterStartMs);
            if (applicationAnswers(&port)) return pass();

            // 4. Still the bootloader: it found no valid application to start.
            if (bootloaderAnswers(speed, &port)) {
                session_.op().show(
                    QStringLiteral("The controller stays in its bootloader after \"z\": its flash holds no "
                                   "valid application. Program it (kor-cli program --flash LISTING --run) "
                                   "and start it again."),
                    Icon::Critical);
            } else {
                session_.op().show(
                    QStringLiteral("The controller's application did not answer after \"z\" (window %1), "
                                   "and no bootloader answers either. %2")
                        .arg(kWinProbe)
                        .arg(silentLineText(port, session_.deviceFor(port))),
                    Icon::Critical);
            }
            return fail();
        } catch (const PortError& e) {
            session_.reportPortError(e);
            return kExitPort;
        }
    }

private:
    bool applicationAnswers(int* port) {
        auto line = session_.openApplicationLine();
        *port = line->portNumber();
        QByteArray data;
        const qint16 result = ReadWindow(*line, session_.pub(), session_.op(), kWinProbe, data, true);
        line->close();
        return applicationAnswered(result);
    }

    std::unique_ptr<Line> bootloaderLine(const QString& settings, int* port) {
        auto line = session_.context().newLine();
        line->setInputLength(0);
        line->setPortNumber(session_.context().portNumber());
        line->setHandshaking(Handshaking::None);
        line->setSettings(settings);
        *port = line->portNumber();
        line->open();
        line->discardInput();
        return line;
    }

    // A CR is answered with the bootloader's prompt (" :" or "? ").
    bool bootloaderAnswers(const QString& settings, int* port) {
        auto line = bootloaderLine(settings, port);
        const QByteArray prompt = BootloaderDialogue(*line).askPrompt();
        line->close();
        return !prompt.isEmpty();
    }

    int pass() {
        session_.out() << kRunPass << Qt::endl;
        return kExitOk;
    }
    int fail() {
        session_.out() << kRunFail << Qt::endl;
        return kExitFailed;
    }

    CliSession& session_;
};

int runStart(CliSession& session, const QStringList&) {
    return Starter(session).run();
}

} // namespace

extern const CliCommand kStartCommand = {
    QStringLiteral("start"),
    QStringLiteral("start"),
    QStringLiteral(
        "Starts the controller's application from its bootloader (\"z\"), as after `check`. A controller\n"
        "whose application already answers a window read gets nothing sent. Prints \"run: PASS\" when the\n"
        "application answers window 503 at the end, else \"run: FAIL\" with the message on standard error\n"
        "(a controller still in its bootloader after \"z\" holds no valid application).\n"
        "Exit 0 for PASS, 1 for FAIL, 2 when the port failed."),
    0,
    0,
    runStart,
};

} // namespace kor::cli
