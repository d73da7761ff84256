#include "calibration_backup.h"

#include "core/public.h"
#include "reading/read_calibration.h"
#include "reading/reading_config.h"

#include <QFile>
#include <QRegularExpression>

namespace kor {

namespace {

// Identification windows a read stores, and where.
QString* windowText(Public& pub, int window) {
    switch (window) {
    case 319:
        return &pub.Window319Text;
    case 320:
        return &pub.Window320Text;
    case 321:
        return &pub.Window321Text;
    case 322:
        return &pub.Window322Text;
    case 323:
        return &pub.Window323Text;
    case 324:
        return &pub.Window324Text;
    case 325:
        return &pub.Window325Text;
    case 326:
        return &pub.Window326Text;
    case 327:
        return &pub.Window327Text;
    case 328:
        return &pub.Window328Text;
    case 329:
        return &pub.Window329Text;
    case 335:
        return &pub.Window335Text;
    case 400:
        return &pub.Window400Text;
    case 401:
        return &pub.Window401Text;
    case 402:
        return &pub.Window402Text;
    case 404:
        return &pub.FirmwareCrcText;
    case 406:
        return &pub.Window406Text;
    case 407:
        return &pub.Window407Text;
    default:
        return nullptr;
    }
}

QStringList fileLines(const QByteArray& bytes) {
    QString text = QString::fromLatin1(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

} // namespace

std::optional<CalibrationBackup> ReadCalibrationBackup(const QString& path, QString* error) {
    auto fail = [&](int line, const QString& reason) -> std::optional<CalibrationBackup> {
        if (error)
            *error = line > 0 ? QStringLiteral("%1, line %2: %3").arg(path).arg(line).arg(reason)
                              : QStringLiteral("%1: %2").arg(path, reason);
        return std::nullopt;
    };
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return fail(0, f.errorString());
    const QStringList lines = fileLines(f.readAll());

    static const QRegularExpression param(QStringLiteral("^param (\\d+) (.+?): ?(.*)$"));
    static const QRegularExpression window(QStringLiteral("^window (\\d+):(?: (.*))?$"));
    CalibrationBackup b;
    bool customer = false, device = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& l = lines[i];
        const int n = i + 1;
        if (l.startsWith(QLatin1String("customer:"))) {
            b.customer = l.mid(9).trimmed();
            customer = true;
        } else if (l.startsWith(QLatin1String("device-type:"))) {
            b.deviceType = l.mid(12).trimmed();
            device = true;
        } else if (l.startsWith(QLatin1String("tool:"))) {
            b.tool = l.mid(5).trimmed();
        } else if (l.startsWith(QLatin1String("read-at:"))) {
            b.readAt = l.mid(8).trimmed();
        } else if (const auto m = param.match(l); m.hasMatch()) {
            if (b.params.size() >= kCalEntries)
                return fail(n, QStringLiteral("more than %1 parameters").arg(kCalEntries));
            b.params.append({m.captured(1).toInt(), m.captured(2), m.captured(3)});
        } else if (const auto w = window.match(l); w.hasMatch()) {
            const int number = w.captured(1).toInt();
            Public probe;
            if (!windowText(probe, number))
                return fail(n, QStringLiteral("window %1 is not read").arg(number));
            b.windows.append({number, w.captured(2)});
        } else if (!l.trimmed().isEmpty()) {
            return fail(n, QStringLiteral("not a line of a calibration backup"));
        }
    }
    if (!customer) return fail(0, QStringLiteral("no \"customer:\" line"));
    if (!device || b.deviceType.isEmpty()) return fail(0, QStringLiteral("no \"device-type:\" line"));
    return b;
}

void ApplyCalibrationBackup(const CalibrationBackup& backup, Public& pub) {
    // The backup stands for a read of its pump: nothing of an earlier read stays beside it.
    ClearReadValues(pub);
    pub.CustomerCode = backup.customer;
    pub.DeviceType = backup.deviceType;
    for (qsizetype k = 0; k < backup.params.size(); ++k) {
        pub.CalParamNames[k] = backup.params[k].name;
        pub.CalParamValues[k] = backup.params[k].value;
    }
    pub.CalEntryLast = qint16(backup.params.size() - 1);
    for (const auto& [number, text] : backup.windows) {
        QString* t = windowText(pub, number);
        if (!t) continue;
        *t = text;
        // As the read counts them: an empty text is a value only for the windows that store one.
        bool value = !text.isEmpty();
        for (const IdentificationWindow& id : IdentificationWindows())
            if (id.window == number && id.storesEmpty) value = true;
        if (value) pub.IdentificationRead.insert(number);
    }
    pub.ProgrammingOption = 1;
}

QString LoadHeaderLines(const QString& configPath, const QString& customerCode, const QString& deviceType,
                        Public& pub) {
    ConfigProblem problem;
    const auto config = ReadingConfig::load(configPath, customerCode, &problem);
    if (!config) return problem.text();
    // A device type may be listed under several customers, each with a header section of its own.
    const int index = int(config->captions().indexOf(deviceType));
    if (index < 0)
        return QStringLiteral("%1: no device \"%2\" for the customer code \"%3\"")
            .arg(configPath, deviceType, customerCode);
    const auto device = config->device(index, &problem);
    if (!device) return problem.text();
    QVector<QString> keys(kHeaderLineCount);
    for (qsizetype k = 0; k < device->headerLines.size(); ++k)
        keys[k] = device->headerLines[k];
    pub.HeaderLines = keys;
    pub.HeaderLinesPending = true;
    return QString();
}

} // namespace kor
