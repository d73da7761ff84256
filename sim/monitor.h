#pragma once
// The monitor mode of the controller's running application: byte-wise EEPROM writes and reads and the
// parameter-structure CRC question, one command per line ended by CR.

#include "scenario.h"
#include "uart.h"

#include <QMap>

namespace kor::sim {

class Wire;

class Monitor {
public:
    static constexpr int kMaxLine = 80;

    Monitor(const MonitorConfig& config, const Faults& faults, const QList<AddressRange>& eepromRanges,
            QMap<quint32, quint8>& eeprom, Wire& wire);

    // Answers CR + "U": the banner; the line starts afresh.
    void enter();
    void feed(const RxByte& byte);

private:
    void execute(const QByteArray& line);
    // The fault "monitor_silent_after": true once the monitor has answered its last command.
    bool fallenSilent(const char* what);

    const MonitorConfig& config_;
    const Faults& faults_;
    const QList<AddressRange>& ranges_;
    QMap<quint32, quint8>& eeprom_;
    Wire& wire_;
    QByteArray line_;
    int answered_ = 0; // commands answered since power-on
};

} // namespace kor::sim
