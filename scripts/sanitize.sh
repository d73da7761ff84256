#!/usr/bin/env bash
# The test suite under AddressSanitizer and UndefinedBehaviorSanitizer: builds everything in
# build-sanitize/ with -fsanitize=address,undefined and runs CTest there (all tests, or those matching the
# pattern given). Leaks are reported by LeakSanitizer; scripts/lsan.supp silences the known leaks inside
# third-party libraries, each with its reason.
#
# Every process of the run writes its reports into build-sanitize/sanitizer-reports/ (log_path, named
# after the program and its process id): the tests themselves and the programs they start (kor-cli and
# kor-sim in the end-to-end tests, kor-upgrader in the demo tour), whose standard error no test reads. A
# report there fails the run, naming the process and the first frames, even when every test passed.
#
#   scripts/sanitize.sh [CTEST_PATTERN]        e.g. scripts/sanitize.sh 'Listing|fuzz_replay'
#
# Jobs: KOR_JOBS (default: the number of processors). Prints CTest's summary, then the reports found; the
# exit status is CTest's, or 1 when any process wrote a report.
# KOR_SANITIZER_CANARY=overflow (a heap block read past its end) or =undefined (a signed overflow) makes
# the canary program of tests/sanitizer misbehave as the child of a test, to show that its report fails
# the run.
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
reports="$PWD/build-sanitize/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
# log_exe_name: the file is report.PROGRAM.PID, so the process that wrote it is known.
log="log_path=$reports/report:log_exe_name=1"
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:$log
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:$log
# GCC's UBSan runtime beside ASan's writes to standard error whatever log_path says: the test helpers that
# start kor-cli and kor-sim keep what their programs printed there into the same folder.
export KOR_SANITIZER_REPORTS=$reports
cd build-sanitize
args=(-j "$jobs" --output-on-failure --timeout 900)
[ $# -gt 0 ] && args+=(-R "$1")
status=0
QT_QPA_PLATFORM=offscreen ctest "${args[@]}" || status=$?

# A file holding an error or a summary is a report; anything else a sanitizer printed (a warning) is shown
# but does not fail the run.
found=0
for f in "$reports"/report.*; do
    [ -e "$f" ] || continue
    name="${f##*/report.}"
    process="${name%.*}"
    pid="${name##*.}"
    if grep -qE 'ERROR: [A-Za-z]*Sanitizer|runtime error:|SUMMARY: [A-Za-z]*Sanitizer' "$f"; then
        found=$((found + 1))
        echo "sanitizer report of $process (process $pid): $f"
        grep -m1 -E 'ERROR: [A-Za-z]*Sanitizer|runtime error:' "$f" | sed 's/^/    /' || true
        grep -m6 -E '^ *#[0-9]+ ' "$f" | sed 's/^/    /' || true
        grep -m1 -E '^SUMMARY:' "$f" | sed 's/^/    /' || true
    else
        echo "sanitizer output of $process (process $pid), no report: $f"
        head -3 "$f" | sed 's/^/    /'
    fi
done
if [ "$found" -gt 0 ]; then
    echo "sanitize: FAILED: $found process(es) wrote a sanitizer report (files in $reports)"
    [ "$status" = 0 ] && status=1
else
    echo "sanitize: no sanitizer report from any process of the run"
fi
exit $status
