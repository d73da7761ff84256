/*
 * Plays the application's text monitor. Incoming bytes collect in a line until CR, and its first
 * letter picks the command. C compares a CRC, E writes one EEPROM byte inside the configured
 * ranges, and R reads one byte back. Answers and notes go out through Wire, and the EEPROM map is
 * the owner's, changed in place. A 'U' at the start of a line sends the banner. The
 * monitor_silent_after fault stops every answer once that many commands were answered.
 */
#include "monitor.h"

#include "wire.h"

#include <cctype>

namespace kor::sim {

namespace {
// An empty argument is not hex, so a missing argument never passes.
bool allHex(const QByteArray& s) {
    if (s.isEmpty()) return false;
    for (const char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}
} // namespace

Monitor::Monitor(const MonitorConfig& config, const Faults& faults, const QList<AddressRange>& eepromRanges,
                 QMap<quint32, quint8>& eeprom, Wire& wire)
    : config_(config), faults_(faults), ranges_(eepromRanges), eeprom_(eeprom), wire_(wire) {}

bool Monitor::fallenSilent(const char* what) {
    // A negative count turns the fault off. With 3, the first three commands are answered and
    // every later banner and command is ignored. With 0, even the first banner is withheld.
    if (faults_.monitorSilentAfter < 0 || answered_ < faults_.monitorSilentAfter) return false;
    wire_.note(QStringLiteral("monitor: silent, %1 not answered").arg(QLatin1String(what)));
    return true;
}

void Monitor::enter() {
    line_.clear();
    if (fallenSilent("banner")) return;
    wire_.note(QStringLiteral("monitor: banner"));
    wire_.send(config_.banner);
}

void Monitor::feed(const RxByte& byte) {
    const char c = char(byte.value);
    // 'U' only counts at the start of a line. Inside a line it is ordinary text.
    if (line_.isEmpty() && c == 'U') {
        enter();
        return;
    }
    if (c == '\r') {
        const QByteArray line = line_;
        line_.clear();
        execute(line);
        return;
    }
    // Other control bytes, LF among them, are dropped, so CR LF ends a line only once.
    if (byte.value < 32 || byte.value > 126) return;
    line_ += c;
    // An overlong line is discarded whole, and the bytes after it start a fresh line.
    if (line_.size() > kMaxLine) {
        wire_.note(QStringLiteral("monitor: line too long, dropped"));
        line_.clear();
    }
}

void Monitor::execute(const QByteArray& line) {
    if (line.isEmpty()) return;
    if (fallenSilent("command")) return;
    // Counted before the command is checked, so malformed commands also count toward the silence
    // fault.
    ++answered_;
    const QByteArray arg = line.mid(1).trimmed();
    switch (line[0]) {
    case 'C': {
        bool ok = false;
        const quint64 asked = arg.toULongLong(&ok, 16);
        // allHex requires the argument to be hex digits only. The expected CRC is compared as a
        // number, so case and leading zeros do not matter: "00ab" matches "AB".
        const bool match = ok && allHex(arg) && asked == config_.crc.toULongLong(nullptr, 16);
        wire_.note(QStringLiteral("monitor: CRC %1 %2")
                       .arg(QString::fromLatin1(arg), match ? "matches" : "differs"));
        wire_.send(match ? QByteArray("\r") : QByteArray("?\r"));
        return;
    }
    case 'E': {
        // Exactly four hex digits of address, then two of value. For example, "E01A0FF" (or "E
        // 01A0FF", since the argument is trimmed) writes 0xFF at 0x01A0.
        if (arg.size() == 6 && allHex(arg)) {
            const quint32 address = arg.left(4).toUInt(nullptr, 16);
            const quint8 value = quint8(arg.mid(4, 2).toUInt(nullptr, 16));
            bool inside = false;
            // The address must lie in at least one configured EEPROM range.
            for (const auto& r : ranges_)
                inside = inside || r.contains(address);
            if (inside) {
                eeprom_[address] = value;
                wire_.note(QStringLiteral("monitor: EEPROM %1 = %2")
                               .arg(QString::fromLatin1(arg.left(4)), QString::fromLatin1(arg.mid(4))));
                wire_.send(config_.writeAnswer);
                return;
            }
            wire_.note(QStringLiteral("monitor: EEPROM %1 outside the EEPROM")
                           .arg(QString::fromLatin1(arg.left(4))));
            wire_.send("?\r");
            return;
        }
        break;
    }
    case 'R': {
        // Four or more digits, all of them part of the address. For example, "R001A0" reads 0x1A0.
        if (arg.size() >= 4 && allHex(arg)) {
            const quint32 address = arg.toUInt(nullptr, 16);
            // An address never written reads as 0xFF.
            quint8 value = eeprom_.value(address, 0xFF);
            if (faults_.monitorBadRead == address) {
                // The fault flips the lowest bit of the answer only; the stored byte is unchanged.
                value ^= 0x01;
                wire_.note(
                    QStringLiteral("monitor: read %1 answered wrong (fault)").arg(QString::fromLatin1(arg)));
            }
            QByteArray answer = QByteArray::number(value, 16).rightJustified(2, '0').toUpper();
            wire_.note(QStringLiteral("monitor: read %1 = %2")
                           .arg(QString::fromLatin1(arg), QString::fromLatin1(answer)));
            if (config_.readEnd == ReadEnd::CrLf) answer += "\r\n";
            if (config_.readEnd == ReadEnd::Cr) answer += "\r";
            wire_.send(answer);
            return;
        }
        break;
    }
    default:
        break;
    }
    // Unknown letters and malformed E or R arguments all end here with "?" and CR.
    wire_.note(QStringLiteral("monitor: bad command \"%1\"").arg(QString::fromLatin1(line)));
    wire_.send("?\r");
}

} // namespace kor::sim
