#pragma once
// Whether a standard stream is a terminal (a person watching) or a file or pipe (a script reading).

#include <cstdio>

namespace kor {

bool isTerminal(FILE* stream);

} // namespace kor
