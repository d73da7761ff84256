#include "context.h"

namespace kor {

QString Context::portText(const QString& fallback) const {
    if (portOverride) return QString::number(*portOverride);
    return settings.get(kAppKORupgrader, kPortKey, fallback).trimmed();
}

int Context::portNumber(const QString& fallback) const {
    bool ok = false;
    const int n = portText(fallback).toInt(&ok);
    return ok ? n : fallback.toInt();
}

} // namespace kor
