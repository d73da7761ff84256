#pragma once
// A walk through the windows of the shell for a person to look at: the splash, the main window, the port
// configuration dialog with its list open. Each is saved as a PNG in a folder; then the program ends.
// Started by the hidden option --screenshot-dir (scripts/screenshots.sh).

#include <QString>

namespace kor {

class MainForm;
class PresentationForm;

// Takes over from the moment the splash window is shown; files: splash.png, main.png,
// configuration.png, configuration-list.png.
void StartScreenshotTour(const QString& folder, PresentationForm& splash, MainForm& main);

} // namespace kor
