/*
 * Builds the question shown before restoring a backup into a pump whose serial number was not
 * read, and picks where the backup file dialog starts. Both are plain string functions; the only
 * file access is an existence check on the remembered path.
 */
#include "backup_choice.h"

#include "core/text_helpers.h"

#include <QFileInfo>

namespace kor {

QString RestoreQuestion(const QString& line, const QString& backupPath, const QString& backupSerial,
                        const std::optional<QString>& lastSerial) {
    // With no last serial number the text reads "none read"; with one, it is quoted after
    // PrintableText, like the line name and the backup's serial number.
    const QString last =
        lastSerial ? QStringLiteral("\"%1\"").arg(PrintableText(*lastSerial)) : QStringLiteral("none read");
    return QStringLiteral("The serial number of the pump on %1 cannot be read: nothing shows that this "
                          "backup is its own.")
               .arg(PrintableText(line)) +
           QStringLiteral("\r\n") + QStringLiteral("Backup: ") + backupPath + QStringLiteral("\r\n") +
           QStringLiteral("Serial number in the backup: \"%1\"").arg(PrintableText(backupSerial)) +
           QStringLiteral("\r\n") +
           QStringLiteral("Serial number read last on %1: %2").arg(PrintableText(line), last) +
           QStringLiteral("\r\n") +
           QStringLiteral("Restore this backup into the pump on %1?").arg(PrintableText(line));
}

QString BackupToPreselect(const QString& folder, const QString& remembered) {
    // An empty path falls through to the folder, and so does a path naming a folder or a missing
    // file, since isFile is false for both.
    if (!remembered.isEmpty() && QFileInfo(remembered).isFile()) return remembered;
    return folder;
}

} // namespace kor
