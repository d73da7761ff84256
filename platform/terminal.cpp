/*
 * Reports whether a C stream is attached to a terminal, using isatty on Unix, _isatty on Windows
 * and false elsewhere.
 */
#include "terminal.h"

#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <io.h>
#endif

namespace kor {

bool isTerminal(FILE* stream) {
#if defined(Q_OS_UNIX)
    return ::isatty(::fileno(stream)) == 1;
#elif defined(Q_OS_WIN)
    return ::_isatty(::_fileno(stream)) != 0;
#else
    Q_UNUSED(stream);
    return false;
#endif
}

} // namespace kor
