#pragma once
// The connection window: its load runs the whole connection check (ConnectionCheck) and shows what was
// found; the programming sequence loads it, waits for the load to end and unloads it.

#include "connection_check.h"

#include <QWidget>

class QFrame;
class QLabel;
class QProgressBar;

namespace kor {

struct Context;

// The result stays on screen this long before the load ends, so that the operator can read it.
constexpr int kResultPauseMs = 3000;

class BootTypeForm : public QWidget, private ConnectionCheckView {
    Q_OBJECT
public:
    explicit BootTypeForm(const Context& ctx, QWidget* parent = nullptr);
    ~BootTypeForm() override;

    // The load event: shows the window and runs the check; the findings are in Public afterwards.
    void load();
    // Closes the window; the caller does this once load() has returned.
    void unload();

    const ConnectionCheck& check() const { return check_; }
    // kResultPauseMs unless changed (window tests do not wait for a person to read).
    void setResultPauseMs(int ms) { resultPauseMs_ = ms; }

    QFrame* SSPanel1;
    QLabel* LabelProtocol;
    QLabel* SSComPort;
    QLabel* LabelType;
    QLabel* SSBootType;
    QLabel* LabelComm;
    QProgressBar* ProgressBarComm;
    QLabel* LabelWait; // the wait of the check that is running, with its time left
    QLabel* Image1;    // standard picture
    QLabel* Image2;    // customer picture

private:
    void powerOnShown(bool shown) override;
    void powerOnCaption(const QString& caption) override;
    void powerOnCountdown(int count, int maximum) override;

    const Context& ctx_;
    ConnectionCheck check_;
    int resultPauseMs_ = kResultPauseMs;
};

} // namespace kor
