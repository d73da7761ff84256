/*
 * Writes each command the bootloader is sent over the line and reads its texts only by the
 * fragments they contain. The static predicates classify banners and replies, and the instance
 * methods write, so a caller pairs a write with waitForPrompt or its own read and then asks a
 * predicate.
 */
#include "bootloader_dialogue.h"

#include "bootloader_link.h"
#include "platform/serial_line.h"

namespace kor {

namespace {

const QByteArray kNewBootloader = "NEW Bootloader";
const QByteArray kNordaxBootloader = "NORDAX Bootloader";
// Characters of the name shown for each banner kind (name plus version).
constexpr int kNordaxNameLength = 21;
// "NORDAX Bootloader" is 17 characters and "NEW Bootloader" 14, so each length takes four more
// characters for the version.
constexpr int kNewNameLength = 18;

} // namespace

bool BootloaderDialogue::hasName(const QByteArray& text) {
    return text.contains(kNewBootloader) || text.contains(kNordaxBootloader);
}

QByteArray BootloaderDialogue::nameFromBanner(const QByteArray& banner) {
    // The customer name is looked for first; otherwise an earlier "N" elsewhere in the text would
    // start the shorter cut.
    const qsizetype nordax = banner.indexOf(kNordaxBootloader);
    if (nordax >= 0) return banner.mid(nordax, kNordaxNameLength);
    // The fallback is the first "N" anywhere: in "xx NEW Bootloader 2.1 :" it is at index 3, and
    // 18 characters give "NEW Bootloader 2.1".
    const qsizetype n = banner.indexOf('N');
    // A banner whose last prompt came without any name shows none.
    if (n < 0) return QByteArray();
    return banner.mid(n, kNewNameLength);
}

bool BootloaderDialogue::offersEeprom(const QByteArray& banner) {
    return banner.contains("x.");
}

bool BootloaderDialogue::offersSpeedChange(const QByteArray& banner) {
    return banner.contains('y') || banner.contains("c)");
}

void BootloaderDialogue::sendWakeUp() {
    static const QByteArray kWakeUp("\x15\xB5\x78\x4F", 4);
    line_.write(kWakeUp);
}

QByteArray BootloaderDialogue::waitForPrompt() {
    return WaitForPrompt(line_);
}

void BootloaderDialogue::requestPrompt() {
    line_.write("\r");
}

QByteArray BootloaderDialogue::askPrompt() {
    requestPrompt();
    return waitForPrompt();
}

bool BootloaderDialogue::speedChangeByC(const QByteArray& banner) {
    // When the menu offers "y", that is preferred, even if "c)" also appears.
    return !banner.contains('y') && banner.contains("c)");
}

QByteArray BootloaderDialogue::askSpeeds(bool byC) {
    line_.write(byC ? QByteArray("c") : QByteArray("y"));
    return waitForPrompt();
}

bool BootloaderDialogue::offers38400(const QByteArray& answer) {
    return answer.contains('2');
}

void BootloaderDialogue::choose38400() {
    line_.write("2");
}

void BootloaderDialogue::choose9600() {
    line_.write("1");
}

void BootloaderDialogue::eraseFlash() {
    line_.write("w");
}

void BootloaderDialogue::eraseEeprom() {
    line_.write("x");
}

bool BootloaderDialogue::eraseDone(const QByteArray& reply) {
    return reply.contains('*');
}

void BootloaderDialogue::sendRecord(const QByteArray& record) {
    // Every read of an acknowledgement takes all waiting characters.
    line_.setInputLength(0);
    line_.write(record);
}

bool BootloaderDialogue::recordTaken(const QByteArray& answer) {
    // An exact match: "*" followed by any other character, such as a line end, is not taken.
    return answer == "*";
}

void BootloaderDialogue::startApplication() {
    line_.write("z");
}

} // namespace kor
