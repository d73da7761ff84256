#pragma once
// Program-wide state: written by one window, read by the later ones. One object, owned by the application
// (or by a test, which starts from a fresh one) and handed to every window and routine by reference.

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

namespace kor {

constexpr int kCalEntries = 1001; // CalParamNames / CalParamValues: indices 0..1000
constexpr int kHeaderLineCount = 51;

struct Public {
    // Customer profile: "3030", "7477", "9806" or empty.
    QString CustomerCode;
    QString StartupCustomerCode;
    QString PasswordPurpose; // "Customer" on the first run, else "ModLevel"
    QString DeviceType;      // "415 / 627", "7QRM", "Splitter Box", ...

    // Device link.
    qint16 SerialAddress = 0;
    bool HalvikMode = false;
    QString BootType;       // "NEWBOOT" when a supported bootloader answered
    QString BootloaderName; // the name in its banner as the controller sent it ("NEW Bootloader 1.4")
    QString PortSettings;   // "9600,N,8,1" or "38400,N,8,1"
    bool BootOffersEeprom = false;

    quint8 ProgrammingOption = 0; // 2 preset by the programming button; 0 without reading; 1 calibration read
    quint8 CalibrationDone = 0;   // 1 when the calibration update was abandoned or failed
    quint8 MarkedValueFailed = 0; // 1 after a failed identity-word write

    QString ProgramFilePath;
    QString ParameterFilePath;
    QString ProgramHVFilePath;
    QString PortNumberText;

    int ProgressCount = 0;
    int VerifyErrorCount = 0;

    // Identification windows of the running application (404 is the firmware CRC).
    QString FirmwareCrcText;
    QString Window319Text, Window320Text, Window321Text, Window322Text, Window323Text, Window324Text,
        Window325Text, Window326Text, Window327Text, Window328Text, Window329Text, Window335Text;
    QString Window400Text, Window401Text, Window402Text, Window406Text, Window407Text;
    // The identification windows that gave a value in the last reading run (or the backup restored in
    // its place). An identity field whose window is not here was not read from this pump: its words in
    // a listing are kept as they are.
    QSet<int> IdentificationRead;

    // Reading-window configuration of the chosen device.
    QString ReadListFile;
    int HeaderCount = 0;
    QStringList HeaderSectionNames;
    QVector<QString> HeaderLines = QVector<QString>(kHeaderLineCount);
    bool HeaderLinesPending = false;
    QStringList HeaderSearchKeys;

    // Calibration read from the controller.
    QVector<QString> CalParamNames = QVector<QString>(kCalEntries);
    QVector<QString> CalParamValues = QVector<QString>(kCalEntries);
    qint16 CalEntryLast = 0;
    // The calibration backup this sequence's reading run saved (empty when it saved none): the one named
    // to the operator, and remembered for the line, when an update of this pump fails half-way.
    QString CalibrationBackupPath;
    // The serial number (window 323) inside that backup, as read from its pump; empty when the pump gave
    // none. A backup chosen for an import is matched to the pump by it, not by the file's name.
    QString CalibrationBackupSerial;
    // The backup this sequence restored into the pump (Import from backup…, --calibration-from): the
    // record names it, so that the unit is tied to the data it was given.
    QString RestoredBackupPath;
};

// Everything a reading run takes from a pump: calibration names and values, the identification windows
// and which of them were read. A reading run (and a backup restored in its place) starts from this, so
// that nothing of an earlier pump is merged into, written to or checked against the next one.
inline void ClearReadValues(Public& pub) {
    pub.CalParamNames = QVector<QString>(kCalEntries);
    pub.CalParamValues = QVector<QString>(kCalEntries);
    pub.CalEntryLast = -1;
    for (QString* text :
         {&pub.FirmwareCrcText, &pub.Window319Text, &pub.Window320Text, &pub.Window321Text,
          &pub.Window322Text, &pub.Window323Text, &pub.Window324Text, &pub.Window325Text, &pub.Window326Text,
          &pub.Window327Text, &pub.Window328Text, &pub.Window329Text, &pub.Window335Text, &pub.Window400Text,
          &pub.Window401Text, &pub.Window402Text, &pub.Window406Text, &pub.Window407Text})
        text->clear();
    pub.IdentificationRead.clear();
}

} // namespace kor
