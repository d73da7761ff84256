/*
 * Reads a scenario file in a sectioned key = value format into a Scenario. Each named section maps
 * its key names to setter lambdas, which parse and range-check a value into the Scenario being
 * built. The open sections instead take window numbers or hex addresses as keys. Helpers report
 * problems by throwing ScenarioError, which parse catches in one place. The first bad line
 * therefore ends loading with "path:line: message" and no Scenario. Keys left out keep the
 * Scenario's defaults.
 */
#include "scenario.h"

#include <QFile>
#include <QSet>
#include <functional>

namespace kor::sim {

namespace {

// Carries the 1-based line number and the message from any helper up to the catch in parse.
struct ScenarioError {
    int line;
    QString what;
};

// Never returns, so code after a call to it runs only when the check passed.
[[noreturn]] void fail(int line, const QString& what) {
    throw ScenarioError{line, what};
}

// A value as written: blanks around it removed; in double quotes it keeps its blanks and may use escapes.
QByteArray textValue(const QByteArray& raw, int line) {
    const QByteArray v = raw.trimmed();
    if (!v.startsWith('"')) return v;
    // A lone quote has size 1 and fails here, as does a value like "abc that lacks its closing
    // quote.
    if (v.size() < 2 || !v.endsWith('"')) fail(line, QStringLiteral("unterminated quoted value"));
    QByteArray out;
    const QByteArray in = v.mid(1, v.size() - 2);
    for (int i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last character inside the quotes has nothing to escape.
        if (++i >= in.size()) fail(line, QStringLiteral("a backslash ends the quoted value"));
        switch (in[i]) {
        case 'r':
            out += '\r';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case '\\':
            out += '\\';
            break;
        case '"':
            out += '"';
            break;
        case 'x': {
            // \x takes exactly the next two characters. For example, "\x0D" gives a CR, and i then
            // skips both digits; "\x1" at the end fails.
            const QByteArray hex = in.mid(i + 1, 2);
            bool ok = false;
            const int code = hex.toInt(&ok, 16);
            if (hex.size() != 2 || !ok) fail(line, QStringLiteral("\\x needs two hexadecimal digits"));
            out += char(code);
            i += 2;
            break;
        }
        default:
            fail(line, QStringLiteral("unknown escape \\%1").arg(QChar(in[i])));
        }
    }
    return out;
}

// Case-insensitive, with blanks around the value ignored.
bool boolValue(const QByteArray& v, int line) {
    const QByteArray s = v.trimmed().toLower();
    if (s == "true" || s == "yes" || s == "1") return true;
    if (s == "false" || s == "no" || s == "0") return false;
    // No return is needed after this, since fail never returns.
    fail(line, QStringLiteral("\"%1\" is not true or false").arg(QString::fromLatin1(v.trimmed())));
}

// Base 10 only; both bounds are allowed values.
qint64 intValue(const QByteArray& v, int line, qint64 min, qint64 max) {
    bool ok = false;
    const qint64 n = v.trimmed().toLongLong(&ok, 10);
    if (!ok) fail(line, QStringLiteral("\"%1\" is not a whole number").arg(QString::fromLatin1(v.trimmed())));
    if (n < min || n > max) fail(line, QStringLiteral("%1 is not within %2..%3").arg(n).arg(min).arg(max));
    return n;
}

int speedValue(const QByteArray& v, int line) {
    // Checked in two steps, so "abc" is reported as not a number, while 300 passes intValue but is
    // not in the list.
    static const QList<qint64> speeds{1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    const qint64 n = intValue(v, line, 1, 4000000);
    if (!speeds.contains(n))
        fail(line,
             QStringLiteral("%1 is not a line speed (1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200)")
                 .arg(n));
    return int(n);
}

// Matches the lower-cased value against the names, so a name with capitals could never match. The
// error lists every choice in the given order.
template <typename E> E enumValue(const QByteArray& v, int line, const QList<QPair<QByteArray, E>>& names) {
    const QByteArray s = v.trimmed().toLower();
    QStringList all;
    for (const auto& [name, value] : names) {
        if (s == name) return value;
        all << QString::fromLatin1(name);
    }
    fail(line,
         QStringLiteral("\"%1\" is not one of: %2").arg(QString::fromLatin1(v.trimmed()), all.join(", ")));
}

quint32 hexNumber(const QByteArray& v, int line, const char* what) {
    bool ok = false;
    const QByteArray s = v.trimmed();
    const quint32 n = s.toUInt(&ok, 16);
    // Values above 32 bits fail the conversion. The empty check makes a blank value an error of
    // its own.
    if (!ok || s.isEmpty())
        fail(line, QStringLiteral("\"%1\" is not a hexadecimal %2").arg(QString::fromLatin1(s), what));
    return n;
}

// Comma-separated FIRST-LAST pairs in hex. For example, "0000-7FFF, 8000-8FFF" gives two ranges. A
// single address without a dash fails, and FIRST equal to LAST is allowed.
QList<AddressRange> rangesValue(const QByteArray& v, int line) {
    QList<AddressRange> out;
    for (const QByteArray& part : v.split(',')) {
        const QList<QByteArray> ends = part.trimmed().split('-');
        if (ends.size() != 2) fail(line, QStringLiteral("a range is written FIRST-LAST in hexadecimal"));
        AddressRange r{hexNumber(ends[0], line, "address"), hexNumber(ends[1], line, "address")};
        if (r.last < r.first) fail(line, QStringLiteral("a range ends before it starts"));
        out << r;
    }
    return out;
}

QByteArray hexBytes(const QByteArray& v, int line) {
    QByteArray s = v.trimmed();
    // Spaces between the digits are allowed: "AA BB CC" is three bytes. Tabs are not removed and
    // then fail as non-hex.
    s.replace(' ', "");
    if (s.isEmpty() || s.size() % 2 != 0)
        fail(line, QStringLiteral("bytes are written as pairs of hex digits"));
    QByteArray out;
    for (int i = 0; i < s.size(); i += 2) {
        bool ok = false;
        const int b = s.mid(i, 2).toInt(&ok, 16);
        if (!ok)
            fail(line,
                 QStringLiteral("\"%1\" is not a hexadecimal byte").arg(QString::fromLatin1(s.mid(i, 2))));
        out += char(b);
    }
    return out;
}

// Window numbers are decimal, 0 to 999.
int windowNumber(const QByteArray& key, int line) {
    bool ok = false;
    const int n = key.toInt(&ok, 10);
    if (!ok || n < 0 || n > 999)
        fail(line, QStringLiteral("\"%1\" is not a window number 0..999").arg(QString::fromLatin1(key)));
    return n;
}

// An optional access word, then optionally "number MIN MAX". For example, "read-only number -5
// 100", or "number 0 9" with the access left at its default. An empty value splits into one empty
// word and fails as an unknown access word.
WindowKind kindValue(const QByteArray& v, int line) {
    const QList<QByteArray> words = v.simplified().toLower().split(' ');
    WindowKind k;
    int i = 0;
    if (i < words.size() && words[i] != "number") {
        k.access = enumValue<WindowAccess>(words[i], line,
                                           {{"read-write", WindowAccess::ReadWrite},
                                            {"read-only", WindowAccess::ReadOnly},
                                            {"disabled", WindowAccess::Disabled},
                                            {"absent", WindowAccess::Absent}});
        ++i;
    }
    if (i < words.size()) {
        if (words[i] != "number" || words.size() != i + 3)
            fail(line,
                 QStringLiteral("a window kind is an access word, optionally followed by: number MIN MAX"));
        k.number = true;
        k.min = intValue(words[i + 1], line, -999999999999LL, 999999999999LL);
        // MIN is passed as the lower bound, so MAX below MIN fails with a range error.
        k.max = intValue(words[i + 2], line, k.min, 999999999999LL);
    }
    return k;
}

using Setter = std::function<void(const QByteArray& value, int line)>;

// Registers the keys of one bootloader section, all writing into b. The lambdas hold b by
// reference, so b must outlive the map. The [hv] section passes withEeprom false, so the EEPROM
// keys are unknown keys there.
void bootloaderKeys(QMap<QByteArray, Setter>& keys, BootloaderConfig& b, bool withEeprom) {
    keys["name"] = [&b](const QByteArray& v, int line) {
        // "none" stores an empty name.
        b.name = enumValue<QByteArray>(v, line, {{"new", "NEW"}, {"nordax", "NORDAX"}, {"none", ""}});
    };
    keys["version"] = [&b](const QByteArray& v, int line) { b.version = textValue(v, line); };
    keys["speed"] = [&b](const QByteArray& v, int line) { b.speed = speedValue(v, line); };
    keys["speed_offer"] = [&b](const QByteArray& v, int line) {
        b.speedOffer = enumValue<SpeedOffer>(
            v, line, {{"y", SpeedOffer::Y}, {"c", SpeedOffer::C}, {"none", SpeedOffer::None}});
    };
    keys["offer_38400"] = [&b](const QByteArray& v, int line) { b.offer38400 = boolValue(v, line); };
    keys["choice_echo"] = [&b](const QByteArray& v, int line) { b.choiceEcho = boolValue(v, line); };
    keys["choice_lost"] = [&b](const QByteArray& v, int line) { b.choiceLost = boolValue(v, line); };
    keys["banner"] = [&b](const QByteArray& v, int line) { b.banner = textValue(v, line); };
    keys["prompt"] = [&b](const QByteArray& v, int line) {
        b.prompt = textValue(v, line);
        // The check runs on the decoded value, so a trailing blank survives only in quotes.
        if (!b.prompt.endsWith(" :") && !b.prompt.endsWith("? "))
            fail(line, QStringLiteral("a prompt ends with \" :\" or \"? \" (quote it to keep the blank)"));
    };
    keys["erase_ms"] = [&b](const QByteArray& v, int line) { b.eraseMs = int(intValue(v, line, 0, 600000)); };
    keys["erase_result"] = [&b](const QByteArray& v, int line) {
        b.eraseResult = enumValue<EraseResult>(
            v, line, {{"ok", EraseResult::Ok}, {"vfp", EraseResult::Vfp}, {"error", EraseResult::Error}});
    };
    keys["ack_delay_ms"] = [&b](const QByteArray& v, int line) {
        b.ackDelayMs = int(intValue(v, line, 0, 600000));
    };
    keys["flash_ranges"] = [&b](const QByteArray& v, int line) { b.flashRanges = rangesValue(v, line); };
    if (!withEeprom) return;
    keys["eeprom_commands"] = [&b](const QByteArray& v, int line) { b.eepromCommands = boolValue(v, line); };
    keys["eeprom_ranges"] = [&b](const QByteArray& v, int line) { b.eepromRanges = rangesValue(v, line); };
    keys["eeprom_erase_gap_ms"] = [&b](const QByteArray& v, int line) {
        b.eepromEraseGapMs = int(intValue(v, line, 0, 600000));
    };
}

// Stores the bytes one per address, starting at the key. Keys written differently, such as "10"
// and "0010", pass the duplicate check, and the later one overwrites any bytes they share.
void memoryKeys(QMap<quint32, quint8>& memory, const QByteArray& key, const QByteArray& value, int line) {
    const quint32 at = hexNumber(key, line, "address");
    const QByteArray bytes = hexBytes(value, line);
    for (int i = 0; i < bytes.size(); ++i)
        memory[at + quint32(i)] = quint8(bytes[i]);
}

} // namespace

// Defaults for [hv]: named NORDAX and without EEPROM commands; the other fields keep the
// BootloaderConfig defaults.
BootloaderConfig Scenario::defaultHv() {
    BootloaderConfig hv;
    hv.name = "NORDAX";
    hv.eepromCommands = false;
    return hv;
}

std::optional<Scenario> Scenario::load(const QString& path, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("%1: cannot read: %2").arg(path, f.errorString());
        return std::nullopt;
    }
    // The whole file is read and parsed in memory. A read failure gives "path: cannot read:
    // reason".
    return parse(f.readAll(), path, error);
}

std::optional<Scenario> Scenario::parse(const QByteArray& text, const QString& path, QString* error) {
    Scenario s;
    s.path = path;

    // The setter maps are built on every call and capture s by reference, so they are valid only
    // within this call.
    QMap<QByteArray, QMap<QByteArray, Setter>> sections;
    auto& c = sections["controller"];
    c["address"] = [&s](const QByteArray& v, int line) { s.address = int(intValue(v, line, 0, 127)); };
    c["framing"] = [&s](const QByteArray& v, int line) {
        s.framing = enumValue<Framing>(
            v, line, {{"standard", Framing::Standard}, {"halvik", Framing::Halvik}, {"both", Framing::Both}});
    };
    c["app_speed"] = [&s](const QByteArray& v, int line) { s.appSpeed = speedValue(v, line); };
    c["start"] = [&s](const QByteArray& v, int line) {
        // The word picks where the controller starts: "bootloader" is true, "application" false.
        s.startInBootloader = enumValue<bool>(v, line, {{"application", false}, {"bootloader", true}});
    };
    c["power"] = [&s](const QByteArray& v, int line) {
        s.powerOff = enumValue<bool>(v, line, {{"on", false}, {"off", true}});
    };
    c["power_on_delay_ms"] = [&s](const QByteArray& v, int line) {
        s.powerOnDelayMs = int(intValue(v, line, 0, 600000));
    };
    c["wrong_speed"] = [&s](const QByteArray& v, int line) {
        s.wrongSpeed = enumValue<WrongSpeed>(
            v, line, {{"garbage", WrongSpeed::Garbage}, {"silence", WrongSpeed::Silence}});
    };
    c["throttle"] = [&s](const QByteArray& v, int line) { s.throttle = boolValue(v, line); };
    c["answer_delay_ms"] = [&s](const QByteArray& v, int line) {
        s.answerDelayMs = int(intValue(v, line, 0, 600000));
    };
    c["app_start_ms"] = [&s](const QByteArray& v, int line) {
        s.appStartMs = int(intValue(v, line, 0, 600000));
    };
    c["delivery_latency_ms"] = [&s](const QByteArray& v, int line) {
        s.deliveryLatencyMs = int(intValue(v, line, 0, 1000));
    };

    bootloaderKeys(sections["bootloader"], s.bootloader, true);
    auto& hv = sections["hv"];
    bootloaderKeys(hv, s.hv, false);
    // Only [hv] has "present"; [bootloader] does not accept it.
    hv["present"] = [&s](const QByteArray& v, int line) { s.hvPresent = boolValue(v, line); };

    auto& m = sections["monitor"];
    m["enabled"] = [&s](const QByteArray& v, int line) {
        s.monitor.enabled = enumValue<MonitorEnable>(v, line,
                                                     {{"always", MonitorEnable::Always},
                                                      {"after_window_500", MonitorEnable::AfterWindow500},
                                                      {"never", MonitorEnable::Never}});
    };
    m["banner"] = [&s](const QByteArray& v, int line) {
        s.monitor.banner = textValue(v, line);
        // The check runs on the decoded text, so the 13-character minimum counts escapes as one
        // character each.
        if (!s.monitor.banner.startsWith("QE") || s.monitor.banner.size() < 13)
            fail(line,
                 QStringLiteral("the monitor banner begins with \"QE\" and has at least 13 characters"));
    };
    m["locked_answer"] = [&s](const QByteArray& v, int line) { s.monitor.lockedAnswer = textValue(v, line); };
    m["crc"] = [&s](const QByteArray& v, int line) {
        s.monitor.crc = textValue(v, line);
        // The CRC is kept as text; hexNumber only validates it, and its result is discarded.
        hexNumber(s.monitor.crc, line, "CRC");
    };
    m["write_answer"] = [&s](const QByteArray& v, int line) { s.monitor.writeAnswer = textValue(v, line); };
    m["read_end"] = [&s](const QByteArray& v, int line) {
        s.monitor.readEnd = enumValue<ReadEnd>(
            v, line, {{"crlf", ReadEnd::CrLf}, {"cr", ReadEnd::Cr}, {"none", ReadEnd::None}});
    };

    auto& f = sections["faults"];
    f["silent_after_frames"] = [&s](const QByteArray& v, int line) {
        s.faults.silentAfterFrames = int(intValue(v, line, 0, 1000000000));
    };
    f["nack"] = [&s](const QByteArray& v, int line) {
        // For example, "503:53, 504:10" refuses window 503 with code 53 and window 504 with 10. A
        // repeated window keeps the last code.
        for (const QByteArray& item : v.split(',')) {
            const QList<QByteArray> wc = item.trimmed().split(':');
            if (wc.size() != 2) fail(line, QStringLiteral("a refusal is written WINDOW:CODE, e.g. 503:53"));
            s.faults.nack[windowNumber(wc[0].trimmed(), line)] = int(intValue(wc[1], line, 0, 255));
        }
    };
    f["garbage_before_answer"] = [&s](const QByteArray& v, int line) {
        s.faults.garbageBeforeAnswer = int(intValue(v, line, 0, 4096));
    };
    f["start_char_inside_answer"] = [&s](const QByteArray& v, int line) {
        s.faults.startCharInsideAnswer = boolValue(v, line);
    };
    f["record_target"] = [&s](const QByteArray& v, int line) {
        s.faults.recordTarget = enumValue<RecordTarget>(v, line,
                                                        {{"any", RecordTarget::Any},
                                                         {"flash", RecordTarget::Flash},
                                                         {"eeprom", RecordTarget::Eeprom},
                                                         {"hvflash", RecordTarget::HvFlash}});
    };
    f["record_nack"] = [&s](const QByteArray& v, int line) {
        s.faults.recordNack = int(intValue(v, line, 1, 100000000));
    };
    f["cut_after_records"] = [&s](const QByteArray& v, int line) {
        s.faults.cutAfterRecords = int(intValue(v, line, 1, 100000000));
    };
    f["cut"] = [&s](const QByteArray& v, int line) {
        s.faults.cut = enumValue<CutMode>(v, line, {{"silent", CutMode::Silent}, {"close", CutMode::Close}});
    };
    f["monitor_silent_after"] = [&s](const QByteArray& v, int line) {
        s.faults.monitorSilentAfter = int(intValue(v, line, 0, 1000000000));
    };
    f["monitor_bad_read"] = [&s](const QByteArray& v, int line) {
        s.faults.monitorBadRead = hexNumber(v, line, "address");
    };
    f["chatter"] = [&s](const QByteArray& v, int line) {
        s.faults.chatter = int(intValue(v, line, 0, 1000000));
    };
    f["invalid_application"] = [&s](const QByteArray& v, int line) {
        s.faults.invalidApplication = boolValue(v, line);
    };

    // Sections whose keys are numbers or addresses.
    const QSet<QByteArray> open{"windows", "window_kinds", "flash", "eeprom", "hvflash"};

    try {
        QByteArray section;
        QSet<QByteArray> seen;
        const QList<QByteArray> lines = text.split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            const int line = i + 1;
            QByteArray l = lines[i];
            // Allows files with CR LF line ends.
            if (l.endsWith('\r')) l.chop(1);
            const QByteArray t = l.trimmed();
            // Comments are whole lines only; a ';' or '#' after a value stays part of the value.
            if (t.isEmpty() || t.startsWith(';') || t.startsWith('#')) continue;
            if (t.startsWith('[')) {
                if (!t.endsWith(']')) fail(line, QStringLiteral("a section line is [name]"));
                // An empty name such as "[]" is neither a named nor an open section, so it fails.
                // A section may appear again later; its keys still count as already seen.
                section = t.mid(1, t.size() - 2).trimmed();
                if (!sections.contains(section) && !open.contains(section))
                    fail(line, QStringLiteral("unknown section [%1]").arg(QString::fromLatin1(section)));
                continue;
            }
            // Split at the first '=', so a value may itself contain '='.
            const int eq = l.indexOf('=');
            if (eq < 0) fail(line, QStringLiteral("expected key = value, a [section] or a comment"));
            const QByteArray key = l.left(eq).trimmed();
            // The value is not trimmed here; every helper trims it or reads it as quoted text.
            const QByteArray value = l.mid(eq + 1);
            if (section.isEmpty())
                fail(line, QStringLiteral("key \"%1\" before any [section]").arg(QString::fromLatin1(key)));
            if (key.isEmpty()) fail(line, QStringLiteral("empty key"));
            // Duplicates are found by the key as written, across the whole file, so a key repeated
            // under a second heading of the same section also fails.
            const QByteArray id = section + '/' + key;
            if (seen.contains(id))
                fail(line, QStringLiteral("key \"%1\" given twice in [%2]")
                               .arg(QString::fromLatin1(key), QString::fromLatin1(section)));
            seen.insert(id);

            if (section == "windows") {
                s.windows[windowNumber(key, line)] = textValue(value, line);
            } else if (section == "window_kinds") {
                s.kinds[windowNumber(key, line)] = kindValue(value, line);
            } else if (section == "flash") {
                memoryKeys(s.flash, key, value, line);
            } else if (section == "eeprom") {
                memoryKeys(s.eeprom, key, value, line);
            } else if (section == "hvflash") {
                memoryKeys(s.hvflash, key, value, line);
            } else {
                // The section is known to exist, having been checked when its heading was read.
                const auto& keys = sections[section];
                if (!keys.contains(key))
                    fail(line, QStringLiteral("unknown key \"%1\" in [%2]")
                                   .arg(QString::fromLatin1(key), QString::fromLatin1(section)));
                keys[key](value, line);
            }
        }
    } catch (const ScenarioError& e) {
        // For example, "x.ini:12: empty key".
        if (error) *error = QStringLiteral("%1:%2: %3").arg(path).arg(e.line).arg(e.what);
        return std::nullopt;
    }
    return s;
}

} // namespace kor::sim
