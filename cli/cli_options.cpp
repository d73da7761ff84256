#include "cli_options.h"

#include "link/window_protocol.h"
#include "platform/port_map.h"

namespace kor::cli {

namespace {

bool toInt(const QString& text, int first, int last, int* out) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < first || v > last) return false;
    *out = v;
    return true;
}

} // namespace

QString CliOptions::parse(const QStringList& arguments) {
    bool optionsEnded = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        auto value = [&](QString* out) -> bool {
            if (i + 1 >= arguments.size()) return false;
            *out = arguments[++i];
            return true;
        };
        QString v;
        if (optionsEnded || !a.startsWith(QLatin1String("--")) || a == QLatin1String("-")) {
            if (command.isEmpty())
                command = a;
            else
                args << a;
            continue;
        }
        if (a == QLatin1String("--")) {
            optionsEnded = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            help = true;
        } else if (a == QLatin1String("--port")) {
            int n = 0;
            if (!value(&v) || !toInt(v, kFirstPort, kLastPort, &n))
                return QStringLiteral("--port needs a COM number from %1 to %2")
                    .arg(kFirstPort)
                    .arg(kLastPort);
            port = n;
        } else if (a == QLatin1String("--device")) {
            if (!value(&device) || device.isEmpty()) return QStringLiteral("--device needs a path");
        } else if (a == QLatin1String("--settings")) {
            if (!value(&settingsFile) || settingsFile.isEmpty())
                return QStringLiteral("--settings needs a file");
        } else if (a == QLatin1String("--app-dir")) {
            if (!value(&appDir) || appDir.isEmpty()) return QStringLiteral("--app-dir needs a folder");
        } else if (a == QLatin1String("--trace")) {
            if (!value(&traceFile) || traceFile.isEmpty()) return QStringLiteral("--trace needs a file or -");
        } else if (a == QLatin1String("--halvik")) {
            halvik = true;
        } else if (a == QLatin1String("--address")) {
            int n = 0;
            if (!value(&v) || !toInt(v, 0, kLastSerialAddress, &n))
                return QStringLiteral("--address needs an RS-485 address from 0 to %1")
                    .arg(kLastSerialAddress);
            address = n;
        } else if (a == QLatin1String("--yes")) {
            answerYes = true;
        } else if (a == QLatin1String("--no")) {
            answerYes = false;
        } else if (a == QLatin1String("--device-type")) {
            if (!value(&v)) return QStringLiteral("--device-type needs a device type");
            deviceType = v;
        } else if (a == QLatin1String("--customer")) {
            if (!value(&v)) return QStringLiteral("--customer needs a customer code");
            customer = v;
        } else if (a == QLatin1String("--backup-dir")) {
            if (!value(&backupDir) || backupDir.isEmpty())
                return QStringLiteral("--backup-dir needs a folder");
        } else if (a == QLatin1String("--baud")) {
            if (!value(&baud) || (baud != QLatin1String("9600") && baud != QLatin1String("38400")))
                return QStringLiteral("--baud is 9600 or 38400");
        } else if (!command.isEmpty()) {
            // An option of the action itself ("program --flash FILE"): the action checks it.
            args << a;
        } else {
            return QStringLiteral("unknown option %1").arg(a);
        }
    }
    return QString();
}

} // namespace kor::cli
