#pragma once
// ReadCalibration: the controller's calibration and identification, read through the window protocol of
// its running application on an open line. The read list's records are worked through in list order
// (reads and writes), then the identification windows are read; every value is checked. Only a complete
// read sets ProgrammingOption to 1, the mark that a valid calibration backup exists.

#include "core/public.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kor {

class Line;
struct Context;

// What one ReadCalibration took from the controller, in the order it was read (also when it stopped
// midway): the calibration backup and kor-cli write exactly this.
struct CalibrationRead {
    struct Param {
        int window = 0;
        QString name;
        QString value;
    };
    struct Window {
        int window = 0;
        QString text; // as the controller answered it (empty answers included)
    };
    QList<Param> params;
    QList<Window> windows;
    bool complete = false;
    // It stopped because the controller, having answered, answered no more (a stall of the line, not a
    // refusal of the controller's).
    bool stalled = false;
};

// The identification windows in reading order, with the condition each is read under.
struct IdentificationWindow {
    int window;
    QString Public::*store;
    bool customerOnly;  // read only for customer "7477"
    bool fullModelOnly; // also not for device types "7QRM" and "415 / 627"
    // An empty answer is the field's value (part number, serial number, HW level). For the other
    // windows an empty answer gives no value: the text stays empty and the window counts as not read.
    bool storesEmpty;
};
const QList<IdentificationWindow>& IdentificationWindows();

// `cbWin` and `cbParam` are the read list's two fields (checked when the list was loaded). Every
// identification window read stores its answer, an empty one too; the windows that gave a value go into
// IdentificationRead. The caller clears what an earlier read left (ClearReadValues). Messages:
// "Calibration reading incomplete." and "Invalid Calibration Data. Parameter NAME is empty". Port
// failures are thrown (PortError) to the caller.
void ReadCalibration(Line& line, const Context& ctx, const QStringList& cbWin, const QStringList& cbParam,
                     CalibrationRead* read = nullptr);

} // namespace kor
