// kor-cli: the engine of KOR upgrader without windows.

#include "cli_main.h"
#include "platform/clock.h"
#include "platform/stop_signals.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kor-cli"));
    kor::StopSignals::install();
    const int status = kor::cli::runCli(QCoreApplication::arguments());
    // A benchmark asks how long the controller's prescribed waits took in this run (KOR_BENCH_WAITS=1).
    if (qEnvironmentVariable("KOR_BENCH_WAITS") == QLatin1String("1"))
        std::fprintf(stderr, "bench-waits: %.3f s\n", kor::Clock::waitedSeconds());
    return status;
}
