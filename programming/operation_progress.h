#pragma once
// Where an erase or program routine shows how far it is: the progress bar and caption of the programming
// window (PBarOperation / Operation, or the HV pair), a progress line of kor-cli, or a test's record.

#include <QString>
#include <QtGlobal>
#include <cmath>

namespace kor {

inline const QString kCaptionIdle = QStringLiteral("Operation:...");

class OperationProgress {
public:
    virtual ~OperationProgress() = default;
    virtual void setMaximum(int maximum) = 0;
    virtual void setValue(int value) = 0;
    virtual void setCaption(const QString& caption) = 0;
};

// The time a wait of the controller's has left, as the operation line and kor-cli show it: "3 s left".
inline QString waitLeftText(double secondsLeft) {
    return QStringLiteral("%1 s left").arg(qMax(0, int(std::ceil(secondsLeft - 1e-6))));
}

// Shows nothing.
class NullProgress : public OperationProgress {
public:
    void setMaximum(int) override {}
    void setValue(int) override {}
    void setCaption(const QString&) override {}
};

} // namespace kor
