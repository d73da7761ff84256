#pragma once
// Who follows a unit's run besides its output lines (the Station window's row).

#include <QString>

namespace kor {

// Called on the thread that runs the unit.
class UnitObserver {
public:
    virtual ~UnitObserver() = default;
    // An operation begins: "check", "read", "import", "flash-erase", "flash-program", "eeprom-erase",
    // "eeprom-program", "eeprom-verify", "run", "hv-flash-erase", "hv-flash-program", "hv-run".
    virtual void operation(const QString& name) = 0;
    // Records sent of the operation running.
    virtual void progress(int value, int maximum) = 0;
    // The serial number the reading run read from the pump.
    virtual void serialRead(const QString& serial) = 0;
    // Something the station's operator should see beside the result (a disk nearly full).
    virtual void warning(const QString& text) { (void)text; }
};

} // namespace kor
