#!/usr/bin/env bash
# Fails when a C++ file of the project does not match .clang-format (Debian 12's clang-format 14).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
clang-format --dry-run -Werror "${files[@]}"
echo "clang-format: ${#files[@]} files match .clang-format"
