#!/usr/bin/env bash
# Figure of the Calibration window's scroll buttons: lines both panes move while a button is held for one
# second (offscreen). The window steps one line every 20 ms, so about fifty lines a second is expected.
# Prints figures only; nothing is asserted.
#
#   scripts/bench_calibration_scroll.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
test=$build/bin/calibration_window_tests
if [ ! -x "$test" ]; then
    echo "$test is missing: cmake --build $build --target calibration_window_tests" >&2
    exit 1
fi
QT_QPA_PLATFORM=offscreen "$test" --gtest_also_run_disabled_tests --gtest_filter='*ScrollRateFigure' |
    grep '^scroll:'
