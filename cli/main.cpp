// kor-cli: the engine of KOR upgrader without windows.

#include "cli_main.h"
#include "platform/stop_signals.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kor-cli"));
    kor::StopSignals::install();
    return kor::cli::runCli(QCoreApplication::arguments());
}
