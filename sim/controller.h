#pragma once
// The simulated controller: power, running application (windows and monitor mode), bootloader, and the
// HV module behind the splitter box, all on one line. Input is taken one byte at a time; whatever a byte
// sets going (answers, pauses, speed and mode changes) runs to its end before the next byte is taken.

#include "bootloader.h"
#include "monitor.h"
#include "scenario.h"
#include "uart.h"
#include "window_server.h"
#include "wire.h"

#include <QObject>
#include <QTimer>
#include <deque>
#include <vector>

namespace kor::sim {

class ExchangeLog;
class PtyLine;

class Controller : public QObject, public Wire {
    Q_OBJECT
public:
    enum class Mode { Off, PowerUp, Starting, Application, Monitor, Bootloader, HvBootloader, Cut };

    Controller(const Scenario& scenario, PtyLine& line, Uart& uart, ExchangeLog& log,
               QObject* parent = nullptr);

    // Power-on as the scenario says.
    void start();

    Mode mode() const { return mode_; }
    static QString modeName(Mode mode);
    // "key value" facts for the dump, in a fixed order.
    QList<QPair<QString, QString>> state() const;
    const QMap<quint32, quint8>& flash() const { return flash_; }
    const QMap<quint32, quint8>& eeprom() const { return eeprom_; }
    const QMap<quint32, quint8>& hvflash() const { return hvflash_; }

    void send(const QByteArray& bytes) override;
    void pause(int ms) override;
    void then(std::function<void()> action) override;
    void note(const QString& text) override;

private:
    struct Action {
        enum class Kind { Send, Pause, Call } kind;
        QByteArray bytes;
        int ms = 0;
        std::function<void()> call;
    };

    void process();
    void wait(int ms);
    void handle(const RxByte& byte);
    void feedApplication(const RxByte& byte);
    bool wakeUp(const RxByte& byte, std::vector<RxByte>& pass);
    void setMode(Mode mode);

    void enterBootloader();
    void enterHvBootloader();
    void startApplication();
    void startHvApplication();
    void cutLine();

    const Scenario& scenario_;
    PtyLine& line_;
    Uart& uart_;
    ExchangeLog& log_;

    QMap<quint32, quint8> flash_, eeprom_, hvflash_;
    WindowServer windows_;
    Monitor monitor_;
    Bootloader bootloader_;
    Bootloader hv_;

    Mode mode_ = Mode::Off;
    bool monitorEnabled_ = false;
    bool lastWasCr_ = false;
    bool switchedOn_ = false;
    int appStarts_ = 0;
    int hvAppStarts_ = 0;
    std::vector<RxByte> held_; // a wake-up sequence begun

    std::deque<Action> actions_;
    bool waiting_ = false;
    bool processing_ = false;
    QTimer actionTimer_;
    QTimer powerOnTimer_;
    QTimer appStartTimer_;
};

} // namespace kor::sim
