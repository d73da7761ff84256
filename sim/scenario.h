#pragma once
// One simulated controller, as a scenario file describes it (format: sim/README.md, "Scenario files").

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace kor::sim {

struct AddressRange {
    quint32 first = 0;
    quint32 last = 0;
    bool contains(quint32 address) const { return address >= first && address <= last; }
};

enum class SpeedOffer { Y, C, None };
enum class EraseResult { Ok, Vfp, Error };

struct BootloaderConfig {
    QByteArray name = "NEW"; // "NEW", "NORDAX" or empty (no recognisable name)
    QByteArray version = "1.4";
    int speed = 9600;
    bool eepromCommands = true;
    SpeedOffer speedOffer = SpeedOffer::Y;
    bool offer38400 = true;
    bool choiceEcho = true;
    bool choiceLost = false;          // the chosen "1"/"2" is lost: no echo, the speed stays
    std::optional<QByteArray> banner; // replaces banner and menu
    QByteArray prompt = "Select :";
    int eraseMs = 300;
    EraseResult eraseResult = EraseResult::Ok;
    int eepromEraseGapMs = 100;
    int ackDelayMs = 0;
    QList<AddressRange> flashRanges{{0x00000000, 0x0003FFFF}};
    QList<AddressRange> eepromRanges{{0x00000000, 0x00000FFF}};
};

enum class Framing { Standard, Halvik, Both };
enum class WrongSpeed { Garbage, Silence };
enum class MonitorEnable { Always, AfterWindow500, Never };
enum class ReadEnd { CrLf, Cr, None };
enum class CutMode { Silent, Close };
enum class RecordTarget { Any, Flash, Eeprom, HvFlash };

enum class WindowAccess { ReadWrite, ReadOnly, Disabled, Absent };

struct WindowKind {
    WindowAccess access = WindowAccess::ReadWrite;
    bool number = false; // writes must be a whole number within min..max
    qint64 min = 0;
    qint64 max = 0;
};

struct MonitorConfig {
    MonitorEnable enabled = MonitorEnable::AfterWindow500;
    QByteArray banner = "QE MONITOR 1.0\r\n";
    QByteArray lockedAnswer;
    QByteArray crc = "0000";
    QByteArray writeAnswer = "*";
    ReadEnd readEnd = ReadEnd::CrLf;
};

struct Faults {
    int silentAfterFrames = -1; // -1: never
    QMap<int, int> nack;        // window -> status character code
    int garbageBeforeAnswer = 0;
    bool startCharInsideAnswer = false;
    RecordTarget recordTarget = RecordTarget::Any;
    int recordNack = 0;      // 0: never
    int cutAfterRecords = 0; // 0: never
    CutMode cut = CutMode::Silent;
    int monitorSilentAfter = -1;           // -1: never; the monitor answers this many commands, then no more
    std::optional<quint32> monitorBadRead; // "R" of this address answers the byte with its lowest bit flipped
    int chatter = 0; // 0: never; else characters sent without pause in place of every frame answer
    bool invalidApplication = false; // "z" finds no valid application: the bootloader stays
};

struct Scenario {
    QString path; // empty for the built-in defaults

    int address = 0;
    Framing framing = Framing::Both;
    int appSpeed = 9600;
    bool startInBootloader = false;
    bool powerOff = false;
    int powerOnDelayMs = 3000;
    WrongSpeed wrongSpeed = WrongSpeed::Garbage;
    bool throttle = false;
    int answerDelayMs = 0;
    int appStartMs = 0;
    int deliveryLatencyMs = 0; // what the controller sends reaches the tool this late (a USB latency timer)

    BootloaderConfig bootloader;
    bool hvPresent = false;
    BootloaderConfig hv = defaultHv();
    MonitorConfig monitor;

    QMap<int, QByteArray> windows;                // values given by the scenario
    QMap<int, WindowKind> kinds;                  // kinds given by the scenario
    QMap<quint32, quint8> flash, eeprom, hvflash; // initial contents
    Faults faults;

    static BootloaderConfig defaultHv();

    // Reads a scenario file; on failure returns nothing and sets `error` to "FILE:LINE: what is wrong".
    static std::optional<Scenario> load(const QString& path, QString* error);
    // The same from text (`path` only names it in messages).
    static std::optional<Scenario> parse(const QByteArray& text, const QString& path, QString* error);
};

} // namespace kor::sim
