/*
 * Builds the UnitJob of "kor-cli program" from either a recipe or the action's arguments. It then
 * copies the session-wide options (device type, customer, port, device, slot, operator, work
 * order) onto the job. takeRecipe runs first over the parsed options: it loads the recipe --recipe
 * names, or the station's chosen one when program is given no job at all, and stores it with its
 * SHA-256 in the options. programJob then chooses recipeJob or argumentsJob by whether that recipe
 * is set.
 */
#include "program_job.h"

#include "cli_options.h"
#include "core/run_log.h"
#include "platform/settings_store.h"

namespace kor::cli {

namespace {

// Forward declaration: argumentsJob is defined after programJob, in a second anonymous namespace.
bool argumentsJob(const CliOptions& o, const QStringList& args, UnitJob& job, QString* wrong);

// The job of the options' recipe, on the options' line.
bool recipeJob(const CliOptions& o, const QStringList& args, UnitJob& job, QString* wrong) {
    // Any argument beside a recipe is refused, and the message names the first one.
    if (!args.isEmpty()) {
        *wrong = QStringLiteral("the recipe holds the job: %1 goes without it").arg(args.first());
        return false;
    }
    // The whole job is replaced by the recipe's. Only the recipe's SHA-256, the restore backup and
    // the listing path are set on top of it.
    job = o.recipe->job();
    job.recipeSha256 = o.recipeSha256;
    // A pump the recipe's update left in its bootloader is restored under the same recipe.
    if (!o.calibrationFrom.isEmpty()) {
        job.calibration = CalibrationSource::RestoredFromBackup;
        job.backup = o.calibrationFrom;
    }
    // Copied even when empty, as in argumentsJob.
    job.updatedListing = o.saveListing;
    return true;
}

} // namespace

QString takeRecipe(CliOptions& o) {
    // Every other action returns here without a recipe and without an error.
    if (o.command != QLatin1String("program")) return QString();
    // Only a program run with no arguments and none of these job options counts as having no job.
    // Only then is the station's recipe looked for.
    const bool noJob = o.args.isEmpty() && !o.keepCalibration && !o.verify && !o.deviceType && !o.customer;
    QString wrong, sha;
    std::optional<Recipe> recipe;
    if (!o.recipeFile.isEmpty()) {
        // Each of the recipe's own options beside it would change what was approved.
        const QStringList beside = {o.keepCalibration ? QStringLiteral("--keep-calibration") : QString(),
                                    o.verify ? QStringLiteral("--verify") : QString(),
                                    o.deviceType ? QStringLiteral("--device-type") : QString(),
                                    o.customer ? QStringLiteral("--customer") : QString(),
                                    o.args.isEmpty() ? QString() : o.args.first()};
        // Each option not given adds an empty string, so the first one given is named: "--recipe
        // r.txt --verify" gives "--recipe FILE holds the job: --verify goes without it".
        for (const QString& b : beside)
            if (!b.isEmpty()) return QStringLiteral("--recipe FILE holds the job: %1 goes without it").arg(b);
        recipe = Recipe::read(o.recipeFile, &wrong, &sha);
    } else if (noJob) {
        bool chosen = false;
        recipe = StationRecipe(
            SettingsStore(o.settingsFile.isEmpty() ? SettingsStore::defaultPath() : o.settingsFile), &chosen,
            &sha, &wrong);
        // With no station recipe chosen, the run goes on without one. runProgram then prints its
        // usage, because the arguments are empty.
        if (!chosen) return QString();
    } else {
        return QString();
    }
    // A recipe that failed to read or load returns its reason. The options are left untouched.
    if (!recipe) return wrong;
    o.recipe = std::make_shared<const Recipe>(*recipe);
    o.recipeSha256 = sha;
    // Non-empty values from the recipe replace the options' values, and programJob copies them
    // onto the job.
    if (!recipe->deviceType.isEmpty()) o.deviceType = recipe->deviceType;
    if (!recipe->customer.isEmpty()) o.customer = recipe->customer;
    return QString();
}

bool programJob(const CliOptions& o, const QStringList& args, UnitJob& job, QString* wrong) {
    if (o.recipe) {
        if (!recipeJob(o, args, job, wrong)) return false;
    } else if (!argumentsJob(o, args, job, wrong)) {
        return false;
    }
    // These copies follow either path, so a recipe's device type and customer reach the job
    // through the options.
    job.deviceType = o.deviceType;
    job.customer = o.customer;
    job.port = o.port;
    job.device = o.device;
    job.slot = o.slot;
    job.operatorName = o.operatorName;
    job.workOrder = o.workOrder;
    return true;
}

namespace {

bool argumentsJob(const CliOptions& o, const QStringList& args, UnitJob& job, QString* wrong) {
    // "--flash FILE" or "--flash=FILE", as the global options take their values.
    auto value = [&](int& i, const char* name, auto& target) -> bool {
        const QString prefix = QLatin1String(name) + QLatin1Char('=');
        // "--flash=FILE" takes everything after the '='. It may be empty, which leaves the field
        // empty.
        if (args[i].startsWith(prefix)) {
            target = args[i].mid(prefix.size());
            return true;
        }
        if (args[i] != QLatin1String(name)) return false;
        // A name given last without its value returns false, so the argument falls through to
        // "unexpected --flash".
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
    // --calibration-from takes precedence over --keep-calibration when both are given.
    if (!o.calibrationFrom.isEmpty()) {
        job.calibration = CalibrationSource::RestoredFromBackup;
        job.backup = o.calibrationFrom;
    } else if (o.keepCalibration) {
        job.calibration = CalibrationSource::KeptFromReading;
    }
    job.updatedListing = o.saveListing;
    return true;
}

} // namespace

} // namespace kor::cli
