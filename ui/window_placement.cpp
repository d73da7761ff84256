/*
 * Places a window by moving the centre of its frame geometry onto the centre of its screen, or
 * onto the centre of the window it was opened from.
 */
#include "window_placement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kor {

void CentreOnScreen(QWidget* window) {
    // Falls back to the primary screen; with no screen at all the window is left where it is.
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

void CentreOnParent(QWidget* window) {
    QWidget* parent =
        window->parentWidget() ? window->parentWidget()->window() : QApplication::activeWindow();
    // A missing, hidden or self parent leaves nothing to centre on, so the screen is used instead.
    if (!parent || parent == window || !parent->isVisible()) {
        CentreOnScreen(window);
        return;
    }
    // The size is fixed first, so the frame being centred has its final size.
    window->adjustSize();
    QRect frame = window->frameGeometry();
    frame.moveCenter(parent->frameGeometry().center());
    window->move(frame.topLeft());
}

} // namespace kor
