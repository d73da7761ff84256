#pragma once
// Which calibration backup a restore offers, and the question before it: a backup is restored only into
// its own pump (the line's remembered backup, core/line_memory.h, or one the operator confirmed).

#include <QString>
#include <optional>

namespace kor {

// The question before every restore into a pump whose serial number was not read (an erased controller
// answers none): the backup's serial number and the line's last read one, or "none read". Title
// kTitleRestoreBackup; Yes restores.
inline const QString kTitleRestoreBackup = QStringLiteral("Restore Calibration");
QString RestoreQuestion(const QString& line, const QString& backupPath, const QString& backupSerial,
                        const std::optional<QString>& lastSerial);

// Where the file dialog of "Import from backup…" starts: `remembered` (the line's remembered backup) when
// that file still exists, else the folder itself with nothing chosen (a file of the folder may be another
// pump's).
QString BackupToPreselect(const QString& folder, const QString& remembered);

} // namespace kor
