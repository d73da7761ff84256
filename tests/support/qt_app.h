#pragma once
// The one application object a test program needs for event loops, timers and widgets. Created on first
// use and kept to the end of the program (Qt allows only one per process).

#include <QApplication>

namespace kor::test {

inline QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "kor-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = QApplication::instance()
                                   ? qobject_cast<QApplication*>(QApplication::instance())
                                   : new QApplication(argc, argv);
    return *app;
}

} // namespace kor::test
