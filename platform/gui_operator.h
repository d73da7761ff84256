#pragma once
// The operator of the windows: Qt's message boxes and file dialogs, parented to the active window.

#include "platform/operator.h"

namespace kor {

class GuiOperator : public Operator {
public:
    Answer message(const QString& text, const QString& title, Icon icon, Buttons buttons) override;
    std::optional<QString> chooseOpenFile(const QString& filter, const QString& initialPath) override;
    std::optional<QString> chooseSaveFile(const QString& filter, const QString& initialPath) override;
    void showWithDetails(const QString& text, const QString& details, Icon icon = Icon::None,
                         const QString& title = kAppTitle) override;
    void beep() override;

private:
    QString details_; // of the message being shown
};

} // namespace kor
