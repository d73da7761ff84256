#pragma once
// Where the shell's windows appear: in the middle of the screen the window is on, as the bench PCs
// have always shown them.

class QWidget;

namespace kor {

void CentreOnScreen(QWidget* window);

} // namespace kor
