/*
 * Works out which port and line a run uses and where its files go. The run-only overrides win over
 * the stored "Port" setting. File names carry the gang slot, so runs at the same time write
 * separate files.
 */
#include "context.h"

#include <QDir>

namespace kor {

QString Context::portText(const QString& fallback) const {
    if (portOverride) return QString::number(*portOverride);
    return settings.get(kAppKORupgrader, kPortKey, fallback).trimmed();
}

int Context::portNumber(const QString& fallback) const {
    bool ok = false;
    const int n = portText(fallback).toInt(&ok);
    // When the port text is no integer, the fallback itself is parsed instead. A fallback that is
    // not a number would give 0.
    return ok ? n : fallback.toInt();
}

QString Context::lineName() const {
    if (!deviceOverride.isEmpty()) return deviceOverride;
    return QStringLiteral("COM%1").arg(portNumber());
}

QString Context::runFile(const QString& name) const {
    return runFileIn(appFolder, slot, name);
}

QString runFileIn(const QString& appFolder, int slot, const QString& name) {
    QString own = name;
    if (slot > 0) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString tag = QStringLiteral(".slot%1").arg(slot);
        // The tag goes before the last dot, so "tmp.s19" in slot 2 becomes "tmp.slot2.s19". A name
        // with no dot gets the tag at its end, so "log" becomes "log.slot2".
        own = dot < 0 ? name + tag : name.left(dot) + tag + name.mid(dot);
    }
    return QDir(appFolder).filePath(own);
}

} // namespace kor
