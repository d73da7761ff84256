/*
 * Checks that every calibration name the merge will replace and every identity word the update
 * will write has its place in a listing, and describes the first one that does not. Names are
 * matched between commas, as the merge searches them; identity words are matched by their full
 * header key at their occurrence in the layout chosen from the current customer and device. Groups
 * whose fields were not read are passed over, as the update writes none of their words.
 */
#include "identity_fit.h"

#include "core/public.h"
#include "identity_words.h"

#include <QFile>

namespace kor {

namespace {

// Whether `text` holds `key` `occurrence` times, counted as the identity's writing counts them: letter
// case ignored, each search one character after the previous hit.
bool holdsOccurrence(const QString& text, const QString& key, int occurrence) {
    // An empty key never fits, so a word whose key index lies past HeaderLines is reported.
    if (key.isEmpty()) return false;
    qsizetype from = 0;
    for (int i = 0; i < occurrence; ++i) {
        const qsizetype hit = text.indexOf(key, from, Qt::CaseInsensitive);
        if (hit < 0) return false;
        // Searching from one past the previous hit counts overlapping hits, e.g. "aa" occurs twice
        // in "aaa".
        from = hit + 1;
    }
    return true;
}

} // namespace

QString IdentityMisfit(const Public& pub, const QString& listingText) {
    const int last = qMin(int(pub.CalEntryLast), int(pub.CalParamNames.size()) - 1);
    for (int i = 0; i <= last; ++i) {
        const QString& name = pub.CalParamNames[i];
        if (name.isEmpty()) continue;
        if (!listingText.contains(QLatin1Char(',') + name + QLatin1Char(',')))
            return QStringLiteral("the calibration parameter \"%1\"").arg(name);
    }
    const IdentityLayout layout = ChooseIdentityLayout(pub);
    for (const IdentityGroup& g : IdentityGroups(layout, pub.DeviceType)) {
        // A field not read from the pump keeps the listing's words: it needs no place.
        const bool written = g.shared ? IdentityFieldRead(pub, IdentityField::ProcessNum) ||
                                            IdentityFieldRead(pub, IdentityField::Boundary)
                                      : IdentityFieldRead(pub, g.field);
        if (!written) continue;
        for (size_t i = 0; i < g.words.size(); ++i) {
            const IdentityWord& w = g.words[i];
            // The full key with its leading character is checked, the same key EncodeIdentity
            // writes behind.
            const QString key = w.key < pub.HeaderLines.size() ? pub.HeaderLines[w.key] : QString();
            if (holdsOccurrence(listingText, key, w.occurrence)) continue;
            // The word number is 1-based in the message, e.g. index 2 is reported as word 3.
            return QStringLiteral("the word %1 of the identity of window %2 (\"%3\" occurrence %4)")
                .arg(i + 1)
                .arg(IdentityWindow(g.field))
                .arg(key)
                .arg(w.occurrence);
        }
    }
    return QString();
}

QString IdentityMisfitOfFile(const Public& pub, const QString& listingPath) {
    QFile f(listingPath);
    // An unreadable file gives no misfit.
    if (listingPath.isEmpty() || !f.open(QIODevice::ReadOnly)) return QString();
    return IdentityMisfit(pub, QString::fromLatin1(f.readAll()));
}

QString BackupMisfitText(const QString& backupPath, const QString& listingPath, const QString& misfit) {
    return QStringLiteral("The backup %1 does not fit the listing %2: %3 is not in it.")
               .arg(backupPath, listingPath, misfit) +
           QStringLiteral("\r\n") +
           QStringLiteral("The backup was read under another identity layout than the listing's: choose "
                          "this pump's backup and a listing of its customer.");
}

} // namespace kor
