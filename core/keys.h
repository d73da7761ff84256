#pragma once
// Codes that the tool writes into the controller to open its service windows and its bootloader, and
// the password of the modification level. They are keys: each is read from the settings store (section
// "Keys"), with the value the controllers expect as the default, so a site can change one without a build.

#include <QString>

namespace kor {

class SettingsStore;

struct Keys {
    QString BootCode;       // window 999: start the bootloader ("415926"); also window 502 for ORVELANDA
    QString ServiceCode506; // window 506 ("161803")
    QString ServiceCode949; // window 949 ("271828")
    QString HvBootCode;     // window 999 through the splitter box: the HV module's bootloader ("582614")
    QString Password;       // the Password dialog ("QXRTV")

    static Keys fromSettings(const SettingsStore& settings);

    // The codes go into a frame as they stand: each must be 1 to kMaxCodeDigits decimal digits (the
    // controllers' codes are six), the password 1 to kMaxPasswordChars printable characters. Empty when
    // every key of the store has its form, else the message naming the first key that has not.
    static constexpr int kMaxCodeDigits = 16;
    static constexpr int kMaxPasswordChars = 32;
    static QString problem(const SettingsStore& settings);
};

} // namespace kor
