/*
 * Reads, writes and checks recipe files. A recipe file is plain "key = value" text, and its keys
 * come from one table, fields(), which both text() and parse() walk. A recipe pins each listing by
 * its SHA-256: ofJob builds a recipe from a UnitJob by hashing its listings, and job() turns a
 * recipe back into a UnitJob. The station's recipe is kept in the settings as an absolute path
 * plus the hash of the file's bytes. PinStationRecipe stores both, and StationRecipe refuses the
 * recipe when the bytes read now hash differently.
 */
#include "recipe.h"

#include "core/run_log.h"
#include "platform/settings_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <functional>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace kor {

namespace {

// Reading stops at this limit plus one byte, which shows that a file is too large without reading
// all of it.
constexpr qint64 kMaxRecipeBytes = 64 * 1024;

QString yesNo(bool b) {
    return b ? QStringLiteral("yes") : QStringLiteral("no");
}

// The keys in the order the file holds them, each with how it is written and read.
struct Field {
    const char* key;
    std::function<QString(const Recipe&)> get;
    // Takes the value; empty, or what is wrong with it.
    std::function<QString(Recipe&, const QString&)> set;
};

// Builds a setter for a plain text member; it accepts any value, an empty one included.
std::function<QString(Recipe&, const QString&)> text(QString Recipe::*member) {
    return [member](Recipe& r, const QString& v) {
        r.*member = v;
        return QString();
    };
}

// Only the exact words "yes" and "no" are accepted; any other spelling, a change of case included,
// is refused with "yes or no".
std::function<QString(Recipe&, const QString&)> flag(bool Recipe::*member) {
    return [member](Recipe& r, const QString& v) {
        if (v != QLatin1String("yes") && v != QLatin1String("no")) return QStringLiteral("yes or no");
        r.*member = v == QLatin1String("yes");
        return QString();
    };
}

// An empty hash passes here, because parse later refuses a listing whose hash stays empty.
// Upper-case hex digits are refused.
std::function<QString(Recipe&, const QString&)> hash(QString Recipe::*member) {
    return [member](Recipe& r, const QString& v) {
        static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
        if (!v.isEmpty() && !hex.match(v).hasMatch()) return QStringLiteral("64 lower-case hex digits");
        r.*member = v;
        return QString();
    };
}

// An empty value is stored as nullopt, so an unset optional is written back by text() as an empty
// value and parses to nullopt again.
std::function<QString(Recipe&, const QString&)> optionalText(std::optional<QString> Recipe::*member) {
    return [member](Recipe& r, const QString& v) {
        r.*member = v.isEmpty() ? std::nullopt : std::optional<QString>(v);
        return QString();
    };
}

const std::vector<Field>& fields() {
    // The order of this table is the order in which text() writes the keys; parse accepts the keys
    // in any order.
    static const std::vector<Field> all = {
        {"name", [](const Recipe& r) { return r.name; }, text(&Recipe::name)},
        {"revision", [](const Recipe& r) { return r.revision; }, text(&Recipe::revision)},
        {"customer", [](const Recipe& r) { return r.customer; }, text(&Recipe::customer)},
        {"device_type", [](const Recipe& r) { return r.deviceType; }, text(&Recipe::deviceType)},
        {"flash", [](const Recipe& r) { return r.flash; }, text(&Recipe::flash)},
        {"flash_sha256", [](const Recipe& r) { return r.flashSha256; }, hash(&Recipe::flashSha256)},
        {"eeprom", [](const Recipe& r) { return r.eeprom; }, text(&Recipe::eeprom)},
        {"eeprom_sha256", [](const Recipe& r) { return r.eepromSha256; }, hash(&Recipe::eepromSha256)},
        {"hv_flash", [](const Recipe& r) { return r.hvFlash; }, text(&Recipe::hvFlash)},
        {"hv_flash_sha256", [](const Recipe& r) { return r.hvFlashSha256; }, hash(&Recipe::hvFlashSha256)},
        {"run", [](const Recipe& r) { return yesNo(r.run); }, flag(&Recipe::run)},
        {"hv_run", [](const Recipe& r) { return yesNo(r.hvRun); }, flag(&Recipe::hvRun)},
        {"verify", [](const Recipe& r) { return yesNo(r.verify); }, flag(&Recipe::verify)},
        {"calibration",
         [](const Recipe& r) {
             return r.keepCalibration ? QStringLiteral("kept") : QStringLiteral("as-listed");
         },
         [](Recipe& r, const QString& v) {
             if (v != QLatin1String("kept") && v != QLatin1String("as-listed"))
                 return QStringLiteral("kept or as-listed");
             r.keepCalibration = v == QLatin1String("kept");
             return QString();
         }},
        {"vref", [](const Recipe& r) { return r.vref.value_or(QString()); }, optionalText(&Recipe::vref)},
        {"ve", [](const Recipe& r) { return r.ve.value_or(QString()); }, optionalText(&Recipe::ve)},
        {"approved_by", [](const Recipe& r) { return r.approvedBy; }, text(&Recipe::approvedBy)},
        {"approved_at", [](const Recipe& r) { return r.approvedAt.toString(Qt::ISODate); },
         [](Recipe& r, const QString& v) {
             // The value must parse as an ISO 8601 date and time; otherwise approvedAt is left
             // invalid and the field is refused.
             r.approvedAt = QDateTime::fromString(v, Qt::ISODate);
             return r.approvedAt.isValid() ? QString() : QStringLiteral("a date and time (ISO 8601)");
         }},
    };
    return all;
}

// A listing and its hash, for a recipe of a job.
bool pin(const QString& path, QString& listing, QString& sha256, QString* wrong) {
    // An empty path pins nothing and succeeds, leaving the listing and its hash empty.
    if (path.isEmpty()) return true;
    // The listing is kept as an absolute path. An empty hash from fileSha256 is taken to mean the
    // listing could not be read.
    listing = QFileInfo(path).absoluteFilePath();
    sha256 = fileSha256(listing);
    if (!sha256.isEmpty()) return true;
    *wrong = QStringLiteral("cannot read the listing ") + path;
    return false;
}

} // namespace

UnitJob Recipe::job() const {
    UnitJob j;
    j.flash = flash;
    j.flashSha256 = flashSha256;
    j.eeprom = eeprom;
    j.eepromSha256 = eepromSha256;
    j.hvFlash = hvFlash;
    j.hvFlashSha256 = hvFlashSha256;
    j.run = run;
    j.hvRun = hvRun;
    j.verify = verify;
    j.vref = vref;
    j.ve = ve;
    // keepCalibration true becomes KeptFromReading and false becomes AsListed; ofJob maps them
    // back the same way.
    j.calibration = keepCalibration ? CalibrationSource::KeptFromReading : CalibrationSource::AsListed;
    // An empty deviceType or customer leaves the job's optional unset, just as ofJob turns an
    // unset one into an empty string.
    if (!deviceType.isEmpty()) j.deviceType = deviceType;
    if (!customer.isEmpty()) j.customer = customer;
    // The job carries the recipe's title. For example, the name "pump" with the revision "3" gives
    // "pump rev 3".
    j.recipe = title();
    return j;
}

std::optional<Recipe> Recipe::ofJob(const UnitJob& job, QString* wrong) {
    Recipe r;
    // Listings are pinned in this order: flash, EEPROM, HV flash. The first one that cannot be
    // read stops the build, with its message in *wrong. The result has no name, and parse refuses
    // a recipe without one.
    if (!pin(job.flash, r.flash, r.flashSha256, wrong) || !pin(job.eeprom, r.eeprom, r.eepromSha256, wrong) ||
        !pin(job.hvFlash, r.hvFlash, r.hvFlashSha256, wrong))
        return std::nullopt;
    r.run = job.run;
    r.hvRun = job.hvRun;
    r.verify = job.verify;
    r.vref = job.vref;
    r.ve = job.ve;
    r.keepCalibration = job.calibration == CalibrationSource::KeptFromReading;
    r.deviceType = job.deviceType.value_or(QString());
    r.customer = job.customer.value_or(QString());
    return r;
}

QString Recipe::title() const {
    return revision.isEmpty() ? name : name + QStringLiteral(" rev ") + revision;
}

QByteArray Recipe::text() const {
    // Every field is written, empty ones included, one per line after a comment header.
    QByteArray out = "# KOR upgrader recipe\n";
    for (const Field& f : fields())
        out += QByteArray(f.key) + " = " + f.get(*this).toUtf8() + "\n";
    return out;
}

namespace {

// The bytes of a recipe file, read once (a recipe is small: a larger file is none).
std::optional<QByteArray> recipeBytes(const QString& path, QString* wrong) {
    QFile file(path);
    // Directories and other entries that are not files are refused before any attempt to open
    // them.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        *wrong = QStringLiteral("cannot read the recipe ") + path;
        return std::nullopt;
    }
    const QByteArray bytes = file.read(kMaxRecipeBytes + 1);
    if (bytes.size() > kMaxRecipeBytes) {
        *wrong = QStringLiteral("%1: not a recipe (over %2 bytes)").arg(path).arg(kMaxRecipeBytes);
        return std::nullopt;
    }
    return bytes;
}

QString sha256Of(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

std::optional<Recipe> Recipe::read(const QString& path, QString* wrong, QString* sha256) {
    const std::optional<QByteArray> bytes = recipeBytes(path, wrong);
    if (!bytes) return std::nullopt;
    // The hash is that of the very bytes taken: a file written over meanwhile cannot pass under another's.
    if (sha256) *sha256 = sha256Of(*bytes);
    return parse(*bytes, path, wrong);
}

std::optional<Recipe> Recipe::parse(const QByteArray& bytes, const QString& path, QString* wrong) {
    const QString folder = QFileInfo(path).absolutePath();
    Recipe r;
    QStringList seen;
    int number = 0;
    // Lines are counted from 1 for the error messages. Each line is trimmed, and blank lines and
    // lines starting with '#' are skipped.
    for (const QByteArray& raw : bytes.split('\n')) {
        ++number;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line without '=' gives eq = -1; the eq < 0 test below refuses such a line whatever key
        // this yields.
        const QString key = line.left(eq).trimmed();
        const auto& all = fields();
        const auto f =
            std::find_if(all.begin(), all.end(), [&](const Field& f) { return key == QLatin1String(f.key); });
        QString problem;
        // The first bad line ends parsing. A bad line is an unknown key, a repeated key, or a
        // value its setter refuses. It is reported as the path, the line number and the problem.
        if (eq < 0 || f == all.end())
            problem = QStringLiteral("not a recipe line");
        else if (seen.contains(key))
            problem = QStringLiteral("%1 given twice").arg(key);
        else if (const QString bad = f->set(r, line.mid(eq + 1).trimmed()); !bad.isEmpty())
            problem = QStringLiteral("%1 takes %2").arg(key, bad);
        if (!problem.isEmpty()) {
            *wrong = QStringLiteral("%1, line %2: %3").arg(path).arg(number).arg(problem);
            return std::nullopt;
        }
        // Only accepted keys are recorded, so a repeated key is caught at its second appearance.
        seen << key;
    }
    // name is the only key that must be present.
    if (r.name.isEmpty()) {
        *wrong = path + QStringLiteral(": the recipe has no name");
        return std::nullopt;
    }
    for (const auto& [listing, sha] :
         {std::pair{&r.flash, &r.flashSha256}, std::pair{&r.eeprom, &r.eepromSha256},
          std::pair{&r.hvFlash, &r.hvFlashSha256}}) {
        // Every listing named must come with its hash. This is checked on the text alone, without
        // looking at the file.
        if (!listing->isEmpty() && sha->isEmpty()) {
            *wrong = QStringLiteral("%1: the listing %2 has no SHA-256").arg(path, *listing);
            return std::nullopt;
        }
        // Relative listing paths are taken from the recipe file's folder. For example, "app.s19"
        // in /r/x.recipe becomes /r/app.s19.
        if (!listing->isEmpty() && QFileInfo(*listing).isRelative())
            *listing = QDir(folder).filePath(*listing);
    }
    return r;
}

bool Recipe::write(const QString& path, QString* wrong) const {
    // The existence check comes first, so no QSaveFile is opened over an existing recipe.
    if (QFileInfo::exists(path)) {
        *wrong = path + QStringLiteral(" exists: a recipe is never replaced (give another name)");
        return false;
    }
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and puts it in place only on commit, so a failed write
    // leaves no partial recipe at the path.
    if (!file.open(QIODevice::WriteOnly) || file.write(text()) < 0 || !file.commit()) {
        *wrong = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

QString RecipeApprover() {
    // Uses the effective user's name from the password database, or the USER environment variable
    // when getpwuid returns null.
    if (const passwd* pw = ::getpwuid(::geteuid())) return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

std::optional<Recipe> PinStationRecipe(SettingsStore& settings, const QString& path, QString* wrong,
                                       QString* sha256) {
    QString sha;
    // The hash stored is that of the bytes Recipe::read parsed, not the result of a second read of
    // the file.
    std::optional<Recipe> recipe = Recipe::read(path, wrong, &sha);
    if (!recipe) return std::nullopt;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Both the path and the hash are stored. If either write fails, the settings' error text is
    // returned and no recipe.
    if (!settings.setValue(kAppKORupgrader, kRecipeSection, kRecipeKey, absolute) ||
        !settings.setValue(kAppKORupgrader, kRecipeSection, kRecipeSha256Key, sha)) {
        *wrong = settings.errorText();
        return std::nullopt;
    }
    if (sha256) *sha256 = sha;
    return recipe;
}

std::optional<Recipe> StationRecipe(const SettingsStore& settings, bool* chosen, QString* sha256,
                                    QString* wrong) {
    // *chosen separates "no recipe chosen" (false, with no error) from a chosen recipe that fails.
    const QString path = settings.value(kAppKORupgrader, kRecipeSection, kRecipeKey).trimmed();
    *chosen = !path.isEmpty();
    if (path.isEmpty()) return std::nullopt;
    const QString pinned = settings.value(kAppKORupgrader, kRecipeSection, kRecipeSha256Key).trimmed();
    QString unread;
    const std::optional<QByteArray> bytes = recipeBytes(path, &unread);
    if (!bytes) {
        // When the file cannot be read, the hash output is cleared, so the caller does not keep an
        // older hash.
        sha256->clear();
        *wrong = QStringLiteral("the station's recipe %1 is missing or cannot be read: choose a recipe again")
                     .arg(path);
        return std::nullopt;
    }
    // The bytes compared with the pinned hash are the bytes parsed.
    *sha256 = sha256Of(*bytes);
    // Only the first 12 hex digits of each hash go into the message.
    if (*sha256 != pinned) {
        *wrong =
            QStringLiteral("the station's recipe %1 was changed after it was chosen (chosen %2, the file is "
                           "%3): choose it again")
                .arg(path, pinned.left(12), sha256->left(12));
        return std::nullopt;
    }
    // A file whose hash matches can still fail to parse; such an error comes back through *wrong.
    return Recipe::parse(*bytes, path, wrong);
}

QString pinnedListingProblem(const QString& path, const QString& pinnedSha256) {
    const QString actual = fileSha256(path);
    // Equal hashes give an empty problem. Otherwise, an empty hash for the file is reported as a
    // missing or unreadable listing, and any other hash as a listing that differs from the recipe.
    if (actual == pinnedSha256) return QString();
    if (actual.isEmpty())
        return QStringLiteral("the listing %1 is missing or cannot be read: the recipe pins %2")
            .arg(path, pinnedSha256.left(12));
    return QStringLiteral("the listing %1 differs from the recipe: the recipe pins %2, the file is %3")
        .arg(path, pinnedSha256.left(12), actual.left(12));
}

} // namespace kor
