#include "program_job.h"

#include "cli_options.h"

namespace kor::cli {

bool programJob(const CliOptions& o, const QStringList& args, UnitJob& job, QString* wrong) {
    // "--flash FILE" or "--flash=FILE", as the global options take their values.
    auto value = [&](int& i, const char* name, auto& target) -> bool {
        const QString prefix = QLatin1String(name) + QLatin1Char('=');
        if (args[i].startsWith(prefix)) {
            target = args[i].mid(prefix.size());
            return true;
        }
        if (args[i] != QLatin1String(name)) return false;
        if (i + 1 >= args.size()) return false;
        target = args[++i];
        return true;
    };
    for (int i = 0; i < args.size(); ++i) {
        QString v;
        if (args[i] == QLatin1String("--run")) {
            job.run = true;
        } else if (args[i] == QLatin1String("--hv-run")) {
            job.hvRun = true;
        } else if (job.flash.isEmpty() && value(i, "--flash", job.flash)) {
        } else if (job.eeprom.isEmpty() && value(i, "--eeprom", job.eeprom)) {
        } else if (job.hvFlash.isEmpty() && value(i, "--hv-flash", job.hvFlash)) {
        } else if (!job.vref && value(i, "--vref", v)) {
            job.vref = v;
        } else if (!job.ve && value(i, "--ve", v)) {
            job.ve = v;
        } else {
            *wrong = QStringLiteral("unexpected ") + args[i];
            return false;
        }
    }
    job.verify = o.verify;
    if (!o.calibrationFrom.isEmpty()) {
        job.calibration = CalibrationSource::RestoredFromBackup;
        job.backup = o.calibrationFrom;
    } else if (o.keepCalibration) {
        job.calibration = CalibrationSource::KeptFromReading;
    }
    job.deviceType = o.deviceType;
    job.customer = o.customer;
    job.port = o.port;
    job.device = o.device;
    job.slot = o.slot;
    job.updatedListing = o.saveListing;
    return true;
}

} // namespace kor::cli
