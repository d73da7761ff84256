// Whether a restored calibration and identity have their places in a listing, layout by layout.

#include "calibration_fixture.h"

#include "calibration/identity_fit.h"

using namespace kor;
using namespace kor::test;

namespace {

struct Profile {
    const char* customer;
    const char* device;
};
// One profile per identity layout: G, P and S.
const Profile kProfiles[] = {{"3030", "GP 300"}, {"7477", "415 / 627"}, {"9806", "General"}};

Public profilePub(const Profile& p) {
    Public pub;
    pub.CustomerCode = QString::fromLatin1(p.customer);
    pub.DeviceType = QString::fromLatin1(p.device);
    setHeaderKeys(pub);
    for (int i = 0; i < kIdentityFieldCount; ++i)
        pub.IdentificationRead.insert(IdentityWindow(fieldAt(i)));
    pub.CalParamNames[0] = QStringLiteral("GAIN");
    pub.CalEntryLast = 0;
    return pub;
}

} // namespace

TEST(IdentityFit, EachLayoutFitsItsOwnListingsAndNoOtherOne) {
    for (const Profile& backup : kProfiles) {
        for (const Profile& listing : kProfiles) {
            SCOPED_TRACE(std::string(backup.customer) + " backup, " + listing.customer + " listing");
            const Public pub = profilePub(backup);
            const QString text = identityListing(profilePub(listing), IdentityTexts());
            const QString misfit = IdentityMisfit(pub, text);
            if (&backup == &listing) {
                EXPECT_EQ(misfit, QString());
                continue;
            }
            // The first word of the backup's layout, at its key's first occurrence.
            const IdentityGroup first = IdentityGroups(ChooseIdentityLayout(pub), pub.DeviceType).front();
            EXPECT_EQ(misfit, QStringLiteral("the word 1 of the identity of window %1 (\"%2\" occurrence 1)")
                                  .arg(IdentityWindow(first.field))
                                  .arg(pub.HeaderLines[first.words.front().key]));
        }
    }
}

TEST(IdentityFit, OnlyWhatTheImportWritesNeedsAPlace) {
    Public pub = profilePub(kProfiles[0]);
    const QString full = identityListing(pub, IdentityTexts());
    // A listing that holds the key fewer times than the layout counts: the first word past its end.
    const int words = int(full.count(QStringLiteral(",ID_WORD,")));
    QString cut = full;
    cut.truncate(cut.lastIndexOf(QStringLiteral("2,ID_WORD,")));
    const QString misfit = IdentityMisfit(pub, cut);
    EXPECT_TRUE(misfit.endsWith(QStringLiteral("(\",ID_WORD,\" occurrence %1)").arg(words)))
        << qPrintable(misfit);
    // Fields not read from the pump keep the listing's words: they need no place.
    pub.IdentificationRead.clear();
    EXPECT_EQ(IdentityMisfit(pub, cut), QString());
    // A calibration name the listing does not hold comes first.
    pub.CalParamNames[0] = QStringLiteral("ABSENT");
    EXPECT_EQ(IdentityMisfit(pub, full), QStringLiteral("the calibration parameter \"ABSENT\""));
    EXPECT_TRUE(
        BackupMisfitText("b.txt", "p.txt", "X")
            .startsWith(QStringLiteral("The backup b.txt does not fit the listing p.txt: X is not in it.")));
}
