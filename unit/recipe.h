#pragma once
// An approved recipe: one update pinned for a production line. A small text file a person can read and
// diff, one "key = value" per line in a fixed order, "#" starting a comment:
//
//   # KOR upgrader recipe
//   name = Pump line A
//   revision = 3
//   customer = 7477
//   device_type = 7QRM
//   flash = /srv/listings/app.s19
//   flash_sha256 = 64 hex digits
//   eeprom = /srv/listings/par.txt
//   eeprom_sha256 = ...
//   hv_flash =
//   hv_flash_sha256 =
//   run = yes
//   hv_run = no
//   verify = no
//   calibration = kept          (or: as-listed)
//   vref =
//   ve =
//   approved_by = j.doe
//   approved_at = 2026-12-13T23:50:00Z
//
// It maps one to one onto a UnitJob. A relative listing path is taken from the recipe's own folder.

#include "unit_job.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace kor {

class SettingsStore;

struct Recipe {
    QString name;
    QString revision;
    QString customer;
    QString deviceType;
    // The listings and their SHA-256 (lower-case hex); empty: that operation is not asked for.
    QString flash, flashSha256;
    QString eeprom, eepromSha256;
    QString hvFlash, hvFlashSha256;
    bool run = false;
    bool hvRun = false;
    bool verify = false;
    bool keepCalibration = false;
    std::optional<QString> vref, ve;
    QString approvedBy;
    QDateTime approvedAt;

    // The recipe's job (the line left to the client); its listings pinned by their SHA-256.
    UnitJob job() const;
    // A recipe of `job` (its listings hashed now); `wrong` set when a listing cannot be read.
    static std::optional<Recipe> ofJob(const UnitJob& job, QString* wrong);
    // "NAME rev REVISION", as the run log's recipe column holds it.
    QString title() const;

    // The file's text.
    QByteArray text() const;
    // Reads a recipe file; `wrong` set ("FILE, line N: REASON") when it is not one. `sha256`, when given:
    // the SHA-256 of the bytes read, those the recipe was made of.
    static std::optional<Recipe> read(const QString& path, QString* wrong, QString* sha256 = nullptr);
    // The recipe in `bytes`, the text of the file `path` (which names it in `wrong`, and whose folder
    // relative listings are taken from).
    static std::optional<Recipe> parse(const QByteArray& bytes, const QString& path, QString* wrong);
    // Writes the recipe to `path` whole (a file that exists is not replaced); `wrong` set when it fails.
    bool write(const QString& path, QString* wrong) const;
};

// Who approves a recipe made now: the login of the process's user.
QString RecipeApprover();

// The station's recipe: the setting names the file and its SHA-256 together (section "Production", keys
// "Recipe" and "RecipeSha256"), so that a recipe edited after it was chosen is refused until it is chosen
// again.
inline const QString kRecipeSection = QStringLiteral("Production");
inline const QString kRecipeKey = QStringLiteral("Recipe");
inline const QString kRecipeSha256Key = QStringLiteral("RecipeSha256");
// Chooses `path` (read and found a recipe) as the station's, pinned by the SHA-256 of the bytes read (in
// `sha256` when given); the recipe, or none with `wrong` set when it is not one or the setting cannot be
// written.
std::optional<Recipe> PinStationRecipe(SettingsStore& settings, const QString& path, QString* wrong,
                                       QString* sha256 = nullptr);
// The station's recipe, when it chose one (`chosen`); `wrong` set when it cannot be read or its file is no
// longer the one chosen. `sha256`: the file's.
std::optional<Recipe> StationRecipe(const SettingsStore& settings, bool* chosen, QString* sha256,
                                    QString* wrong);

// The refusal of a listing pinned by `pinnedSha256` whose file differs (or is missing): one message naming
// the file and both hashes (their first 12 hex digits). Empty when the file matches.
QString pinnedListingProblem(const QString& path, const QString& pinnedSha256);

} // namespace kor
