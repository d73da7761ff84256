#pragma once
// The operator of the windows: Qt's message boxes and file dialogs, parented to the active window.

#include "platform/operator.h"

namespace kor {

class GuiOperator : public Operator {
public:
    Answer message(const QString& text, const QString& title, Icon icon, Buttons buttons) override;
    // The details behind "Show Details..." of the message box.
    Answer messageWithDetails(const QString& text, const QString& title, Icon icon, Buttons buttons,
                              const QString& details) override;
    std::optional<QString> chooseOpenFile(const QString& filter, const QString& initialPath) override;
    std::optional<QString> chooseSaveFile(const QString& filter, const QString& initialPath) override;
    // Qt's input dialog, one line.
    std::optional<QString> askText(const QString& prompt, const QString& title,
                                   const QString& initial) override;
    void beep() override;
};

} // namespace kor
