/*
 * Simulates a serial bootloader one received byte at a time. feed routes each byte by its parse
 * state to command handling, the speed-choice answer or S-record collection, and every reply,
 * pause and deferred action goes out through the Wire in the order queued. Erase commands choose
 * the memory that later data records write to. Records are counted from the last erase, so the
 * scenario's faults can cut the line or refuse a chosen record. Hooks hand speed changes, the
 * application start and the line cut back to the owner, and the public counters record erases and
 * acknowledgements.
 */
#include "bootloader.h"

#include "exchange_log.h"
#include "srecord.h"
#include "wire.h"

#include <cctype>

namespace kor::sim {

namespace {
constexpr char CR = '\r';
constexpr char LF = '\n';

// True when any configured range contains the address; with no ranges every address is refused, so
// every data record fails.
bool inRanges(const QList<AddressRange>& ranges, quint32 address) {
    for (const auto& r : ranges)
        if (r.contains(address)) return true;
    return false;
}
} // namespace

Bootloader::Bootloader(QString role, const BootloaderConfig& config, const Faults& faults,
                       RecordTarget flashTarget, QMap<quint32, quint8>& flash, QMap<quint32, quint8>* eeprom,
                       Wire& wire, Hooks hooks)
    : role_(std::move(role)), config_(config), faults_(faults), flashTarget_(flashTarget), flash_(flash),
      eeprom_(eeprom), wire_(wire), hooks_(std::move(hooks)) {}

// Clears any half-read record and the erase target, so after each entry data records are refused
// until a new erase; the configured speed goes to the hook at once, not queued behind pending
// output.
void Bootloader::enter() {
    state_ = State::Command;
    target_ = Target::None;
    record_.clear();
    recordsSinceErase_ = 0;
    afterRecord_ = false;
    speed_ = config_.speed;
    hooks_.setSpeed(speed_);
}

QByteArray Bootloader::banner() const {
    QByteArray t;
    // A configured banner replaces the whole generated menu; the prompt is appended in both cases.
    if (config_.banner) {
        t = *config_.banner;
    } else {
        // The tool reads the bootloader's name from the banner and looks for "x.", "y", "c)" and the prompt
        // endings anywhere in it: the menu uses no other lowercase "y" and no " :" or "? " before the prompt.
        t = "\r\n";
        // With no configured name the banner reads just "Bootloader"; the optional lines follow
        // offersEeprom and the kind of speed offer, so the menu lists no command that command()
        // would reject.
        t += config_.name.isEmpty() ? QByteArray("Bootloader") : config_.name + " Bootloader";
        t += ' ' + config_.version + "\r\n";
        t += "w. Erase Flash\r\n";
        if (offersEeprom()) t += "x. Erase EEPROM\r\n";
        if (config_.speedOffer == SpeedOffer::Y) t += "y. Baud rate\r\n";
        if (config_.speedOffer == SpeedOffer::C) t += "c) Baud rate\r\n";
        t += "z. Run application\r\n";
    }
    return t + config_.prompt;
}

void Bootloader::sendBanner() {
    wire_.send(banner());
}

// Every error line starts "ERR: "; only command and speed-choice errors repeat the prompt, while
// record errors leave the tool to send its next record.
void Bootloader::error(const QByteArray& text, bool withPrompt) {
    wire_.send("ERR: " + text + "\r\n" + (withPrompt ? config_.prompt : QByteArray()));
}

// The change is queued, so bytes queued earlier, such as the echo of the choice, still go out at
// the old speed; speed_ changes at once, so choosing the same speed again does nothing.
void Bootloader::changeSpeed(int baud) {
    if (baud == speed_) return;
    speed_ = baud;
    wire_.then([this, baud] {
        wire_.note(QStringLiteral("%1 now at %2 baud").arg(role_).arg(baud));
        hooks_.setSpeed(baud);
    });
}

// Any record state (type, count or body) goes to recordChar.
void Bootloader::feed(const RxByte& byte) {
    switch (state_) {
    case State::Command:
        command(byte);
        break;
    case State::SpeedChoice:
        speedChoice(byte);
        break;
    default:
        recordChar(byte);
        break;
    }
}

void Bootloader::command(const RxByte& byte) {
    const char c = char(byte.value);
    // The limit is in nanoseconds: with kRecordTerminatorMs at 50, a CR 10 ms after a record's
    // last hex digit only ends its line, while one 60 ms later asks for the banner. Several CR or
    // LF bytes inside the window are all ignored; the first other byte, or a late one, clears the
    // flag.
    if (afterRecord_ && (c == CR || c == LF) && byte.arrivalNs - recordEndNs_ < kRecordTerminatorMs * 1000000)
        return;
    afterRecord_ = false;
    // Control and non-ASCII bytes other than CR, LF and tab are logged and dropped with no error
    // reply.
    if (byte.value < 32 || byte.value > 126) {
        if (c != CR && c != LF && c != '\t') {
            wire_.note(
                QStringLiteral("%1: ignored byte %2").arg(role_).arg(byte.value, 2, 16, QLatin1Char('0')));
            return;
        }
    }
    switch (c) {
    case CR:
        wire_.note(QStringLiteral("%1: banner").arg(role_));
        sendBanner();
        return;
    case LF:
    case ' ':
    case '\t':
        return;
    // 'S' starts a record; its later characters go to recordChar until the count is used up or a
    // bad character breaks it off.
    case 'S':
        state_ = State::RecordType;
        record_ = "S";
        return;
    case 'w':
        wire_.note(QStringLiteral("%1: flash erase (%2 ms)").arg(role_).arg(config_.eraseMs));
        recordsSinceErase_ = 0;
        // No target is set during the erase; only a successful erase selects flash, so after a
        // failed one data records get "erase first".
        target_ = Target::None;
        wire_.pause(config_.eraseMs);
        switch (config_.eraseResult) {
        case EraseResult::Ok:
            target_ = Target::Flash;
            // Queued behind the erase pause, so the stored flash empties only once the erase time
            // has passed, just before the "*".
            wire_.then([this] {
                flash_.clear();
                ++flashErases;
            });
            wire_.send("*");
            break;
        case EraseResult::Vfp:
            wire_.send("ERR: Vfp not present\r\n");
            break;
        case EraseResult::Error:
            wire_.send("ERR: flash erase failed\r\n");
            break;
        }
        return;
    case 'x':
        // Without EEPROM support 'x' falls through to unknown command; this check also keeps a
        // null eeprom_ from being used.
        if (!offersEeprom()) break;
        wire_.note(QStringLiteral("%1: EEPROM erase").arg(role_));
        recordsSinceErase_ = 0;
        target_ = Target::Eeprom;
        // The echo and the "*" are two replies: the tool's reply collector ends a reply at a 50 ms gap.
        wire_.send("x");
        wire_.pause(config_.eepromEraseGapMs);
        wire_.then([this] {
            eeprom_->clear();
            ++eepromErases;
        });
        wire_.send("*");
        return;
    case 'y':
    case 'c':
        // Only the letter the menu offers opens the speed choice; the other one is an unknown
        // command.
        if ((c == 'y' && config_.speedOffer != SpeedOffer::Y) ||
            (c == 'c' && config_.speedOffer != SpeedOffer::C))
            break;
        wire_.note(QStringLiteral("%1: speed offer").arg(role_));
        state_ = State::SpeedChoice;
        // The 38400 option appears only when configured, and speedChoice accepts '2' only then.
        wire_.send(config_.offer38400 ? QByteArray("\r\n1) 9600  2) 38400 ? ")
                                      : QByteArray("\r\n1) 9600 ? "));
        return;
    case 'z':
        wire_.note(QStringLiteral("%1: start application").arg(role_));
        // Queued, so the application starts after any reply already waiting to go out.
        wire_.then([this] { hooks_.startApplication(); });
        return;
    default:
        break;
    }
    wire_.note(QStringLiteral("%1: unknown command '%2'").arg(role_, QChar(c)));
    error("unknown command", true);
}

void Bootloader::speedChoice(const RxByte& byte) {
    const char c = char(byte.value);
    // LF and spaces neither choose nor cancel.
    if (c == LF || c == ' ') return;
    if (c == CR) { // no choice: the speed stays
        state_ = State::Command;
        // The CR is then handled as a command, so the banner and prompt are sent again.
        command(byte);
        return;
    }
    // Other control bytes are ignored and the choice stays open.
    if (byte.value < 32 || byte.value > 126) return;
    state_ = State::Command;
    if ((c == '1' || c == '2') && config_.choiceLost) {
        // As a choice that never reached the bootloader: it goes on waiting for one, at its speed.
        state_ = State::SpeedChoice;
        wire_.note(QStringLiteral("%1: speed choice '%2' lost (fault)").arg(role_, QChar(c)));
        return;
    }
    // '2' counts only with the 38400 offer; any other printable character closes the choice with
    // "bad choice" and the prompt.
    if (c == '1' || (c == '2' && config_.offer38400)) {
        const int baud = c == '1' ? 9600 : 38400;
        wire_.note(QStringLiteral("%1: speed %2 chosen").arg(role_).arg(baud));
        // The echo still goes out at the old speed; the UART changes after it.
        if (config_.choiceEcho) wire_.send(QByteArray(1, c) + "\r\n");
        changeSpeed(baud);
        return;
    }
    wire_.note(QStringLiteral("%1: bad speed choice '%2'").arg(role_, QChar(c)));
    error("bad choice", true);
}

void Bootloader::recordChar(const RxByte& byte) {
    const char c = char(byte.value);
    const bool hex = std::isxdigit(static_cast<unsigned char>(c));
    if (state_ == State::RecordType) {
        // After "S" a single digit gives the record type; anything else breaks the record off.
        if (c >= '0' && c <= '9') {
            record_ += c;
            state_ = State::RecordCount;
            return;
        }
    } else if (hex) {
        record_ += c;
        // "S", the type and two count digits make four characters. The count is in bytes, so for
        // "S113" 0x13 = 19 bytes leaves 38 hex digits to read, and a count of 00 ends the record
        // at once.
        if (state_ == State::RecordCount && record_.size() == 4) {
            recordLeft_ = 2 * record_.mid(2, 2).toInt(nullptr, 16);
            state_ = State::RecordBody;
            if (recordLeft_ == 0) recordDone(byte.arrivalNs);
        } else if (state_ == State::RecordBody && --recordLeft_ == 0) {
            recordDone(byte.arrivalNs);
        }
        return;
    }
    // The record broke off: say so, then take the character as a command.
    wire_.note(
        QStringLiteral("%1: S-record broken off after \"%2\"").arg(role_, QString::fromLatin1(record_)));
    state_ = State::Command;
    record_.clear();
    error("syntax", false);
    // Handing the breaking character to command() means a CR in mid-record both reports the syntax
    // error and brings the banner.
    command(byte);
}

// Decides whether records count toward the faults here: Any always does, an EEPROM fault only
// while EEPROM is the target, and a flash fault only while flash is the target and the fault names
// this bootloader's own flash target.
bool Bootloader::faultCounts() const {
    switch (faults_.recordTarget) {
    case RecordTarget::Any:
        return true;
    case RecordTarget::Eeprom:
        return target_ == Target::Eeprom;
    default:
        return target_ == Target::Flash && faults_.recordTarget == flashTarget_;
    }
}

void Bootloader::recordDone(qint64 arrivalNs) {
    const QByteArray text = record_;
    record_.clear();
    state_ = State::Command;
    afterRecord_ = true;
    recordEndNs_ = arrivalNs;
    ++recordsSinceErase_;
    // recordsSinceErase_ counts every complete record, valid or not, so with cutAfterRecords = 3
    // the line is cut at the third record after the erase, before that record is decoded or
    // answered.
    const bool counts = faultCounts();
    if (counts && faults_.cutAfterRecords == recordsSinceErase_) {
        wire_.note(QStringLiteral("%1: line cut at record %2").arg(role_).arg(recordsSinceErase_));
        hooks_.cutLine();
        return;
    }
    QString fault;
    const auto r = SRecord::decode(text, &fault);
    const QString head =
        QStringLiteral("%1: S-record S%2").arg(role_, QChar(text.size() > 1 ? text[1] : '?'));
    // A record that fails decoding gets the decoder's message as its error text, with no prompt.
    if (!r) {
        wire_.note(head + QStringLiteral(" rejected: ") + fault);
        error(fault.toLatin1(), false);
        return;
    }
    // The address is shown with as many hex digits as the record type's address field holds, in
    // upper case.
    const QString at = QStringLiteral(" @%1")
                           .arg(r->address, 2 * SRecord::addressBytes(r->type), 16, QLatin1Char('0'))
                           .toUpper();
    // The refused record is picked by its position after the erase and may be of any type, header
    // and end records included.
    if (counts && faults_.recordNack == recordsSinceErase_) {
        wire_.note(head + at + QStringLiteral(" refused (fault: record %1)").arg(recordsSinceErase_));
        error("write failed", false);
        return;
    }
    // Each acknowledgement is a pause of ackDelayMs and then exactly "*", and it counts in
    // recordsAcked.
    auto ack = [&](const QString& what) {
        wire_.note(head + at + QLatin1Char(' ') + what);
        wire_.pause(config_.ackDelayMs);
        wire_.send("*");
        ++recordsAcked;
    };
    switch (r->type) {
    // Header records are neither acknowledged nor refused, so the tool gets no reply to them.
    case '0':
        wire_.note(head + QStringLiteral(" header, not acknowledged"));
        return;
    case '5':
    case '6':
        ack(QStringLiteral("count record ok"));
        return;
    // Count and end records are acknowledged even with nothing erased; they write nothing.
    case '7':
    case '8':
    case '9':
        ack(QStringLiteral("end record ok"));
        return;
    default:
        break;
    }
    // A data record needs an earlier erase, because the erase chose the memory it writes to.
    if (target_ == Target::None) {
        wire_.note(head + at + QStringLiteral(" refused: nothing erased"));
        error("erase first", false);
        return;
    }
    const bool toFlash = target_ == Target::Flash;
    auto& memory = toFlash ? flash_ : *eeprom_;
    const auto& ranges = toFlash ? config_.flashRanges : config_.eepromRanges;
    // Every byte is checked before any is written, so a refused record leaves memory unchanged.
    for (int i = 0; i < r->data.size(); ++i) {
        const quint32 a = r->address + quint32(i);
        if (!inRanges(ranges, a)) {
            wire_.note(head + at +
                       QStringLiteral(" refused: address %1 outside the %2")
                           .arg(a, 0, 16)
                           .arg(toFlash ? "flash" : "EEPROM"));
            error("address out of range", false);
            return;
        }
        // Programming flash only clears bits; a 1 back from 0 needs an erase.
        const quint8 want = quint8(r->data[i]);
        // Unwritten addresses read as 0xFF; a stored 0xF0 accepts 0x30 (0xF0 & 0x30 = 0x30) but
        // refuses 0x0F (0xF0 & 0x0F = 0x00).
        if (toFlash && (memory.value(a, 0xFF) & want) != want) {
            wire_.note(head + at + QStringLiteral(" refused: flash at %1 not blank").arg(a, 0, 16));
            error("flash not blank", false);
            return;
        }
    }
    for (int i = 0; i < r->data.size(); ++i) {
        const quint32 a = r->address + quint32(i);
        // Flash keeps the AND of old and new bits, which after the check above equals the new
        // value; EEPROM is simply overwritten.
        memory[a] = toFlash ? quint8(memory.value(a, 0xFF) & quint8(r->data[i])) : quint8(r->data[i]);
    }
    ack(QStringLiteral("ok, %1 bytes to %2").arg(r->data.size()).arg(toFlash ? "flash" : "EEPROM"));
}

} // namespace kor::sim
