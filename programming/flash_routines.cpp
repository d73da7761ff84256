#include "flash_routines.h"

#include "operation_progress.h"

#include "core/public.h"
#include "link/bootloader_dialogue.h"
#include "platform/clock.h"
#include "platform/operator.h"
#include "platform/serial_line.h"

#include <QFile>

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

QList<QByteArray> readRecords(QFile& file) {
    QList<QByteArray> records;
    const QByteArray all = file.readAll();
    qsizetype at = 0;
    while (at < all.size()) {
        // Lines end CR LF in listings from the bench PCs; LF or CR alone are taken as well.
        qsizetype e = at;
        while (e < all.size() && all[e] != '\r' && all[e] != '\n')
            ++e;
        qsizetype b = at;
        while (b < e && (all[b] == ' ' || all[b] == '\t'))
            ++b;
        if (b < e) records << all.mid(b, e - b);
        at = e;
        if (at < all.size() && all[at] == '\r') ++at;
        if (at < all.size() && all[at] == '\n') ++at;
    }
    return records;
}

} // namespace

FlashRoutines::FlashRoutines(Line& line, Public& pub, Operator& op, OperationProgress& controller,
                             OperationProgress& hv)
    : line_(line), pub_(pub), op_(op), controller_(controller), hv_(hv) {}

QByteArray FlashRoutines::ReadReply() {
    QByteArray reply;
    if (!line_.waitForBytes(1, kFirstReplyCharMs, WaitMode::Yield)) return reply;
    const double start = Clock::seconds();
    while (true) {
        if (line_.bytesWaiting() > 0)
            reply += line_.read();
        else if (!line_.waitForBytes(1, kReplyGapMs, WaitMode::Block))
            return reply;
        if (Clock::seconds() - start >= kReplyCollectLimitMs / 1000.0) return reply;
    }
}

bool FlashRoutines::erase(OperationProgress& progress, bool yieldBetweenReplies) {
    pub_.ProgressCount = 0;
    progress.setValue(0);
    progress.setCaption(kCaptionFlashErase);
    Clock::yieldOnce();
    BootloaderDialogue(line_).eraseFlash();
    Clock::yieldOnce();

    QByteArray reply;
    const double start = Clock::seconds();
    do {
        reply += ReadReply();
        if (yieldBetweenReplies) Clock::yieldOnce();
    } while (!BootloaderDialogue::eraseDone(reply) && Clock::seconds() - start < kEraseWaitMs / 1000.0);

    const bool ok = BootloaderDialogue::eraseDone(reply);
    if (!ok) {
        // A bootloader without the flash driver says so at characters 6..8 of its reply.
        if (reply.mid(5, 3) == "Vfp")
            op_.message(QStringLiteral("Vfp not present"), kTitleWarning, Icon::Critical, Buttons::Ok);
        else
            op_.message(QStringLiteral("Flash erase error"), kTitleWarning, Icon::Critical, Buttons::Ok);
    }
    progress.setValue(0);
    progress.setCaption(kCaptionIdle);
    return ok;
}

bool FlashRoutines::FlashErase() {
    return erase(controller_, false);
}
bool FlashRoutines::FlashEraseHV() {
    return erase(hv_, true);
}

bool FlashRoutines::program(const QString& path, OperationProgress& progress) {
    pub_.ProgressCount = 0;
    progress.setValue(0);
    progress.setCaption(kCaptionFlashProgram);
    if (SendListingRecords(path, progress)) {
        progress.setValue(0);
        progress.setCaption(kCaptionIdle);
        return true;
    }
    op_.message(QStringLiteral("Flash program error"), kTitleWarning, Icon::Critical, Buttons::Ok);
    return false;
}

bool FlashRoutines::FlashProgram() {
    return program(pub_.ProgramFilePath, controller_);
}
bool FlashRoutines::FlashProgramHV() {
    return program(pub_.ProgramHVFilePath, hv_);
}

bool FlashRoutines::SendListingRecords(const QString& path, OperationProgress& progress) {
    QList<QByteArray> records;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return false;
        records = readRecords(file);
    }
    const qsizetype count = records.size();
    if (count == 0) return false;
    progress.setMaximum(int(count - 1));

    auto send = [&](qsizetype i) { BootloaderDialogue(line_).sendRecord(records[i]); };
    auto sendCounted = [&](qsizetype i) {
        send(i);
        ++pub_.ProgressCount;
        progress.setValue(pub_.ProgressCount);
    };
    auto awaitAck = [&] { line_.waitForBytes(1, kAckWaitMs, WaitMode::Yield); };

    // An "S9" in the middle of a listing (two listings joined) is answered by the bootloader with its own
    // text; that answer is collected whole, not examined, and the next record goes out after it.
    auto collectEndAnswer = [&] {
        const double start = Clock::seconds();
        line_.read();
        while (Clock::seconds() - start < kReplyCollectLimitMs / 1000.0 &&
               line_.waitForBytes(1, kReplyGapMs, WaitMode::Block))
            line_.read();
    };
    // "S0" is never answered: the record after it follows at once, wherever it stands. Every other record
    // is awaited before the loop goes on.
    auto sendNext = [&](qsizetype i) {
        sendCounted(i);
        if (!records[i].startsWith("S0")) awaitAck();
    };

    qsizetype current = 0;
    send(0);
    if (!isHeaderOrEnd(records[0])) {
        awaitAck();
    } else {
        // The header is not answered: the first data record follows it at once.
        if (count == 1) return true;
        current = 1;
        sendNext(1);
    }

    while (true) {
        if (!isHeaderOrEnd(records[current])) {
            if (!BootloaderDialogue::recordTaken(line_.read())) return false;
        } else if (records[current].startsWith("S9")) {
            collectEndAnswer();
        }
        if (current + 1 >= count) return true; // the answer to the last record was dealt with above
        sendNext(++current);
        if (current + 1 >= count) {
            // The last record: a data record must have been taken; an end record's answer is the
            // bootloader's own (the closing prompt is read by the caller).
            if (carriesData(records[current])) return BootloaderDialogue::recordTaken(line_.read());
            return true;
        }
    }
}

} // namespace kor
