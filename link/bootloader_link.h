#pragma once
// The prompt-driven bootloader dialogue shared by the connection check and the programming run.

#include <QByteArray>
#include <QString>

namespace kor {

class Line;

// How long WaitForPrompt waits for " :" or "? " before it gives up with an empty text.
constexpr int kPromptWaitMs = 3000;

// Collects everything the line delivers (all waiting characters per read) until the text holds a prompt
// ending " :" or "? "; empty after 3 s without one. Yields to the event loop meanwhile.
QByteArray WaitForPrompt(Line& line);
// The name WaitForPrompt's wait is shown by.
inline const QString kWaitBootloaderPrompt = QStringLiteral("Waiting for the bootloader's prompt");

} // namespace kor
