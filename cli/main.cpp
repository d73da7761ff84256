// kor-cli: the engine of KOR upgrader without windows.

#include "cli_main.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kor-cli"));
    return kor::cli::runCli(QCoreApplication::arguments());
}
