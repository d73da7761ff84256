#include "calibration_backup.h"

#include "calibration_coding.h"
#include "core/public.h"
#include "core/text_helpers.h"
#include "reading/read_calibration.h"
#include "reading/reading_config.h"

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

} // namespace

QString
CheckBackupValues(const CalibrationBackup& backup, const QString& path,
                  const std::function<QString(const QString& name, const QString& coded)>& fitsListing) {
    // The codings of the merge (CalibrationUpdate::mergeWith): ORVELANDA the signed word, the 7QRM of the
    // others the float bits, every other device the text as read.
    const bool orvelanda = backup.customer == kCustomerOrvelanda;
    const bool floatBits = !orvelanda && backup.deviceType == kDevice7QRM;
    for (const auto& p : backup.params) {
        QString coded;
        try {
            coded = orvelanda ? SignedWordCoding(p.value) : floatBits ? FloatBitsCoding(p.value) : p.value;
        } catch (const CalibrationError&) {
            return QStringLiteral("%1, line %2: the value \"%3\" of %4 is not a number the listing can take")
                .arg(path)
                .arg(p.line)
                .arg(PrintableText(p.value), PrintableText(p.name));
        }
        const QString wrong = fitsListing(p.name, coded);
        if (!wrong.isEmpty()) return QStringLiteral("%1, line %2: %3").arg(path).arg(p.line).arg(wrong);
    }
    return QString();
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
