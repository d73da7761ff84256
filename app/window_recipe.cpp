/*
 * Builds one unit's job from the programming window's ticks and the shared settings, and turns it
 * into a recipe file. ProgrammingWindowJob reads the listings from the settings store, not the
 * window, and adds VREF and VE only when they differ from what the run would otherwise use.
 * SaveWindowAsRecipe checks that job, converts it with Recipe::ofJob, asks for the name, revision
 * and file, stamps the approval and writes the file. SaveAsRecipeFor binds both references into a
 * callback, so the context and form must outlive it.
 */
#include "window_recipe.h"

#include "core/context.h"
#include "core/run_log.h"
#include "programming/file_par_ctrl.h"
#include "programming/program_form_new.h"
#include "programming/programming_settings.h"
#include "unit/recipe.h"
#include "unit/unit_words.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>

namespace kor {

namespace {

const QString kTitleSaveRecipe = QStringLiteral("Save as recipe");
const QString kFilterRecipe = QStringLiteral("Recipe [*.recipe]|*.recipe");
const QString kRecipeSuffix = QStringLiteral("recipe");
// What the run takes when neither the window nor the listing gives VREF or VE.
const QString kDefaultVref = QStringLiteral("5000");
const QString kDefaultVe = QStringLiteral("500");

// The file the save dialog starts at: NAME.recipe (its odd characters made "_") beside the first listing.
QString suggestedPath(const UnitJob& job, const QString& name, const QString& fallbackFolder) {
    // Example: name "Pump A/1" with flash C:/lists/p.hex gives C:/lists/Pump_A_1.recipe; with no
    // listing the fallback folder is used.
    QString folder = fallbackFolder;
    for (const QString& listing : {job.flash, job.eeprom, job.hvFlash})
        if (!listing.isEmpty()) {
            folder = QFileInfo(listing).absolutePath();
            break;
        }
    static const QRegularExpression odd(QStringLiteral("[^A-Za-z0-9._-]+"));
    return QDir(folder).filePath(QString(name).replace(odd, QStringLiteral("_")) + QLatin1Char('.') +
                                 kRecipeSuffix);
}

} // namespace

std::optional<UnitJob> ProgrammingWindowJob(const ProgramFormNEW& form, const Context& ctx, QString* wrong) {
    auto setting = [&](const QString& key) { return ctx.settings.get(kAppKORupgrader, key).trimmed(); };
    UnitJob job;
    // A ticked operation takes its listing; one without a listing would be left out of the recipe unseen.
    auto listing = [&](QCheckBox* box, const QString& key, const char* operation, const char* what,
                       QString& target) {
        // An unticked operation passes, and its target stays empty.
        if (!box->isChecked()) return true;
        target = setting(key);
        if (!target.isEmpty()) return true;
        *wrong = QStringLiteral("%1 is ticked and no %2 is chosen.")
                     .arg(QLatin1String(operation), QLatin1String(what));
        return false;
    };
    if (!listing(form.CheckFlash, kKeyProgram, "FLASH", "program listing", job.flash) ||
        !listing(form.CheckEeprom, kKeyParameter, "EEPROM", "parameter listing", job.eeprom))
        return std::nullopt;
    // The HV listing and the HV run are read only on a splitter box; elsewhere they keep the job's
    // defaults.
    if (ctx.pub.DeviceType == kDeviceSplitterBox) {
        if (!listing(form.CheckFlashHV, kKeyProgramHV, "HV FLASH", "HV program listing", job.hvFlash))
            return std::nullopt;
        job.hvRun = form.CheckRunHV->isChecked();
    }
    job.run = form.CheckRunAppl->isChecked();
    // ProgrammingOption 1 switches the calibration to KeptFromReading only when there is an EEPROM
    // listing.
    if (!job.eeprom.isEmpty() && ctx.pub.ProgrammingOption == 1)
        job.calibration = CalibrationSource::KeptFromReading;
    // VREF and VE are compared only when the calibration is not kept and BootOffersEeprom is set;
    // a listing that cannot be read stops the job with its message.
    if (!job.eeprom.isEmpty() && !job.keepsCalibration() && ctx.pub.BootOffersEeprom) {
        FileParCtrl parameters;
        try {
            parameters.load(job.eeprom);
        } catch (const FileParError& e) {
            *wrong = e.message();
            return std::nullopt;
        }
        const QString vref = form.VREFText->text().trimmed();
        const QString ve = form.VEText->text().trimmed();
        // Example: the listing has no VREF and the window shows 5000, so job.vref stays unset; if
        // the window shows 4096, it is set to 4096.
        if (vref != parameters.value(QStringLiteral("VREF")).value_or(kDefaultVref)) job.vref = vref;
        if (ve != parameters.value(QStringLiteral("VE")).value_or(kDefaultVe)) job.ve = ve;
    }
    if (!ctx.pub.DeviceType.isEmpty()) job.deviceType = ctx.pub.DeviceType;
    if (!ctx.pub.CustomerCode.isEmpty()) job.customer = ctx.pub.CustomerCode;
    return job;
}

void SaveWindowAsRecipe(Context& ctx, const ProgramFormNEW& form) {
    auto refuse = [&](const QString& why) {
        ctx.op.show(QStringLiteral("No recipe was saved: ") + why, Icon::Exclamation, kTitleSaveRecipe);
    };
    QString wrong;
    const std::optional<UnitJob> job = ProgrammingWindowJob(form, ctx, &wrong);
    if (!job) return refuse(wrong);
    if (const auto error = checkJob(*job)) return refuse(UnitWords().jobError(*error));
    std::optional<Recipe> recipe = Recipe::ofJob(*job, &wrong);
    if (!recipe) return refuse(wrong);

    const std::optional<QString> name =
        ctx.op.askText(QStringLiteral("Name of the recipe:"), kTitleSaveRecipe, QString());
    // A cancelled or blank name ends without a message, as does a cancelled revision or file.
    if (!name || name->trimmed().isEmpty()) return;
    const std::optional<QString> revision =
        ctx.op.askText(QStringLiteral("Revision of the recipe:"), kTitleSaveRecipe, QStringLiteral("1"));
    if (!revision) return;
    std::optional<QString> path =
        ctx.op.chooseSaveFile(kFilterRecipe, suggestedPath(*job, name->trimmed(), ctx.appFolder));
    if (!path || path->isEmpty()) return;
    // A path with no suffix gets .recipe; a path with another suffix is kept as chosen.
    if (QFileInfo(*path).suffix().isEmpty()) *path += QLatin1Char('.') + kRecipeSuffix;

    recipe->name = name->trimmed();
    recipe->revision = revision->trimmed();
    recipe->approvedBy = RecipeApprover();
    // To the second, as the file holds it.
    recipe->approvedAt = QDateTime::currentDateTimeUtc();
    const QTime at = recipe->approvedAt.time();
    recipe->approvedAt.setTime(QTime(at.hour(), at.minute(), at.second()));
    if (!recipe->write(*path, &wrong)) return refuse(wrong);
    // The SHA-256 shown is read back from the file just written.
    ctx.op.show(QStringLiteral("Recipe saved: %1").arg(*path) + QStringLiteral("\r\n") +
                    QStringLiteral("SHA-256: %1").arg(fileSha256(*path)),
                Icon::Information, kTitleSaveRecipe);
}

std::function<void()> SaveAsRecipeFor(Context& ctx, const ProgramFormNEW& form) {
    return [&ctx, &form] { SaveWindowAsRecipe(ctx, form); };
}

} // namespace kor
