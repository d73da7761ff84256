#!/usr/bin/env bash
# Figures of the connection check: the measured time of `kor-cli check` against kor-sim next to the sum of
# the waits the check prescribes, and the time of `kor-cli read-window` on an absent controller (four
# attempts of 0.5 s silence each). Prints figures only; nothing is asserted.
#
#   scripts/bench_check.sh [BUILD_DIR] [RUNS]      (defaults: build, 3)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
bin=$build/bin
. scripts/bench_common.sh
bench_require "$bin" kor-cli kor-sim

bench_workdir


# Starts kor-sim on a scenario and binds COM1 to its pseudo-terminal.
start_sim() {
    rm -f "$work/tty"
    "$bin/kor-sim" --scenario "sim/scenarios/$1" --link "$work/tty" >"$work/sim.out" 2>"$work/sim.err" &
    sim=$!
    for _ in $(seq 100); do [ -e "$work/tty" ] && break; sleep 0.05; done
    [ -e "$work/tty" ] || { echo "kor-sim did not start: $(cat "$work/sim.err")" >&2; exit 1; }
    "$bin/kor-cli" bind 1 "$work/tty" >/dev/null
}
stop_sim() { kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true; sim=; }

# Waits of the check with a present controller (new bootloader, 9600 -> 38400): 1 s after the application
# stage, 2 s for the speed change; the bootloader's prompt replies come at once, the window exchanges at
# 9600 take milliseconds.
prescribed=3.00

echo "kor-cli check, new bootloader (9600 -> 38400), $runs runs"
printf "  %-6s %10s %12s %10s\n" run measured prescribed overhead
total=0
for i in $(seq "$runs"); do
    start_sim new-bootloader.ini
    t0=$(now)
    "$bin/kor-cli" check >"$work/check.out" 2>"$work/check.err" || true
    t1=$(now)
    stop_sim
    m=$(elapsed "$t0" "$t1")
    total=$(awk -v a="$total" -v b="$m" 'BEGIN { print a + b }')
    printf "  %-6s %9ss %11ss %9ss   (%s)\n" "$i" "$m" "$prescribed" "$(elapsed "$prescribed" "$m")" \
        "$(tr '\n' ' ' <"$work/check.out")"
done
printf "  mean   %9ss\n" "$(awk -v t="$total" -v n="$runs" 'BEGIN { printf "%.2f", t / n }')"

echo
echo "kor-cli read-window 503, absent controller (switched off), $runs runs: expected about 2 s"
printf "  %-6s %10s\n" run measured
for i in $(seq "$runs"); do
    start_sim switched-off.ini
    t0=$(now)
    "$bin/kor-cli" read-window 503 >/dev/null 2>&1 || true
    t1=$(now)
    stop_sim
    printf "  %-6s %9ss\n" "$i" "$(elapsed "$t0" "$t1")"
done
