#!/usr/bin/env bash
# Time per pump in production: the demo recipe (read, flash, EEPROM, start: the listings of examples/, the
# calibration kept) run with kor-cli --recipe against a throttled kor-sim (the GP 300 of reading.ini), one
# pump after another. For each pump: the wall time of its update, its line time (the run log's line_s:
# first byte to last), the waits the controller prescribes (the check's, the post-erase pauses: every
# wait of the tool's clock, KOR_BENCH_WAITS), and the tool's own share, the wall time outside the line
# (start-up, the listings hashed and checked, the record and the unit folder written). Every prescribed
# wait falls between the first byte and the last, so it is part of line_s. Prints figures only.
#
#   scripts/bench_production.sh [BUILD_DIR] [RUNS]      (defaults: build, 3)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
bin=$build/bin
. scripts/bench_common.sh
bench_require "$bin" kor-cli kor-sim
bench_workdir

cp "$bin"/config.cfg "$bin"/*.lst "$work"/
recipe=$work/demo.recipe
"$bin/kor-cli" --device-type "GP 300" --keep-calibration recipe create --name "Demo GP 300 update" \
    --approved-by bench --out "$recipe" --flash examples/gp300-application.s19 \
    --eeprom examples/gp300-parameters.txt --run >/dev/null

echo "kor-cli --recipe demo.recipe program (read, flash, EEPROM, start), throttled kor-sim, $runs pumps"
printf "  %-4s %9s %9s %9s %12s %7s  %s\n" pump wall line_s waits "tool (wall-line)" share result
sum_wall=0
sum_tool=0
for i in $(seq "$runs"); do
    rm -f "$work/tty"
    "$bin/kor-sim" --scenario sim/scenarios/reading.ini --throttle --link "$work/tty" >"$work/sim.out" 2>"$work/sim.err" &
    sim=$!
    for _ in $(seq 100); do [ -e "$work/tty" ] && break; sleep 0.05; done
    t0=$(now)
    KOR_BENCH_WAITS=1 "$bin/kor-cli" --device "$work/tty" --app-dir "$work" --backup-dir "$work/backups" \
        --run-log "$work/runs.csv" --recipe "$recipe" program >"$work/out.txt" 2>"$work/err.txt" || true
    t1=$(now)
    kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true; sim=
    wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    waits=$(sed -n 's/^bench-waits: \([0-9.]*\) s$/\1/p' "$work/err.txt")
    # line_s and result of the record just appended, by the header's names.
    read -r line result < <(python3 - "$work/runs.csv" <<'PY'
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline='')))
h, r = rows[0], rows[-1]
print(r[h.index('line_s')], r[h.index('result')])
PY
)
    tool=$(awk -v w="$wall" -v l="$line" 'BEGIN { printf "%.3f", w - l }')
    share=$(awk -v w="$wall" -v t="$tool" 'BEGIN { printf "%.1f%%", 100 * t / w }')
    printf "  %-4s %8ss %8ss %8ss %11ss %7s  %s\n" "$i" "$wall" "$line" "${waits:-?}" "$tool" "$share" "$result"
    sum_wall=$(awk -v a="$sum_wall" -v b="$wall" 'BEGIN { print a + b }')
    sum_tool=$(awk -v a="$sum_tool" -v b="$tool" 'BEGIN { print a + b }')
done
printf "  mean wall %.3f s, the tool's own share %.1f%% of the wall (goal: under 5%%)\n" \
    "$(awk -v t="$sum_wall" -v n="$runs" 'BEGIN { print t / n }')" \
    "$(awk -v t="$sum_tool" -v w="$sum_wall" 'BEGIN { print 100 * t / w }')"
