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
