#!/usr/bin/env bash
# Figures of the monitor path: `kor-cli program --eeprom LISTING --verify` against a throttled kor-sim whose
# monitor answers each EEPROM write with "*", "*" CR or "*" CR LF. For each answer: the whole command's wall
# time (median of the repeats), its result and the number of mismatches the read-back found. Given a
# second build folder (an earlier build of the tool), the same figures for it and the ratio of the two
# medians. Prints figures only; nothing is asserted.
#
#   scripts/bench_monitor_answers.sh [BUILD_DIR] [BASE_BUILD_DIR] [PARAMETERS] [REPEAT]
#                                                       (defaults: build, none, 40, 3)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
base=${2:-}
parameters=${3:-40}
repeat=${4:-3}
. scripts/bench_common.sh
bench_require "$build/bin" kor-cli kor-sim
[ -n "$base" ] && bench_require "$base/bin" kor-cli kor-sim

bench_workdir

# VREF and VE (an earlier tool refused a listing without them), then sizes 1, 2 and 4 in turn; the
# parameter-structure CRC of the monitor is the listing's crc_fp.
{
    printf '512\r\n2,VREF,5000\r\n2,VE,500\r\n2,crc_fp,1\r\n'
    for i in $(seq 1 "$parameters"); do
        case $((i % 3)) in
        0) printf '1,B%d,%d\r\n' "$i" $((i % 200)) ;;
        1) printf '2,W%d,%d\r\n' "$i" $((i * 131)) ;;
        2) printf '4,L%d,%d\r\n' "$i" $((i * 70001)) ;;
        esac
    done
} >"$work/par.txt"
bytes=$(awk -F, 'NR > 1 { n += $1 } END { print n }' "$work/par.txt")

start_sim() { # BIN WRITE_ANSWER
    cat >"$work/monitor.ini" <<INI
[controller]
throttle = true
[bootloader]
eeprom_commands = false
[monitor]
crc = 0001
write_answer = "$2"
[windows]
999 = 000000
INI
    rm -f "$work/tty"
    "$1/kor-sim" --scenario "$work/monitor.ini" --link "$work/tty" >"$work/sim.out" 2>"$work/sim.err" &
    sim=$!
    for _ in $(seq 100); do [ -e "$work/tty" ] && break; sleep 0.05; done
    [ -e "$work/tty" ] || { echo "kor-sim did not start: $(cat "$work/sim.err")" >&2; exit 1; }
    "$1/kor-cli" bind 1 "$work/tty" >/dev/null
}
stop_sim() { kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true; sim=; }

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One build, one answer: prints "MEDIAN RESULT MISMATCHES" of its runs (result and mismatches of the last).
measure() { # BIN WRITE_ANSWER
    local times=() t0 t1 result mismatches
    for _ in $(seq "$repeat"); do
        start_sim "$1" "$2"
        t0=$(now)
        "$1/kor-cli" program --eeprom "$work/par.txt" --verify --app-dir "$work" >"$work/out.txt" 2>"$work/err.txt" || true
        t1=$(now)
        stop_sim
        times+=("$(elapsed "$t0" "$t1")")
    done
    result=$(sed -n 's/^eeprom-verify: //p' "$work/out.txt")
    mismatches=$(grep -c '^mismatch' "$work/out.txt" || true)
    echo "$(printf '%s\n' "${times[@]}" | median) ${result:-none} $mismatches"
}

echo "monitor path at 9600 baud, throttled: $parameters parameters ($bytes EEPROM bytes), median of $repeat"
printf '%-10s %10s %8s %11s' "answer" "wall s" "verify" "mismatches"
[ -n "$base" ] && printf ' %12s %8s %11s %7s' "base wall s" "verify" "mismatches" "ratio"
echo
for answer in '*' '*\r' '*\r\n'; do
    read -r t r m <<<"$(measure "$build/bin" "$answer")"
    printf '%-10s %10s %8s %11s' "\"$answer\"" "$t" "$r" "$m"
    if [ -n "$base" ]; then
        read -r bt br bm <<<"$(measure "$base/bin" "$answer")"
        printf ' %12s %8s %11s %7s' "$bt" "$br" "$bm" "$(awk -v a="$t" -v b="$bt" 'BEGIN { printf "%.3f", a / b }')"
    fi
    echo
done
