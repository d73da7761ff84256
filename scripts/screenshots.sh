#!/usr/bin/env bash
# Screenshots of the shell's windows for a person to look at: the splash, the main window, the port
# configuration dialog and its open list, for three profiles: first run (empty store), NORDAX ("7477")
# and standard ("3030"). Runs kor-upgrader under Xvfb with a temporary settings store each time.
#
#   scripts/screenshots.sh [OUTPUT_DIR]        default: <build>/screenshots
#   KOR_BUILD_DIR=build-x scripts/screenshots.sh   another build folder (default: build)
#
# Builds the kor-upgrader target first (only that target).
set -euo pipefail
cd "$(dirname "$0")/.."

build="${KOR_BUILD_DIR:-build}"
out="${1:-$build/screenshots}"
# Each run walks through its windows in a few seconds; this bounds a run that hangs.
run_limit_s=60

if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target kor-upgrader -j 2 >/dev/null

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
out="$(cd "$out" && pwd)"

for profile in first-run 7477 3030; do
    store="$tmp/$profile.ini"
    if [ "$profile" != first-run ]; then
        printf '[Settings]\nCustomer=%s\nPort=3\n' "$profile" >"$store"
    fi
    mkdir -p "$out/$profile"
    rm -f "$out/$profile"/*.png
    timeout "$run_limit_s" xvfb-run -a -s "-screen 0 1280x1024x24" \
        "$build/bin/kor-upgrader" --settings "$store" --app-dir "$tmp" --screenshot-dir "$out/$profile" \
        2>&1 | grep -v 'XDG_RUNTIME_DIR' || true
    for shot in splash main configuration configuration-list; do
        if [ ! -s "$out/$profile/$shot.png" ]; then
            echo "missing: $out/$profile/$shot.png" >&2
            exit 1
        fi
    done
done
echo "Screenshots in $out"
