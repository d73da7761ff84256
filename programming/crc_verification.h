#pragma once
// What the CRC button of the programming window does on the monitor path, without the window: with the
// running application in monitor mode it asks the controller whether its parameter structure has the CRC
// of the listing, writes every parameter of the listing byte by byte ("E"), reads every one back ("R")
// and compares, and ends with PASS or FAIL and the request to restart the controller. kor-cli runs the
// same object.
//
// The listing goes through the conversion control (FileParCtrl) first, so both EEPROM paths take and
// refuse the same listings, and nothing is written from a listing the bootloader path would refuse.
// The bytes written are the ones the conversion control puts into its image: each value rounded to an
// integer (a half to the even neighbour), as the two's complement of its size, most significant byte
// at the lowest address, packed from the base address.
//
// The read-back is unsigned: a negative value that was written right reads back as its two's complement
// of its size (-1 in 4 bytes reads 4294967295) and counts as a match. A fractional value reads back as
// the integer it was rounded to and stays a mismatch.
//
// Every monitor exchange is bounded: the first command or read that gets no answer ends the pass with
// FAIL (the record is listed with an empty controller text) and one message that names the parameter.

#include "file_par_ctrl.h"
#include "monitor_commands.h"
#include "run_view.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace kor {

class Line;
class OperationProgress;
class PortError;
struct Context;

// The controller answers the CRC query at once; silence this long is a "no".
constexpr int kCrcAnswerMs = 500;

inline const QString kCaptionEepromProgramMonitor = QStringLiteral("Eeprom Program in progress...");
inline const QString kCaptionEepromVerify = QStringLiteral("Eeprom Verify in progress...");
inline const QString kCaptionRestartController = QStringLiteral("Restart the controller...");
inline const QString kRestartTheControllerBox = QStringLiteral("RESTART THE CONTROLLER");

// What the verification tells the one who shows it (the programming window and its log window MonitorForm,
// kor-cli, a test).
class CrcVerificationView {
public:
    virtual ~CrcVerificationView() = default;
    // PBarOperation and Operation.
    virtual OperationProgress& progress() = 0;
    // A pass begins: CRCParText is no longer editable.
    virtual void passStarted() {}
    // A line for ListPar / ListParError of MonitorForm.
    virtual void listPar(const QString& line) { (void)line; }
    virtual void listParError(const QString& line) { (void)line; }
    // EsitoEEpromProgramMonitor: PASS or FAIL.
    virtual void verified(Outcome outcome) { (void)outcome; }
    // The pass is over: the button becomes "LOG", START stays disabled, "RESTART THE CONTROLLER" blinks.
    virtual void restartTheController() {}
};

class CrcVerification {
public:
    enum class CrcCheck { NotRun, Match, Mismatch };

    struct Mismatch {
        QString name;
        QString fileText;       // the listing's value: "1.5", "-1"
        QString controllerText; // what was read back; empty when the controller did not answer
    };

    // The waits: the CRC query's, and each monitor command's and read's.
    struct Limits {
        int crcAnswerMs = kCrcAnswerMs;
        int monitorAnswerMs = kMonitorAnswerMs;
    };

    CrcVerification(const Context& ctx, Line& line, CrcVerificationView& view);

    void setLimits(const Limits& limits) { limits_ = limits; }

    // The CRC button pressed while its caption is "OK", with the text of CRCParText. Returns when the
    // pass is over; a press while a pass is in progress is refused (returns at once, nothing sent).
    void CRCCommand(const QString& crcParText);
    bool isRunning() const { return running_; }

    // The last pass.
    CrcCheck crcCheck() const { return crc_; }
    // NotRun: nothing was written (the CRC question answered No, no listing, the port not opened);
    // otherwise PASS or FAIL of the verification.
    Outcome outcome() const { return outcome_; }
    // A pass ran to its end (with PASS or FAIL): the button is "LOG" from now on.
    bool completed() const { return outcome_ == Outcome::Pass || outcome_ == Outcome::Fail; }
    const std::vector<Mismatch>& mismatches() const { return mismatches_; }
    // The parameter at which the controller stopped answering; empty when it always answered.
    QString stoppedAt() const { return stoppedAt_; }
    bool portFailed() const { return portFailed_; }
    // Why the last pass did not pass, as the run log keeps it (operation "eeprom_verify", or "input" for
    // a listing that could not be used); nothing after a PASS, or when no pass ran.
    std::optional<StepFailure> failure() const;

    // The texts of the log window. Str: the decimal text with one leading blank for values of zero or
    // more, a minus sign otherwise (" 1000", "-1", " 1.5").
    static QString Str(qint64 scaled);
    // "0100\t 2\tVREF\t\t\t 1000": the address before the record (four upper-case hexadecimal digits,
    // last four kept), the size, the name, two TABs after a name longer than 8 characters, else three,
    // the value.
    static QString listParLine(quint32 address, int size, const QString& name, qint64 scaled);
    static QString listParBaseLine(quint32 base);
    static const QString kListParErrorHeading;
    static QString listParErrorLine(const QString& name, qint64 scaled, const QString& controllerText);
    // The value as the read-back is compared with it: Str without its leading blank.
    static QString fileText(qint64 scaled);
    // The read-back matches the parameter: the same text, or, for a negative integral value, the
    // unsigned value of its two's complement in its size.
    static bool readBackMatches(const FileParCtrl::Parameter& p, const QString& controllerText);
    // "E" + address (four upper-case hexadecimal digits) + byte (two), without the CR.
    static QByteArray writeCommand(quint32 address, quint8 byte);

private:
    // How the write or verify phase left the pass.
    enum class Phase { Done, NoAnswer };

    void pass(const QString& crcParText);
    bool askCrc(const QString& crcParText);
    void openPort();
    void closePort();
    Phase writePhase(MonitorCommands& monitor);
    Phase verifyPhase(MonitorCommands& monitor);
    void listErrorHeading();
    void listMismatch(const FileParCtrl::Parameter& p, const QString& controllerText);
    // The controller stopped answering (or the line failed) at `p`: listed, and the message for the end.
    void noAnswer(const FileParCtrl::Parameter& p, bool writing, const PortError* error);
    void finish();

    const Context& ctx_;
    Line& line_;
    CrcVerificationView& view_;
    Limits limits_;
    FileParCtrl listing_;
    bool running_ = false;
    CrcCheck crc_ = CrcCheck::NotRun;
    Outcome outcome_ = Outcome::NotRun;
    std::vector<Mismatch> mismatches_;
    QString stoppedAt_;
    QString stopMessage_;
    QString portDetail_;
    QString inputFailure_;
    bool portFailed_ = false;
    bool errorHeadingListed_ = false;
    // The parameter being written (writing_) or read back; none outside the two phases.
    const FileParCtrl::Parameter* current_ = nullptr;
    bool writing_ = false;
    bool opening_ = false; // a PortError now comes from opening the port
};

} // namespace kor
