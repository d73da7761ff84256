// The recipe file: what it writes reads back the same, relative listings are the recipe's folder's, and a
// file that is not a recipe is named with its line and reason.

#include "core/run_log.h"
#include "unit/recipe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kor {
namespace {

// The right shape for a SHA-256 field (64 lower-case hex digits) but no file's hash; the second
// test reads a recipe with it whose listing does not exist.
const QString kSha = QString(64, QLatin1Char('a'));

// Truncates on every call, so the loop below reuses one file name. A failed open is counted as a
// test failure, but the path is still returned.
QString write(const QTemporaryDir& dir, const char* name, const QByteArray& text) {
    const QString path = dir.filePath(QLatin1String(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
}

TEST(RecipeFile, WhatIsWrittenReadsBackAndMapsOntoItsJob) {
    QTemporaryDir dir;
    Recipe r;
    r.name = QStringLiteral("Line A");
    r.revision = QStringLiteral("7");
    r.customer = QStringLiteral("7477");
    r.deviceType = QStringLiteral("7QRM");
    r.flash = QStringLiteral("/srv/app.s19");
    r.flashSha256 = kSha;
    r.eeprom = QStringLiteral("/srv/par.txt");
    r.eepromSha256 = QString(64, QLatin1Char('b'));
    r.run = true;
    r.keepCalibration = true;
    r.vref = QStringLiteral("4096");
    r.approvedBy = QStringLiteral("j.doe");
    r.approvedAt = QDateTime(QDate(2026, 12, 13), QTime(23, 50), Qt::UTC);
    const QString path = dir.filePath(QStringLiteral("a.recipe"));
    QString wrong;
    ASSERT_TRUE(r.write(path, &wrong)) << qPrintable(wrong);
    // The second write to the same path must fail and leave the first file intact for the read
    // below.
    EXPECT_FALSE(r.write(path, &wrong)) << "a recipe is never replaced";
    const auto back = Recipe::read(path, &wrong);
    ASSERT_TRUE(back) << qPrintable(wrong);
    // Compares the whole written text, so any field lost or changed in the round trip shows here.
    EXPECT_EQ(back->text(), r.text());
    const UnitJob job = back->job();
    EXPECT_EQ(job.flash, r.flash);
    EXPECT_EQ(job.eepromSha256, r.eepromSha256);
    // keepCalibration maps onto KeptFromReading, and the unset VE stays empty in the job.
    EXPECT_EQ(job.calibration, CalibrationSource::KeptFromReading);
    EXPECT_EQ(job.deviceType, std::optional<QString>(QStringLiteral("7QRM")));
    EXPECT_EQ(job.vref, std::optional<QString>(QStringLiteral("4096")));
    EXPECT_FALSE(job.ve);
    // The job names its recipe by name and revision joined with " rev ".
    EXPECT_EQ(job.recipe, QStringLiteral("Line A rev 7"));
}

TEST(RecipeFile, ARelativeListingIsTheRecipesFolders) {
    QTemporaryDir dir;
    // The listing path is relative; reading resolves it against the recipe's folder, not the
    // working directory.
    const QString path =
        write(dir, "r.recipe", "name = R\nflash = sub/app.s19\nflash_sha256 = " + kSha.toLatin1() + "\n");
    QString wrong;
    const auto r = Recipe::read(path, &wrong);
    ASSERT_TRUE(r) << qPrintable(wrong);
    EXPECT_EQ(r->flash, QDir(dir.path()).filePath(QStringLiteral("sub/app.s19")));
}

TEST(RecipeFile, WhatIsNotARecipeIsNamed) {
    QTemporaryDir dir;
    // Each case breaks one rule and pairs it with a fragment the error must contain. Some
    // fragments carry the line number; others check only the reason.
    const struct {
        QByteArray text;
        const char* reason;
    } cases[] = {
        {"name = R\ncolour = red\n", "line 2: not a recipe line"},
        {"name = R\nname = S\n", "line 2: name given twice"},
        {"name = R\nrun = maybe\n", "line 2: run takes yes or no"},
        {"name = R\ncalibration = read\n", "calibration takes kept or as-listed"},
        {"name = R\nflash = a.s19\nflash_sha256 = 1234\n",
         "line 3: flash_sha256 takes 64 lower-case hex digits"},
        {"name = R\nflash = a.s19\n", "the listing a.s19 has no SHA-256"},
        {"revision = 1\n", "the recipe has no name"},
        {"name = R\napproved_at = yesterday\n", "approved_at takes a date and time"},
    };
    for (const auto& c : cases) {
        QString wrong;
        // Each case rewrites bad.recipe in place before reading it.
        EXPECT_FALSE(Recipe::read(write(dir, "bad.recipe", c.text), &wrong)) << c.reason;
        EXPECT_TRUE(wrong.contains(QLatin1String(c.reason))) << qPrintable(wrong);
    }
    QString wrong;
    EXPECT_FALSE(Recipe::read(dir.filePath(QStringLiteral("none.recipe")), &wrong));
    EXPECT_TRUE(wrong.startsWith(QLatin1String("cannot read the recipe "))) << qPrintable(wrong);
}

TEST(RecipeFile, APinnedListingThatDiffersIsNamedWithBothHashes) {
    QTemporaryDir dir;
    // The CRLF endings are part of the hashed bytes.
    const QString listing = write(dir, "par.txt", "512\r\n");
    const QString sha = fileSha256(listing);
    EXPECT_TRUE(pinnedListingProblem(listing, sha).isEmpty());
    write(dir, "par.txt", "512\r\n2,VREF,1\r\n");
    // Both hashes are cut to 12 characters, the pinned one first.
    EXPECT_EQ(pinnedListingProblem(listing, sha),
              QStringLiteral("the listing %1 differs from the recipe: the recipe pins %2, the file is %3")
                  .arg(listing, sha.left(12), fileSha256(listing).left(12)));
    QFile::remove(listing);
    // A removed file is reported as missing rather than as a hash mismatch.
    EXPECT_TRUE(pinnedListingProblem(listing, sha).contains(QLatin1String("is missing")));
}

} // namespace
} // namespace kor
