#pragma once
// A bootloader as the controller (or the HV module behind the splitter box) runs it: a menu on CR,
// single-letter commands, a speed offer, flash and EEPROM erase, and S-records written one per exchange
// and acknowledged with exactly "*".

#include "scenario.h"
#include "uart.h"

#include <QMap>
#include <functional>

namespace kor::sim {

class Wire;

class Bootloader {
public:
    // CR or LF this soon after the last character of a record end the record's line; they are not a
    // request for the menu.
    static constexpr qint64 kRecordTerminatorMs = 50;

    struct Hooks {
        std::function<void(int baud)> setSpeed;
        std::function<void()> startApplication;
        std::function<void()> cutLine;
    };

    // `eeprom` is null for a bootloader without EEPROM (the HV module).
    Bootloader(QString role, const BootloaderConfig& config, const Faults& faults, RecordTarget flashTarget,
               QMap<quint32, quint8>& flash, QMap<quint32, quint8>* eeprom, Wire& wire, Hooks hooks);

    // Starts afresh: command mode, at its own speed.
    void enter();
    void feed(const RxByte& byte);
    void sendBanner();
    // Banner, menu and prompt as sent on CR.
    QByteArray banner() const;
    int speed() const { return speed_; }

    int flashErases = 0;
    int eepromErases = 0;
    int recordsAcked = 0;

private:
    enum class State { Command, SpeedChoice, RecordType, RecordCount, RecordBody };
    enum class Target { None, Flash, Eeprom };

    void command(const RxByte& byte);
    void speedChoice(const RxByte& byte);
    void recordChar(const RxByte& byte);
    void recordDone(qint64 arrivalNs);
    void changeSpeed(int baud);
    void error(const QByteArray& text, bool withPrompt);
    bool faultCounts() const;
    bool offersEeprom() const { return eeprom_ && config_.eepromCommands; }

    QString role_;
    const BootloaderConfig& config_;
    const Faults& faults_;
    RecordTarget flashTarget_;
    QMap<quint32, quint8>& flash_;
    QMap<quint32, quint8>* eeprom_;
    Wire& wire_;
    Hooks hooks_;

    State state_ = State::Command;
    Target target_ = Target::None;
    int speed_ = 9600;
    QByteArray record_;
    int recordLeft_ = 0;
    int recordsSinceErase_ = 0;
    bool afterRecord_ = false;
    qint64 recordEndNs_ = 0;
};

} // namespace kor::sim
