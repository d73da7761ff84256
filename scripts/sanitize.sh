#!/usr/bin/env bash
# The test suite under AddressSanitizer and UndefinedBehaviorSanitizer: builds everything in
# build-sanitize/ with -fsanitize=address,undefined and runs CTest there (all tests, or those matching the
# pattern given). Leaks are reported by LeakSanitizer; scripts/lsan.supp silences the one known leak inside
# fontconfig (its caches, kept until exit by the offscreen platform's font database), which is not ours.
#
#   scripts/sanitize.sh [CTEST_PATTERN]        e.g. scripts/sanitize.sh 'Listing|fuzz_replay'
#
# Jobs: KOR_JOBS (default: the number of processors). Prints CTest's summary; the exit status is CTest's.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
kor_install_missing
jobs=${KOR_JOBS:-$(nproc)}
san="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOR_WERROR=ON "${launcher[@]}" \
    -DCMAKE_CXX_FLAGS="$san" -DCMAKE_EXE_LINKER_FLAGS="$san" >/dev/null
cmake --build build-sanitize -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd build-sanitize
args=(-j "$jobs" --output-on-failure --timeout 900)
[ $# -gt 0 ] && args+=(-R "$1")
QT_QPA_PLATFORM=offscreen ctest "${args[@]}"
