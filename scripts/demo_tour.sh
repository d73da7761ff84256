#!/usr/bin/env bash
# The demo of ./run, walked through by a scripted operator: the real kor-upgrader on an Xvfb display
# against kor-sim (sim/scenarios/reading.ini) on a pseudo-terminal bound to COM1, with a settings store
# filled as ./run fills it (examples/ listings, FLASH, EEPROM and RUN ticked, the standard customer
# profile), in a demo folder of its own. xdotool presses keys and clicks into the windows, found by
# their titles. Two updates:
#   1. the typical update: Device Program, Customer OK, "Read the calibration parameters before
#      updating?" Yes, GP 300 and OK in the reading window, Yes again to read, the backup's message,
#      the connection check; START in the programming window, "Import the read Calibration?" Yes, OK in
#      the Calibration window and in the revision dialog, "Save the file ... before programming?" No
#      (update.txt, which a message names): flash, EEPROM and application start all PASS. Its
#      screenshot is saved.
#   2. No at the first question: the programming window without reading, START: all PASS again.
# A run passed when the controller was told to start its application (the run starts it only when
# every erase and program step passed); update.txt must carry the calibration read from the pump, and at
# the end the simulator's memory dump must hold both listings of examples/.
#
#   scripts/demo_tour.sh [SCREENSHOT]     default: docs/demo-finished.png
#   KOR_BUILD_DIR=build-x scripts/demo_tour.sh    another build folder (default: build)
#   KOR_TOUR_STEPS=DIR scripts/demo_tour.sh       also a screenshot of every window as it comes up
#
# Needs the programs built (./run, ./test or cmake --build) and xdotool and scrot (KOR_PACKAGES of
# scripts/setup.sh); exits 0 when both updates passed, else 1 with a screenshot of the screen.
# ./test runs it (CTest demo_tour, screenshot in the build folder).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh

build="${KOR_BUILD_DIR:-build}"
shot="${1:-docs/demo-finished.png}"
# Every wait is bounded; a whole tour takes about 45 s.
window_wait_s=30
run_wait_s=60

for program in kor-upgrader kor-sim kor-cli; do
    if [ ! -x "$build/bin/$program" ]; then
        echo "demo tour: $build/bin/$program is missing; build first (./run, ./test or cmake --build $build)" >&2
        exit 1
    fi
done
for tool in Xvfb xdotool scrot; do
    if ! command -v "$tool" >/dev/null; then
        echo "demo tour: $tool is missing (scripts/setup.sh installs it: . scripts/setup.sh; kor_install_missing)" >&2
        exit 1
    fi
done

# Inside the build folder, under a fixed name, so that the screenshot shows a path a reader recognises.
tmp="$build/demo-tour"
rm -rf "$tmp"
mkdir -p "$tmp"
tmp="$(cd "$tmp" && pwd)"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$tmp"
}
trap cleanup EXIT

demo="$tmp/demo"
mkdir -p "$demo"
cp data/config.cfg data/*.lst "$demo/"
export KOR_SETTINGS="$demo/KORupgrader.ini" KOR_APP_DIR="$demo"
unset KOR_TRACE
# Real windows on the display below, whatever a test runner set for the window tests.
export QT_QPA_PLATFORM=xcb

# A display of its own: Xvfb picks a free number and tells it.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
if [ ! -s "$tmp/display" ]; then
    echo "demo tour: Xvfb did not start" >&2
    cat "$tmp/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$(head -1 "$tmp/display")"

link="$demo/ttyKOR"
"$build/bin/kor-sim" --scenario sim/scenarios/reading.ini --link "$link" --dump "$demo/memory.txt" \
    --log "$tmp/exchanges.log" >"$tmp/sim.out" 2>"$tmp/sim.err" &
sim=$!
pids+=($sim)
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
"$build/bin/kor-cli" bind 1 "$link" >/dev/null
kor_demo_settings "$build/bin/kor-cli" "$demo"

# Under scripts/sanitize.sh: the system's keyboard library (libxkbcommon, as the window opens on X) hands
# strings to the C library that strict_string_checks refuses; not ours, so that report is suppressed for
# the tool of this test only (scripts/asan_demo.supp), every other check stays on.
tool_env=()
if [ -n "${ASAN_OPTIONS:-}" ]; then
    tool_env=(env "ASAN_OPTIONS=$ASAN_OPTIONS:suppressions=$PWD/scripts/asan_demo.supp")
fi
"${tool_env[@]}" "$build/bin/kor-upgrader" >"$tmp/tool.log" 2>&1 &
tool=$!
pids+=($tool)

# ------------------------------------------------------------------------------------------- the hand

fail() {
    echo "demo tour: $*" >&2
    echo "windows shown:" >&2
    for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        echo "  $w $(xdotool getwindowname "$w" 2>/dev/null)" >&2
    done
    local failed="$build/demo-tour-failed.png"
    scrot -o "$failed" 2>/dev/null && echo "screen: $failed" >&2
    sed 's/^/kor-upgrader: /' "$tmp/tool.log" | grep -v XDG_RUNTIME_DIR >&2 || true
    exit 1
}

seen=" "
step=0
# new_window TITLE: waits for a shown window of that title that was not handed out before (message
# boxes share their title with the main window), and puts its id in win.
new_window() {
    local deadline=$((SECONDS + window_wait_s)) w
    while [ $SECONDS -lt $deadline ]; do
        kill -0 "$tool" 2>/dev/null || fail "kor-upgrader ended while waiting for \"$1\""
        for w in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
            case "$seen" in *" $w "*) continue ;; esac
            seen="$seen$w "
            # Let it finish its first paint and take the focus.
            sleep 0.3
            win=$w
            if [ -n "${KOR_TOUR_STEPS:-}" ]; then
                step=$((step + 1))
                mkdir -p "$KOR_TOUR_STEPS"
                scrot -o "$KOR_TOUR_STEPS/$(printf %02d $step).png"
                echo "step $step: $1" >&2
            fi
            return 0
        done
        sleep 0.1
    done
    fail "no window \"$1\" within ${window_wait_s} s"
}

# keys WINDOW KEY...: the keys, in that window.
keys() {
    local w="$1"
    shift
    xdotool windowfocus --sync "$w"
    for k in "$@"; do
        xdotool key --clearmodifiers "$k"
        sleep 0.1
    done
}

# click WINDOW X Y: a click at X, Y inside the window; a negative coordinate counts from the right or
# bottom edge.
click() {
    local w="$1" x="$2" y="$3" width height
    eval "$(xdotool getwindowgeometry --shell "$w")"
    width=$WIDTH
    height=$HEIGHT
    [ "$x" -lt 0 ] && x=$((width + x))
    [ "$y" -lt 0 ] && y=$((height + y))
    xdotool windowfocus --sync "$w"
    xdotool mousemove --window "$w" "$x" "$y" click 1
}

# started N: waits until the simulated controller's bootloader has been told N times in all to start the
# application, the last step of a run that passed.
started() {
    local deadline=$((SECONDS + run_wait_s))
    while [ $SECONDS -lt $deadline ]; do
        kill -0 "$tool" 2>/dev/null || fail "kor-upgrader ended during a run"
        [ "$(grep -c 'start application' "$tmp/exchanges.log" 2>/dev/null)" -ge "$1" ] && return 0
        sleep 0.2
    done
    fail "the run did not start the application within ${run_wait_s} s"
}

# The splash comes first under the same title; the main window follows when it has gone.
new_window "KOR upgrader"
splash=$win
for _ in $(seq $((window_wait_s * 10))); do
    xdotool search --onlyvisible --name '^KOR upgrader$' | grep -qx "$splash" || break
    sleep 0.1
done
new_window "KOR upgrader"
main=$win

# ----------------------------------------------------------------------------- 1. the typical update
click "$main" 323 93                      # Device Program
new_window Customer
keys "$win" Return      # OK: no customer chosen is the standard profile
new_window "Backup Calibration"
keys "$win" alt+y
# The reading window: GP 300, the first device of the standard customer (TOLVEN) in config.cfg, has
# the focus; its button, then OK.
new_window Applications
keys "$win" space Tab space
new_window "Backup Calibration"
keys "$win" alt+y
new_window "KOR upgrader"
keys "$win" Return # Backup Calibration OK
new_window "Program Device"
form=$win
click "$form" 100 -28                     # START
new_window "Import Calibration"
keys "$win" alt+y
new_window "Calibration Update"
calibration=$win
# OK stands between the two panes, under the scroll-up button.
click "$calibration" 360 264
new_window Revision
revision=$win
click "$revision" 180 350                 # OK (the level as read)
new_window "KOR upgrader"
keys "$win" alt+n # Save the file ... before programming? No: update.txt
new_window "KOR upgrader"
keys "$win" Return # The update is programmed from .../update.txt
started 1
# The last labels and the application's box are painted after the "z".
sleep 1
mkdir -p "$(dirname "$shot")"
eval "$(xdotool getwindowgeometry --shell "$form")"
scrot -o -a "$X,$Y,$WIDTH,$HEIGHT" "$shot"
grep -q $'^2, CAL_P_OFFSET,250\r$' "$demo/update.txt" || fail "update.txt lacks the read CAL_P_OFFSET 250"
echo "update 1 (read, import, program): PASS"

# ------------------------------------------------------------------- 2. No at the first question
click "$form" -100 -28                    # EXIT
click "$main" 323 93                      # Device Program
new_window Customer
keys "$win" Return
new_window "Backup Calibration"
keys "$win" alt+n
new_window "Program Device"
form=$win
click "$form" 100 -28                     # START
started 2
sleep 1
echo "update 2 (no reading): PASS"
click "$form" -100 -28                    # EXIT
click "$main" 323 205                     # Exit Program
for _ in $(seq 50); do kill -0 "$tool" 2>/dev/null || break; sleep 0.1; done
kill -0 "$tool" 2>/dev/null && fail "kor-upgrader did not end on Exit Program"
# Exit Program ends the tool with status 0; anything else (a crash, a sanitizer's exit after a report) is
# a failure of the tour, and so is a sanitizer report in its output, whatever the status.
tool_status=0
wait "$tool" || tool_status=$?
[ "$tool_status" = 0 ] || fail "kor-upgrader ended with status $tool_status on Exit Program"
if grep -qE 'ERROR: (Address|Leak|Thread|Memory)Sanitizer|runtime error:|SUMMARY: [A-Za-z]*Sanitizer' \
    "$tmp/tool.log"; then
    fail "kor-upgrader's output holds a sanitizer report"
fi

# The simulator writes its memory on SIGTERM: two updates, and the shipped listings in place (the second
# update programmed the parameter listing as it is in examples/).
kill "$sim"
wait "$sim" || true
for fact in 'state app_starts 2' 'state flash_erases 2' 'state eeprom_erases 2' \
    'flash 00000000 0400044004800' 'eeprom 00000100 138801F4123409C4009602'; do
    grep -q "^$fact" "$demo/memory.txt" || fail "the controller's memory lacks \"$fact...\""
done
# The run log beside the demo's store: one record per update, every operation asked for PASS.
log="$demo/runs.csv"
[ -f "$log" ] || fail "no run log $log"
[ "$(tail -n +2 "$log" | grep -c .)" = 2 ] || fail "the run log $log does not hold two records"
tail -n +2 "$log" | grep -q -e ',FAIL,' -e ',SKIPPED,' && fail "the run log $log records a failure"
echo "run log: 2 records, PASS"
echo "screenshot: $shot"
