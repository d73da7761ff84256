#pragma once
// Where an erase or program routine shows how far it is: the progress bar and caption of the programming
// window (PBarOperation / Operation, or the HV pair), a progress line of kor-cli, or a test's record.

#include <QString>

namespace kor {

inline const QString kCaptionIdle = QStringLiteral("Operation:...");

class OperationProgress {
public:
    virtual ~OperationProgress() = default;
    virtual void setMaximum(int maximum) = 0;
    virtual void setValue(int value) = 0;
    virtual void setCaption(const QString& caption) = 0;
};

// Shows nothing.
class NullProgress : public OperationProgress {
public:
    void setMaximum(int) override {}
    void setValue(int) override {}
    void setCaption(const QString&) override {}
};

} // namespace kor
