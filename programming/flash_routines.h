#pragma once
// Flash erase and program through the bootloader, of the controller and of the HV module behind the
// splitter box, on a line the programming run has opened in the bootloader's settings. Also the two
// exchanges the EEPROM routines share: the reply collector and the record-by-record send loop.
//
// The bootloader takes a program listing one S-record per exchange: a data record is answered with exactly
// "*"; "S0" (header) and "S9" (end) records are handled apart (see SendListingRecords). The tool never
// changes a record: it sends each line's text as it stands, blanks around it removed. Each line is checked
// to be an S-record before it goes out (listing_check.h), so that no text reaches the bootloader as
// commands.

#include <QByteArray>
#include <QString>

namespace kor {

class Line;
class Operator;
class OperationProgress;
struct Public;

// ReadReply: the first character of a reply must come within this time.
constexpr int kFirstReplyCharMs = 3000;
// ReadReply: a reply ends at the first silence this long.
constexpr int kReplyGapMs = 50;
// ReadReply: a line that never falls silent (a controller chattering without end) ends the reply here.
constexpr int kReplyCollectLimitMs = 5000;
// FlashErase: replies are collected until a "*" arrives or this time has passed (tested after each
// reply, so the whole wait can reach this plus one reply).
constexpr int kEraseWaitMs = 5000;
// SendListingRecords: a record not answered within this time counts as not acknowledged (a controller
// that stops answering, or a cut line, ends the transfer instead of leaving it waiting).
constexpr int kAckWaitMs = 5000;

inline const QString kCaptionFlashErase = QStringLiteral("FLASH Erase in progress...");
inline const QString kCaptionFlashProgram = QStringLiteral("FLASH Program in progress...");
inline const QString kTitleWarning = QStringLiteral("Warning");

// How long the bootloader's acknowledgements took: from the end of a record on the wire (the moment the
// write returned, plus the record's own time at the line's speed) to the "*" at hand. A USB adapter's
// latency timer shows here: a few milliseconds on a plain UART, up to its 16 ms on a default FTDI adapter.
struct AckDelays {
    qint64 count = 0;
    double totalMs = 0;
    double maxMs = 0;
    void add(double ms);
    double meanMs() const { return count > 0 ? totalMs / double(count) : 0; }
};

class FlashRoutines {
public:
    // `controller` shows PBarOperation / Operation, `hv` the HV pair.
    FlashRoutines(Line& line, Public& pub, Operator& op, OperationProgress& controller,
                  OperationProgress& hv);

    // One bootloader reply: "" when no character arrives within `firstCharMs` (kFirstReplyCharMs);
    // otherwise everything up to the first silence of kReplyGapMs.
    QByteArray ReadReply(int firstCharMs = kFirstReplyCharMs);

    // Each returns OperationOk: true on success. Failures are shown to the operator here.
    bool FlashErase();
    bool FlashProgram();
    bool FlashEraseHV();
    bool FlashProgramHV();

    // The send loop of a listing: true when the listing reached its end without a bad acknowledgement.
    // Lines are records without terminator and leading blanks; blank lines carry no record and are skipped.
    //  - every record of the listing is sent, in order, one per exchange.
    //  - "S0" is never answered: the record after it goes out back to back with it (at the start of a
    //    listing the header and the first data record, whose answer must then be exactly one "*").
    //  - an "S9" as the first record is handled like the header; anywhere else it is answered with the
    //    bootloader's own text, which is collected whole and not examined before the next record goes out.
    //  - every other record must be answered by exactly "*" before the next one is sent.
    //  - the answer to the last record sent is awaited; it is examined when that record carries data
    //    ("S1", "S2", "S3"), so a refused last data record fails the listing, and not examined for an end
    //    record ("S7", "S8", "S9"), whose answer is the bootloader's own.
    //  - a listing that ends right after its first record, or its header and first record, ends there.
    //  - a listing with no record at all, or one that cannot be read, fails.
    // Throws PortError when the line fails.
    bool SendListingRecords(const QString& path, OperationProgress& progress);
    // Why the last SendListingRecords failed: the record refused and its answer, a record not acknowledged
    // within kAckWaitMs, a line that is not a record, a file that cannot be read. Empty after success.
    QString failureReason() const { return failure_; }
    // The same for the erases and the EEPROM routines, which share this reason.
    void setFailureReason(const QString& reason) { failure_ = reason; }
    // The last erase or program routine failed because the bootloader said nothing at all (no reply to
    // the erase, no acknowledgement of a record): the controller's state is unknown.
    bool bootloaderSilent() const { return silent_; }
    void setBootloaderSilent(bool silent) { silent_ = silent; }

    // What the operator is told to do after a failed erase or program step of the controller; added to
    // that step's message (the HV module's steps keep theirs).
    void setFailureAdvice(const QString& advice) { advice_ = advice; }
    // With advice: `text`, the reason on a line of its own when there is one, then the advice; else `text`.
    QString failureText(const QString& text, const QString& reason) const;
    // Shows a failed step of the controller (`controller`) or of the HV module: the text of
    // failureText for the controller, the routine's text alone for the HV module; the reason, when there
    // is one and `details`, also under the message's details.
    void showFailure(const QString& text, const QString& reason, bool controller, bool details);
    // The last message a failed step of the controller showed.
    QString lastControllerFailure() const { return lastControllerFailure_; }
    // The acknowledgements of the last SendListingRecords (flash or EEPROM image), and of the last
    // FlashProgram of the controller.
    const AckDelays& ackDelays() const { return ackDelays_; }
    const AckDelays& flashAckDelays() const { return flashAckDelays_; }

private:
    // `controller`: the controller's own flash (the failure advice applies), not the HV module's.
    bool erase(OperationProgress& progress, bool yieldBetweenReplies, bool controller);
    bool program(const QString& path, OperationProgress& progress, bool controller);

    Line& line_;
    Public& pub_;
    Operator& op_;
    OperationProgress& controller_;
    OperationProgress& hv_;
    QString failure_;
    QString advice_;
    QString lastControllerFailure_;
    bool silent_ = false;
    AckDelays ackDelays_;
    AckDelays flashAckDelays_;
};

} // namespace kor
