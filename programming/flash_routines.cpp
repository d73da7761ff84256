#include "flash_routines.h"

#include "operation_progress.h"

#include "core/public.h"
#include "link/bootloader_dialogue.h"
#include "platform/clock.h"
#include "platform/operator.h"
#include "platform/serial_line.h"

#include "listing_check.h"
#include "listing_reader.h"

#include <QFile>
#include <limits>
#include <optional>

namespace kor {

namespace {

// "S0" header or "S9" end record: the two the send loop does not acknowledge record by record.
bool isHeaderOrEnd(const QByteArray& record) {
    return record.startsWith("S0") || record.startsWith("S9");
}

// A record whose answer must be "*" even when it is the last one sent.
bool carriesData(const QByteArray& record) {
    return record.startsWith("S1") || record.startsWith("S2") || record.startsWith("S3");
}

// One character on the wire: start bit, 8 data bits, stop bit.
constexpr int kBitsPerCharacter = 10;

} // namespace

void AckDelays::add(double ms) {
    ++count;
    totalMs += ms;
    maxMs = qMax(maxMs, ms);
}

FlashRoutines::FlashRoutines(Line& line, Public& pub, Operator& op, OperationProgress& controller,
                             OperationProgress& hv)
    : line_(line), pub_(pub), op_(op), controller_(controller), hv_(hv) {}

QString FlashRoutines::failureText(const QString& text, const QString& reason) const {
    // Without advice (a routine on its own) the text is the routine's alone, its reason under details.
    if (advice_.isEmpty()) return text;
    QString t = text;
    if (!reason.isEmpty()) t += QStringLiteral("\r\n") + reason;
    if (!advice_.isEmpty()) t += QStringLiteral("\r\n\r\n") + advice_;
    return t;
}

void FlashRoutines::showFailure(const QString& text, const QString& reason, bool controller, bool details) {
    const QString shown = controller ? failureText(text, reason) : text;
    if (controller) lastControllerFailure_ = shown;
    if (details && !reason.isEmpty())
        op_.messageWithDetails(shown, kTitleWarning, Icon::Critical, Buttons::Ok, reason);
    else
        op_.message(shown, kTitleWarning, Icon::Critical, Buttons::Ok);
}

QByteArray FlashRoutines::ReadReply(int firstCharMs) {
    QByteArray reply;
    if (!line_.waitForBytes(1, firstCharMs, WaitMode::Yield)) return reply;
    const double start = Clock::seconds();
    while (true) {
        if (line_.bytesWaiting() > 0)
            reply += line_.read();
        else if (!line_.waitForBytes(1, kReplyGapMs, WaitMode::Block))
            return reply;
        if (Clock::seconds() - start >= kReplyCollectLimitMs / 1000.0) return reply;
    }
}

bool FlashRoutines::erase(OperationProgress& progress, bool yieldBetweenReplies, bool controller) {
    silent_ = false;
    pub_.ProgressCount = 0;
    progress.setValue(0);
    progress.setCaption(kCaptionFlashErase);
    Clock::yieldOnce();
    BootloaderDialogue(line_).eraseFlash();
    Clock::yieldOnce();

    QByteArray reply;
    const double start = Clock::seconds();
    // The whole wait is bounded: a reply's first character is not awaited past the erase's own limit.
    int leftMs = kEraseWaitMs;
    do {
        reply += ReadReply(qMin(kFirstReplyCharMs, leftMs));
        if (yieldBetweenReplies) Clock::yieldOnce();
        leftMs = kEraseWaitMs - int((Clock::seconds() - start) * 1000.0);
    } while (!BootloaderDialogue::eraseDone(reply) && leftMs > 0);

    const bool ok = BootloaderDialogue::eraseDone(reply);
    failure_.clear();
    if (!ok) {
        silent_ = reply.isEmpty();
        failure_ = silent_ ? QStringLiteral("no answer to the erase within %1 s").arg(kEraseWaitMs / 1000)
                   : reply.mid(5, 3) == "Vfp"
                       ? QStringLiteral("Vfp not present")
                       : QStringLiteral("the bootloader answered %1").arg(quoteField(reply));
        const QString reason = silent_
                                   ? QStringLiteral("The bootloader did not answer the erase within %1 s.")
                                         .arg(kEraseWaitMs / 1000)
                                   : QString();
        // A bootloader without the flash driver says so at characters 6..8 of its reply.
        const QString text = reply.mid(5, 3) == "Vfp" ? QStringLiteral("Vfp not present")
                                                      : QStringLiteral("Flash erase error");
        showFailure(text, reason, controller, false);
    }
    progress.setValue(0);
    progress.setCaption(kCaptionIdle);
    return ok;
}

bool FlashRoutines::FlashErase() {
    return erase(controller_, false, true);
}
bool FlashRoutines::FlashEraseHV() {
    return erase(hv_, true, false);
}

bool FlashRoutines::program(const QString& path, OperationProgress& progress, bool controller) {
    pub_.ProgressCount = 0;
    progress.setValue(0);
    progress.setCaption(kCaptionFlashProgram);
    if (SendListingRecords(path, progress)) {
        progress.setValue(0);
        progress.setCaption(kCaptionIdle);
        return true;
    }
    showFailure(QStringLiteral("Flash program error"), failure_, controller, true);
    return false;
}

bool FlashRoutines::FlashProgram() {
    flashAckDelays_ = {};
    const bool ok = program(pub_.ProgramFilePath, controller_, true);
    flashAckDelays_ = ackDelays_;
    return ok;
}
bool FlashRoutines::FlashProgramHV() {
    return program(pub_.ProgramHVFilePath, hv_, false);
}

bool FlashRoutines::SendListingRecords(const QString& path, OperationProgress& progress) {
    failure_.clear();
    silent_ = false;
    ackDelays_ = {};
    auto fail = [this](const QString& why) {
        failure_ = why;
        return false;
    };
    // The listing is read as a stream, twice (count, then send): memory does not grow with the file.
    qint64 count = 0;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("%1: cannot be opened (%2)").arg(path, file.errorString()));
        ListingReader reader(file);
        ListingReader::Line l;
        while (reader.next(l))
            if (l.truncated() || !trimmedBlanks(l.text).isEmpty()) ++count;
        if (reader.failed())
            return fail(QStringLiteral("%1: cannot be read (%2)").arg(path, reader.errorString()));
    }
    if (count == 0) return fail(path + QStringLiteral(": the listing holds no S-record"));
    progress.setMaximum(int(qMin<qint64>(count - 1, std::numeric_limits<int>::max())));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1: cannot be opened (%2)").arg(path, file.errorString()));
    ListingReader reader(file);

    struct Record {
        QByteArray text;
        qint64 line = 0;
        qint64 index = 0; // 1 for the first record of the listing
    };
    qint64 fetched = 0;
    bool bad = false;
    // The next record; every one is checked again as it is read, so that a line that is not an S-record
    // never reaches the bootloader, even from a file changed since the run checked it.
    auto fetch = [&]() -> std::optional<Record> {
        ListingReader::Line l;
        while (reader.next(l)) {
            const QByteArray text = trimmedBlanks(l.text);
            if (text.isEmpty() && !l.truncated()) continue;
            const QString problem = srecordProblem(text, l.length - (l.text.size() - text.size()));
            if (!problem.isEmpty()) {
                bad = true;
                fail(QStringLiteral("%1, line %2: %3").arg(path).arg(l.number).arg(problem));
                return std::nullopt;
            }
            return Record{text, l.number, ++fetched};
        }
        if (reader.failed()) {
            bad = true;
            fail(QStringLiteral("%1: cannot be read (%2)").arg(path, reader.errorString()));
        }
        return std::nullopt;
    };

    // When the last record was written, and the characters written since the last acknowledgement (a
    // header goes out back to back with the record after it).
    double sentAt = 0;
    qint64 unanswered = 0;
    auto send = [&](const Record& r) {
        BootloaderDialogue(line_).sendRecord(r.text);
        sentAt = Clock::seconds();
        unanswered += r.text.size();
    };
    auto sendCounted = [&](const Record& r) {
        send(r);
        ++pub_.ProgressCount;
        progress.setValue(pub_.ProgressCount);
    };
    auto awaitAck = [&] {
        const bool answered = line_.waitForBytes(1, kAckWaitMs, WaitMode::Yield);
        const double onWire = double(unanswered * kBitsPerCharacter) / double(qMax(1, line_.baud()));
        if (answered) ackDelays_.add(qMax(0.0, Clock::seconds() - sentAt - onWire) * 1000.0);
        unanswered = 0;
    };
    // The answer to a data record must be exactly "*".
    // The rest of a text answer that has begun: up to its first silence of kReplyGapMs, bounded.
    auto readRest = [&](QByteArray& answer) {
        const double start = Clock::seconds();
        while (Clock::seconds() - start < kReplyCollectLimitMs / 1000.0 &&
               line_.waitForBytes(1, kReplyGapMs, WaitMode::Block))
            answer += line_.read();
    };
    auto takeAck = [&](const Record& r) {
        QByteArray answer = line_.read();
        if (BootloaderDialogue::recordTaken(answer)) return true;
        // A refusal is a text: it is read to its end for the reason, the line then quiet for the prompt.
        if (!answer.isEmpty()) readRest(answer);
        if (answer.isEmpty()) {
            silent_ = true;
            return fail(QStringLiteral("no acknowledgement of record %1 (line %2) within %3 s")
                            .arg(r.index)
                            .arg(r.line)
                            .arg(kAckWaitMs / 1000));
        }
        return fail(QStringLiteral("record %1 (line %2) refused: the bootloader answered %3")
                        .arg(r.index)
                        .arg(r.line)
                        .arg(quoteField(answer)));
    };

    // An "S9" in the middle of a listing (two listings joined) is answered by the bootloader with its own
    // text; that answer is collected whole, not examined, and the next record goes out after it.
    auto collectEndAnswer = [&] {
        QByteArray answer = line_.read();
        readRest(answer);
    };
    // "S0" is never answered: the record after it follows at once, wherever it stands. Every other record
    // is awaited before the loop goes on.
    auto sendNext = [&](const Record& r) {
        sendCounted(r);
        if (!r.text.startsWith("S0")) awaitAck();
    };

    std::optional<Record> current = fetch();
    if (!current) return bad ? false : fail(path + QStringLiteral(": the listing holds no S-record"));
    std::optional<Record> next = fetch();
    if (bad) return false;
    auto advance = [&] {
        current = std::move(next);
        next = fetch();
        return !bad;
    };

    send(*current);
    if (!isHeaderOrEnd(current->text)) {
        awaitAck();
    } else {
        // The header is not answered: the first data record follows it at once.
        if (!next) return true;
        if (!advance()) return false;
        sendNext(*current);
    }

    while (true) {
        if (!isHeaderOrEnd(current->text)) {
            if (!takeAck(*current)) return false;
        } else if (current->text.startsWith("S9")) {
            collectEndAnswer();
        }
        if (!next) return true; // the answer to the last record was dealt with above
        if (!advance()) return false;
        sendNext(*current);
        if (!next) {
            // The last record: a data record must have been taken; an end record's answer is the
            // bootloader's own (the closing prompt is read by the caller).
            if (carriesData(current->text)) return takeAck(*current);
            return true;
        }
    }
}

} // namespace kor
