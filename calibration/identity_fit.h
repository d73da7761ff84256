#pragma once
// Whether a pump's calibration and identity, as a backup restores them, have their places in a parameter
// listing: every calibration name the import merges, and every word of every identity field read from
// the pump at the occurrence of its header key that the identity layout gives. A backup read under another
// customer's identity layout finds keys the listing does not hold; it is refused in one message, before
// anything is sent, instead of a message per word the import could not write.

#include <QString>

namespace kor {

struct Public;

// The first thing of `pub`'s calibration and identity (as ApplyCalibrationBackup and LoadHeaderLines left
// them) that has no place in `listingText`, e.g. `the calibration parameter "CAL_P_GAIN"` or `the word 3
// of the identity of window 319 (",ID_WORD," occurrence 3)`; empty when everything fits.
QString IdentityMisfit(const Public& pub, const QString& listingText);

// The same for the listing file at `listingPath` (empty when it cannot be read: that is told elsewhere).
QString IdentityMisfitOfFile(const Public& pub, const QString& listingPath);

// "The backup BACKUP does not fit the listing LISTING: MISFIT is not in it. ..."
QString BackupMisfitText(const QString& backupPath, const QString& listingPath, const QString& misfit);

} // namespace kor
