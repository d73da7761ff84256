#include "command_line.h"

#include "platform/app_folder.h"
#include "platform/settings_store.h"

namespace kor {

CommandLine CommandLine::parse(const QStringList& arguments) {
    CommandLine c;
    const struct {
        const char* name;
        QString CommandLine::*target;
    } options[] = {{"--app-dir", &CommandLine::appDir},
                   {"--settings", &CommandLine::settingsPath},
                   {"--trace", &CommandLine::tracePath},
                   {"--screenshot-dir", &CommandLine::screenshotDir}};

    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--help")) {
            c.help = true;
            continue;
        }
        bool taken = false;
        for (const auto& o : options) {
            const QString name = QLatin1String(o.name);
            if (a == name) {
                if (i + 1 >= arguments.size()) {
                    c.error = name + QStringLiteral(" needs a value");
                } else {
                    c.*o.target = arguments[++i];
                }
                taken = true;
            } else if (a.startsWith(name + QLatin1Char('='))) {
                c.*o.target = a.mid(name.size() + 1);
                taken = true;
            }
            if (taken) break;
        }
        if (!taken) c.passOn << a;
    }
    return c;
}

QString CommandLine::usage() {
    return QStringLiteral(
        "Usage: kor-upgrader [options] [arguments]\n"
        "  --app-dir DIR     folder of config.cfg, the read lists, tmp.s19 and update.txt\n"
        "                    (else KOR_APP_DIR, else the program's folder)\n"
        "  --settings FILE   settings store (else KOR_SETTINGS, else the per-user store)\n"
        "  --trace FILE      log every byte on the serial line to FILE, \"-\" for standard error\n"
        "                    (else KOR_TRACE)\n"
        "  --help            this text\n"
        "Other arguments are handed to the windows (xhlad: the parameter verification may go on\n"
        "after a parameter-structure mismatch).\n");
}

QString CommandLine::resolvedAppDir() const {
    if (!appDir.isEmpty()) return resolveAppFolder({QStringLiteral("--app-dir"), appDir});
    return resolveAppFolder({});
}

QString CommandLine::resolvedSettingsPath() const {
    return settingsPath.isEmpty() ? SettingsStore::defaultPath() : settingsPath;
}

QString CommandLine::resolvedTracePath() const {
    return tracePath.isEmpty() ? qEnvironmentVariable("KOR_TRACE") : tracePath;
}

} // namespace kor
