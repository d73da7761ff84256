// kor-sim: a pump controller on the far side of a pseudo-terminal. See sim/README.md.

#include "controller.h"
#include "dump_writer.h"
#include "exchange_log.h"
#include "pty_line.h"
#include "scenario.h"
#include "uart.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// Status 2 is for bad arguments or an unreadable scenario, and 1 for failures while setting up or
// dumping. Help, a clean stop and an already gone parent end with 0.
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

// Empty strings mean the option was not given.
struct Options {
    QString scenario, link, dump, log;
    int deliveryLatencyMs = -1; // -1: as the scenario says
    bool throttle = false;
    bool exitWithParent = false;
};

// Prints the usage text, then the scenario-format section cut from the README, which is built in
// as a Qt resource. The section is the text between the two markers. If the resource or either
// marker is missing, a pointer to the README is printed instead.
void printHelp() {
    QByteArray readme;
    QFile f(QStringLiteral(":/kor-sim/README.md"));
    if (f.open(QIODevice::ReadOnly)) readme = f.readAll();
    const QByteArray begin = "<!-- scenario-format-begin -->\n";
    const int from = readme.indexOf(begin);
    const int to = readme.indexOf("<!-- scenario-format-end -->");
    // `from` is where the begin marker starts, so the section starts begin.size() bytes later and
    // runs up to the end marker.
    const QByteArray format = from >= 0 && to > from
                                  ? readme.mid(from + begin.size(), to - from - begin.size())
                                  : QByteArray("(see sim/README.md)\n");
    std::fputs(
        "Usage: kor-sim [--scenario FILE] [--link PATH] [--dump FILE] [--log FILE|-] [--throttle]\n"
        "               [--delivery-latency MS] [--exit-with-parent]\n"
        "Plays a pump controller on a pseudo-terminal. The first line of standard output is the device the\n"
        "tool opens. Ends cleanly on SIGTERM, SIGINT or SIGHUP (dump written, link removed, status 0).\n"
        "\n"
        "  --scenario FILE     the controller to play (format below); default: the typical NEW bootloader\n"
        "  --link PATH         also make a symbolic link PATH to the device (removed on exit)\n"
        "  --dump FILE         on exit, write memories and state to FILE (flash/eeprom/hvflash ADDRESS "
        "BYTES,\n"
        "                      state KEY VALUE; see sim/README.md)\n"
        "  --log FILE          log every exchange for a person to read; '-' is standard error\n"
        "  --throttle          every byte sent or accepted costs 10 bit times at the current speed\n"
        "  --delivery-latency MS\n"
        "                      what the controller sends reaches the tool MS later, as through a USB\n"
        "                      adapter's latency timer (as delivery_latency_ms = MS; 0..1000)\n"
        "  --exit-with-parent  end when the process that started kor-sim ends\n"
        "  --help              this text\n"
        "\n"
        "Scenario files\n"
        "\n",
        stdout);
    std::fputs(format.constData(), stdout);
}

// Walks the arguments after the program name. An option that needs a value takes the next argument
// through value(), which advances i past it. The first problem stops parsing and sets error.
// --help and -h are caught in main before this runs; here they would count as unknown.
bool parseArguments(const QStringList& args, Options& o, QString* error) {
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&](QString& into) {
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("%1 needs a value").arg(a);
                return false;
            }
            into = args[++i];
            return true;
        };
        if (a == QLatin1String("--scenario")) {
            if (!value(o.scenario)) return false;
        } else if (a == QLatin1String("--link")) {
            if (!value(o.link)) return false;
        } else if (a == QLatin1String("--dump")) {
            if (!value(o.dump)) return false;
        } else if (a == QLatin1String("--log")) {
            if (!value(o.log)) return false;
        } else if (a == QLatin1String("--delivery-latency")) {
            QString ms;
            if (!value(ms)) return false;
            bool ok = false;
            o.deliveryLatencyMs = ms.toInt(&ok);
            // A value that is not a number, or one outside 0..1000, is rejected. For example,
            // "1500" and "abc" both fail.
            if (!ok || o.deliveryLatencyMs < 0 || o.deliveryLatencyMs > 1000) {
                *error = QStringLiteral("--delivery-latency takes milliseconds 0..1000, not %1").arg(ms);
                return false;
            }
        } else if (a == QLatin1String("--throttle")) {
            o.throttle = true;
        } else if (a == QLatin1String("--exit-with-parent")) {
            o.exitWithParent = true;
        } else {
            *error = QStringLiteral("unknown argument %1 (try --help)").arg(a);
            return false;
        }
    }
    return true;
}

// Prints the message to standard error with the program's prefix, then returns the status so a
// caller can return it directly.
int fail(int status, const QString& text) {
    std::fprintf(stderr, "kor-sim: %s\n", text.toLocal8Bit().constData());
    return status;
}

} // namespace

int main(int argc, char** argv) {
    using namespace kor::sim;

    // Termination arrives through a descriptor, so the event loop ends and the dump is written in order.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    // These signals are blocked before anything else starts. They can then never end the process
    // by their default action; they stay pending until read from the signalfd below. Threads
    // created later inherit this mask.
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a closed peer then fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Taken first, so the parent check below can tell whether the parent exited before the death
    // signal was requested.
    const pid_t parent = getppid();

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Help is checked before parsing, so it works even next to otherwise invalid arguments.
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        printHelp();
        return 0;
    }
    Options options;
    QString error;
    if (!parseArguments(args, options, &error)) return fail(kExitUsage, error);

    Scenario scenario;
    if (!options.scenario.isEmpty()) {
        auto loaded = Scenario::load(options.scenario, &error);
        if (!loaded) return fail(kExitUsage, error);
        // Without --scenario, the default-constructed Scenario is played as the built-in
        // controller.
        scenario = *loaded;
    }
    // Command-line settings override the scenario only when given. --throttle can only turn
    // throttling on, and a latency of -1 keeps the scenario's value.
    if (options.throttle) scenario.throttle = true;
    if (options.deliveryLatencyMs >= 0) scenario.deliveryLatencyMs = options.deliveryLatencyMs;

    if (options.exitWithParent) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // PR_SET_PDEATHSIG only acts on a parent that dies after the call. A changed parent pid
        // shows that the original one was already gone and the process was reparented.
        if (getppid() != parent) return 0; // the parent is already gone
    }

    ExchangeLog log;
    if (!log.open(options.log, &error)) return fail(kExitFailure, error);
    PtyLine line;
    if (!line.open(&error)) return fail(kExitFailure, error);
    Uart uart(line, log, scenario.wrongSpeed, scenario.throttle);
    uart.setDeliveryLatency(scenario.deliveryLatencyMs);
    Controller controller(scenario, line, uart, log);
    log.note(
        QStringLiteral("kor-sim on %1, scenario %2")
            .arg(line.slavePath(), scenario.path.isEmpty() ? QStringLiteral("(built-in)") : scenario.path));
    controller.start();

    if (!options.link.isEmpty()) {
        const QByteArray link = QFile::encodeName(options.link);
        const QFileInfo existing(options.link);
        // Only a symbolic link is removed. Any other file at PATH stays, and symlink then fails.
        if (existing.isSymLink()) ::unlink(link.constData()); // left by an earlier run
        if (::symlink(QFile::encodeName(line.slavePath()).constData(), link.constData()) != 0)
            return fail(kExitFailure, QStringLiteral("cannot make the link %1: %2")
                                          .arg(options.link, QString::fromLocal8Bit(strerror(errno))));
    }

    // The signals are blocked, so this descriptor is the only way they arrive. It is non-blocking,
    // so the read in the handler never stalls the loop.
    const int sfd = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (sfd < 0)
        return fail(kExitFailure,
                    QStringLiteral("signalfd: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    QSocketNotifier stopNotifier(sfd, QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [&] {
        signalfd_siginfo info{};
        // A short or failed read still stops the program, just without the note.
        if (::read(sfd, &info, sizeof info) == ssize_t(sizeof info))
            log.note(QStringLiteral("signal %1: stopping").arg(info.ssi_signo));
        app.quit();
    });

    // The device path is printed only once the line, controller, link and signal handling are
    // ready. Flushing matters because standard output to a pipe is fully buffered.
    std::printf("%s\n", line.slavePath().toLocal8Bit().constData());
    std::fflush(stdout);

    // Runs until a stop signal quits the loop.
    app.exec();

    int status = 0;
    // The dump is written after the loop, from the controller's final memories and state. If the
    // write fails, the status is 1, but the link is still removed and the descriptor closed.
    if (!options.dump.isEmpty() && !DumpWriter::write(options.dump, controller.state(), controller.flash(),
                                                      controller.eeprom(), controller.hvflash(), &error))
        status = fail(kExitFailure, error);
    if (!options.link.isEmpty()) ::unlink(QFile::encodeName(options.link).constData());
    ::close(sfd);
    return status;
}
