/*
 * Writes and reads back the calibration backup text format. BackupText builds the lines through
 * the local line helper, and BackupFileName builds the name from namePiece pieces.
 * WriteCalibrationBackup joins the two, creating the folder and handing the bytes to WriteNewFile.
 * ReadCalibrationBackup parses a file line by line through a small state machine (header, then
 * parameters, then windows) and refuses anything that breaks the writer's order or format.
 */
#include "calibration_backup.h"

#include "core/bounded_file.h"
#include "core/text_helpers.h"
#include "core/version.h"
#include "platform/new_file.h"
#include "platform/settings_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

namespace kor {

namespace {

// Produces "key:", then a space and the value only when the value is non-empty, then LF. An empty
// answer gives "window 400:" with no trailing space, which the reader's window pattern accepts
// through its optional group.
QByteArray line(const QString& key, const QString& value) {
    QByteArray out = key.toLatin1() + ':';
    if (!value.isEmpty()) out += ' ' + value.toLatin1();
    return out + '\n';
}

} // namespace

QString DefaultBackupFolder(const SettingsStore& settings) {
    const QString set = settings.get(kAppKORupgrader, kBackupFolderKey).trimmed();
    // A setting of only spaces counts as unset because of the trim.
    if (!set.isEmpty()) return set;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("kor-upgrader/calibration-backups"));
}

namespace {

// A piece of a file name: letters, digits, "-" and "." kept, anything else "_"; "xxx" when nothing (or
// dots alone, which would be a folder) is left. Longer than `chars`: cut there and followed by "~" and
// eight hexadecimal digits of the SHA-256 of the whole text.
QString namePiece(const QString& text, int chars) {
    QString safe;
    for (const QChar c : text) {
        const bool keep = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                          (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                          (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
                          c == QLatin1Char('.');
        safe += keep ? c : QLatin1Char('_');
    }
    // Every character outside the kept set becomes "_", so "AB 12/x" gives "AB_12_x". A text of
    // dots alone, such as "..", is replaced whole by "xxx".
    if (safe.isEmpty() || safe.count(QLatin1Char('.')) == safe.size()) safe = QStringLiteral("xxx");
    if (safe.size() > chars) {
        // The hash is taken over the original text, not the replaced one. A 70-character serial
        // number thus becomes its first 64 kept characters, "~" and 8 hex digits, 73 characters in
        // all.
        const QByteArray hash = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
        safe = safe.left(chars) + QLatin1Char('~') + QString::fromLatin1(hash.toHex().left(8));
    }
    return safe;
}

} // namespace

QString BackupSerialName(const QString& serialNumber) {
    return namePiece(serialNumber, kBackupNameSerialChars);
}

QString BackupFileName(const QString& serialNumber, const QDateTime& at, const QString& line) {
    // A device path names its line by its last part ("/dev/ttyUSB0": "ttyUSB0").
    const QString lineName = line.section(QLatin1Char('/'), -1);
    // For serial "80012345" over "/dev/ttyUSB0" this gives
    // "80012345_<yyyyMMdd-HHmmss.zzz>_ttyUSB0.txt".
    return namePiece(serialNumber, kBackupNameSerialChars) + QLatin1Char('_') +
           at.toString(QStringLiteral("yyyyMMdd-HHmmss.zzz")) + QLatin1Char('_') +
           namePiece(lineName, kBackupNameLineChars) + QStringLiteral(".txt");
}

QByteArray BackupText(const QString& customerCode, const QString& deviceType, const CalibrationRead& read,
                      const QDateTime& at) {
    QByteArray out;
    out += line(QStringLiteral("customer"), customerCode);
    out += line(QStringLiteral("device-type"), deviceType);
    out += line(QStringLiteral("tool"), toolVersion());
    // Converting to a fixed offset equal to the time's own keeps the same clock time and makes the
    // ISO text carry that offset.
    out += line(QStringLiteral("read-at"), at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODate));
    // Parameters come first, then windows, each in read order. ReadCalibrationBackup refuses a
    // parameter line after a window line.
    for (const auto& p : read.params)
        out += line(QStringLiteral("param %1 %2").arg(p.window).arg(p.name), p.value);
    for (const auto& w : read.windows)
        out += line(QStringLiteral("window %1").arg(w.window), w.text);
    return out;
}

BackupResult WriteCalibrationBackup(const QString& folder, const QString& customerCode,
                                    const QString& deviceType, const QString& serialNumber,
                                    const QString& line, const CalibrationRead& read, const QDateTime& at) {
    BackupResult r;
    // The path is set before mkpath, so a folder failure still reports which file could not be
    // written.
    r.path = QDir(folder).filePath(BackupFileName(serialNumber, at, line));
    if (!QDir().mkpath(folder)) {
        r.reason = QStringLiteral("the folder cannot be created");
        return r;
    }
    const NewFileResult written = WriteNewFile(r.path, BackupText(customerCode, deviceType, read, at));
    r.ok = written.ok;
    // WriteNewFile may put the file under another name when this one is taken, so the result takes
    // its path rather than the one built above.
    r.path = written.path;
    r.reason = written.reason;
    return r;
}

namespace {

// What a backup's text may hold: the printable characters of the controller's answers.
bool printable(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() < 32 || c.unicode() > 127) return false;
    return true;
}

// Every complete read takes the firmware CRC: a backup without it was cut.
constexpr int kWinFirmwareCrc = 404;

} // namespace

std::optional<CalibrationBackup> ReadCalibrationBackup(const QString& path, QString* error) {
    auto fail = [&](int line, const QString& reason) -> std::optional<CalibrationBackup> {
        if (error)
            *error = line > 0 ? QStringLiteral("%1, line %2: %3").arg(path).arg(line).arg(reason)
                              : QStringLiteral("%1: %2").arg(path, reason);
        return std::nullopt;
    };
    const BoundedRead file = ReadBoundedFile(path);
    if (!file.ok) return fail(file.line, file.reason);
    // Latin-1 decoding maps each byte to one character, so the printable check below sees every
    // byte above 127.
    QStringList lines = QString::fromLatin1(file.text).split(QLatin1Char('\n'));
    // The writer ends every line with LF: a last line without it was cut.
    if (!lines.last().isEmpty())
        return fail(int(lines.size()), QStringLiteral("the last line has no line end: the file is cut"));
    lines.removeLast();

    // Numbers are at most three digits. A parameter name cannot hold a colon, the space after the
    // colon is optional, and the value may be empty.
    static const QRegularExpression param(QStringLiteral("^param (\\d{1,3}) ([^:]+): ?(.*)$"));
    static const QRegularExpression window(QStringLiteral("^window (\\d{1,3}):(?: (.*))?$"));
    // Four digits or nothing: the writer writes a bare "customer:" when the code is empty.
    static const QRegularExpression customerCode(QStringLiteral("^(\\d{4})?$"));
    // The part only moves forward: Params on the first parameter line, Windows on the first window
    // line. A header key after Header, or a parameter after Windows, is refused.
    enum class Part { Header, Params, Windows } part = Part::Header;
    CalibrationBackup b;
    QStringList headerSeen;
    QList<int> windowsSeen;
    for (int i = 0; i < lines.size(); ++i) {
        QString l = lines[i];
        // A CR before the LF is dropped, so CRLF line ends pass.
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
        const int n = i + 1;
        if (l.trimmed().isEmpty()) continue;
        if (!printable(l)) return fail(n, QStringLiteral("a character outside 32..127"));
        const qsizetype colon = l.indexOf(QLatin1Char(':'));
        // A line without a colon gets an empty key, which matches no header key and falls through
        // to the patterns.
        const QString key = colon < 0 ? QString() : l.left(colon);
        if (key == QLatin1String("customer") || key == QLatin1String("device-type") ||
            key == QLatin1String("tool") || key == QLatin1String("read-at")) {
            if (part != Part::Header) return fail(n, QStringLiteral("\"%1:\" after the values").arg(key));
            if (headerSeen.contains(key)) return fail(n, QStringLiteral("a second \"%1:\" line").arg(key));
            headerSeen << key;
            const QString value = l.mid(colon + 1).trimmed();
            if (value.size() > kBackupMaxValueChars)
                return fail(n, QStringLiteral("\"%1:\" is too long").arg(key));
            if (key == QLatin1String("customer")) {
                if (!customerCode.match(value).hasMatch())
                    return fail(n, QStringLiteral("\"%1\" is not a customer code").arg(value));
                b.customer = value;
            } else if (key == QLatin1String("device-type")) {
                b.deviceType = value;
            } else if (key == QLatin1String("tool")) {
                b.tool = value;
            } else {
                b.readAt = value;
            }
        } else if (const auto m = param.match(l); m.hasMatch()) {
            if (part == Part::Windows)
                return fail(n, QStringLiteral("a parameter after the identification windows"));
            part = Part::Params;
            if (b.params.size() >= kCalEntries)
                return fail(n, QStringLiteral("more than %1 parameters").arg(kCalEntries));
            const QString name = m.captured(2);
            if (name.trimmed().isEmpty() || name.size() > kBackupMaxValueChars)
                return fail(n, QStringLiteral("not a parameter name"));
            if (m.captured(3).size() > kBackupMaxValueChars)
                return fail(n, QStringLiteral("a value longer than %1 characters").arg(kBackupMaxValueChars));
            // The file line number is kept so later messages about this parameter can point at it.
            b.params.append({m.captured(1).toInt(), name, m.captured(3), n});
        } else if (const auto w = window.match(l); w.hasMatch()) {
            part = Part::Windows;
            const int number = w.captured(1).toInt();
            bool known = false;
            // Only windows that ReadCalibration can read are accepted.
            for (const IdentificationWindow& id : IdentificationWindows())
                known = known || id.window == number;
            if (!known) return fail(n, QStringLiteral("window %1 is not read").arg(number));
            if (windowsSeen.contains(number))
                return fail(n, QStringLiteral("window %1 a second time").arg(number));
            windowsSeen << number;
            if (w.captured(2).size() > kBackupMaxValueChars)
                return fail(n, QStringLiteral("a text longer than %1 characters").arg(kBackupMaxValueChars));
            b.windows.append({number, w.captured(2)});
        } else {
            return fail(n, QStringLiteral("not a line of a calibration backup"));
        }
    }
    // "customer:" must be present but may be empty. "device-type:" must hold a value. "tool:" and
    // "read-at:" are not required.
    if (!headerSeen.contains(QLatin1String("customer")))
        return fail(0, QStringLiteral("no \"customer:\" line"));
    if (!headerSeen.contains(QLatin1String("device-type")) || b.deviceType.isEmpty())
        return fail(0, QStringLiteral("no \"device-type:\" line"));
    // Only window 404 is required. Other identification windows may be absent, because
    // ReadCalibration skips some by customer and device type.
    if (!windowsSeen.contains(kWinFirmwareCrc))
        return fail(0, QStringLiteral("no \"window %1:\" line: the file is cut").arg(kWinFirmwareCrc));
    return b;
}

QString BackupSerialNumber(const CalibrationBackup& backup) {
    // The reader refuses a repeated window, so a backup holds at most one serial number line.
    for (const auto& [window, text] : backup.windows)
        if (window == kSerialNumberWindow) return text;
    return QString();
}

} // namespace kor
