#pragma once
// The bootloader's dialogue, of the controller and of the HV module behind the splitter box: its banner
// and names, the prompt, the speed change, the erase commands, the S-records and their acknowledgement,
// and the application start. Every command byte the bootloader is sent is written here; the connection
// check, the flash and EEPROM routines, the programming run and the HV module's link ask this class.
//
// The bootloader's menu texts are its own: the tool relies only on the fragments below (names, "x.",
// "y", "c)", "2"), the prompt endings " :" and "? ", and "*" as the acknowledgement.

#include <QByteArray>

namespace kor {

class Line;

class BootloaderDialogue {
public:
    explicit BootloaderDialogue(Line& line) : line_(line) {}

    // --- The banner.
    // "NEW Bootloader" or its customer edition "NORDAX Bootloader", anywhere in the text.
    static bool hasName(const QByteArray& text);
    // The name shown for a banner: 21 characters from "NORDAX Bootloader", else 18 from the first "N";
    // empty when the text has no "N".
    static QByteArray nameFromBanner(const QByteArray& banner);
    // The menu lists the EEPROM commands ("x.").
    static bool offersEeprom(const QByteArray& banner);
    // The menu offers the speed change: "y", or "c)" when there is no "y".
    static bool offersSpeedChange(const QByteArray& banner);

    // --- Power-on.
    // The wake-up sequence 15 B5 78 4F: a bootloader that hears it at power-up stays and shows its banner.
    void sendWakeUp();

    // --- The prompt.
    // Collects what the line delivers until it holds a prompt (" :" or "? "); empty after 3 s without.
    QByteArray waitForPrompt();
    // CR: the bootloader answers with its banner, menu and prompt (or just the prompt).
    void requestPrompt();
    // CR, then waitForPrompt.
    QByteArray askPrompt();

    // --- The speed change.
    // A menu that offers the speed change only as "c)" (no "y" anywhere) is answered "c".
    static bool speedChangeByC(const QByteArray& banner);
    // "y" (or "c"), then the answer up to its prompt.
    QByteArray askSpeeds(bool byC = false);
    // The answer to "y"/"c" offers 38400 baud.
    static bool offers38400(const QByteArray& answer);
    // "2": the bootloader changes to 38400 baud after it. The caller reopens the line at that speed.
    void choose38400();
    // "1": the bootloader stays at 9600 baud.
    void choose9600();

    // --- Erase and records.
    // "w": the flash erase is over when a reply holds "*".
    void eraseFlash();
    // "x": the bootloader echoes "x", then "*" when the EEPROM is erased.
    void eraseEeprom();
    static bool eraseDone(const QByteArray& reply);
    // One S-record, as it stands (no terminator); every later read takes all waiting characters.
    void sendRecord(const QByteArray& record);
    // A data record is taken when its answer is exactly "*".
    static bool recordTaken(const QByteArray& answer);

    // --- The application.
    // "z": leave the bootloader and start the application (of the controller, or of the HV module).
    void startApplication();

private:
    Line& line_;
};

} // namespace kor
