#pragma once
// Writes what the controller holds at the end of a run (format: sim/README.md, "Dump"), whole or not at all.

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

namespace kor::sim {

class DumpWriter {
public:
    // Bytes per memory line of a contiguous run.
    static constexpr int kBytesPerLine = 32;

    static bool write(const QString& path, const QList<QPair<QString, QString>>& state,
                      const QMap<quint32, quint8>& flash, const QMap<quint32, quint8>& eeprom,
                      const QMap<quint32, quint8>& hvflash, QString* error);
    static QByteArray memoryLines(const char* name, const QMap<quint32, quint8>& memory);
};

} // namespace kor::sim
