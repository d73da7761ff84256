/*
 * Shows the operator's questions with Qt dialogs parented to the active window. Each dialog is run
 * modally and timed, and its seconds go to addDialogSeconds so that a person's time stays apart
 * from the unit's. Message boxes map the Icon and Buttons choices to Qt's standard ones and map
 * the pressed button back to an Answer. File and text dialogs return nullopt when they are
 * cancelled.
 */
#include "gui_operator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace kor {

Answer GuiOperator::message(const QString& text, const QString& title, Icon icon, Buttons buttons) {
    return messageWithDetails(text, title, icon, buttons, QString());
}

Answer GuiOperator::messageWithDetails(const QString& text, const QString& title, Icon icon, Buttons buttons,
                                       const QString& details) {
    // The text goes to notify before the modal box blocks.
    notify(text, icon);
    QMessageBox box(QApplication::activeWindow());
    // An empty title falls back to kAppTitle here and in askText.
    box.setWindowTitle(title.isEmpty() ? kAppTitle : title);
    box.setText(text);
    if (!details.isEmpty()) box.setDetailedText(details);
    switch (icon) {
    case Icon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case Icon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case Icon::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    }
    switch (buttons) {
    case Buttons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Buttons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case Buttons::RetryCancel:
        box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
        break;
    }
    // The time a person spends in a dialog is not the unit's: the run log keeps it apart.
    QElapsedTimer shown;
    shown.start();
    // exec blocks in a nested event loop until the box is closed.
    const int pressed = box.exec();
    addDialogSeconds(double(shown.elapsed()) / 1000.0);
    switch (pressed) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    case QMessageBox::Retry:
        return Answer::Retry;
    case QMessageBox::Cancel:
        return Answer::Cancel;
    // A box closed without a standard button, such as by Escape or by the window's close button,
    // gives the mild answer of its set: Ok, No for Yes/No, Cancel for Retry/Cancel. Closing a
    // Yes/No box this way therefore reads as No.
    default:
        return buttons == Buttons::Ok ? Answer::Ok
                                      : (buttons == Buttons::YesNo ? Answer::No : Answer::Cancel);
    }
}

std::optional<QString> GuiOperator::chooseOpenFile(const QString& filter, const QString& initialPath) {
    // File dialogs are timed in the same way as message boxes.
    QElapsedTimer shown;
    shown.start();
    const QString path = QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(), initialPath,
                                                      qtFileFilter(filter));
    addDialogSeconds(double(shown.elapsed()) / 1000.0);
    // Qt returns an empty path when the user cancels.
    if (path.isEmpty()) return std::nullopt;
    return path;
}

std::optional<QString> GuiOperator::chooseSaveFile(const QString& filter, const QString& initialPath) {
    QElapsedTimer shown;
    shown.start();
    const QString path = QFileDialog::getSaveFileName(QApplication::activeWindow(), QString(), initialPath,
                                                      qtFileFilter(filter));
    addDialogSeconds(double(shown.elapsed()) / 1000.0);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

std::optional<QString> GuiOperator::askText(const QString& prompt, const QString& title,
                                            const QString& initial) {
    QElapsedTimer shown;
    shown.start();
    bool ok = false;
    const QString text =
        QInputDialog::getText(QApplication::activeWindow(), title.isEmpty() ? kAppTitle : title, prompt,
                              QLineEdit::Normal, initial, &ok);
    addDialogSeconds(double(shown.elapsed()) / 1000.0);
    // ok is false only on cancel, so an accepted empty line comes back as an empty string and not
    // as nullopt.
    if (!ok) return std::nullopt;
    return text;
}

void GuiOperator::beep() {
    QApplication::beep();
}

} // namespace kor
