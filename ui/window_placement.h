#pragma once
// Where the shell's windows appear: in the middle of the screen the window is on, as the bench PCs
// have always shown them.

class QWidget;

namespace kor {

void CentreOnScreen(QWidget* window);
// A window opened from another one (a programming sequence's windows, one after the other) appears in the
// middle of that one: its parent, else the window that is active; on the screen when there is none.
void CentreOnParent(QWidget* window);

} // namespace kor
