/*
 * Turns the controller's end state into a text dump. A heading line comes first, then one "state
 * KEY VALUE" line per pair, then the flash, eeprom and hvflash memories as hex lines. The text is
 * written through QSaveFile, so a failed write or commit leaves any file already at the path
 * untouched.
 */
#include "dump_writer.h"

#include <QSaveFile>

namespace kor::sim {

// Cuts the sorted map into runs of consecutive addresses of at most kBytesPerLine bytes. For
// example, bytes at 0x10, 0x11 and 0x13 give "flash 00000010 AABB" and "flash 00000013 CC". An
// empty map gives an empty result.
QByteArray DumpWriter::memoryLines(const char* name, const QMap<quint32, quint8>& memory) {
    QByteArray out;
    QByteArray run;
    quint32 start = 0;
    quint32 next = 0;
    auto flush = [&] {
        if (run.isEmpty()) return;
        out += QByteArray(name) + ' ' + QByteArray::number(start, 16).rightJustified(8, '0').toUpper() + ' ' +
               run.toHex().toUpper() + '\n';
        run.clear();
    };
    for (auto it = memory.begin(); it != memory.end(); ++it) {
        // A new line begins on the first byte, on a gap in the addresses, or when the run is full.
        if (run.isEmpty() || it.key() != next || run.size() >= kBytesPerLine) {
            flush();
            start = it.key();
        }
        run += char(it.value());
        next = it.key() + 1;
    }
    // The last run is written only here, after the loop.
    flush();
    return out;
}

bool DumpWriter::write(const QString& path, const QList<QPair<QString, QString>>& state,
                       const QMap<quint32, quint8>& flash, const QMap<quint32, quint8>& eeprom,
                       const QMap<quint32, quint8>& hvflash, QString* error) {
    QByteArray text = "# kor-sim dump\n";
    for (const auto& [key, value] : state)
        text += "state " + key.toUtf8() + ' ' + value.toUtf8() + '\n';
    text += memoryLines("flash", flash);
    text += memoryLines("eeprom", eeprom);
    text += memoryLines("hvflash", hvflash);
    QSaveFile f(path);
    // A short write counts as a failure. Without commit() the target file is not replaced.
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit()) {
        if (error) *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

} // namespace kor::sim
