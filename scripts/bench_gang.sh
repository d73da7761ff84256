#!/usr/bin/env bash
# How gang runs scale: one `kor-cli` with N `--device` options running `program --flash LISTING --run`
# against N kor-sim instances, each on its own pseudo-terminal and throttled to the line rate (38400 baud
# after the speed change), for N = 1, 2, 4 and 8 slots. Each line is a pump of its own, so N slots should
# take about the time of one, and the tool should spend its time waiting on the lines, not computing.
# Prints per N:
#  - wall:      seconds of the whole kor-cli command (GNU time), connection checks and the run's start
#               included;
#  - x 1 slot:  wall divided by the 1-slot wall of the same script run (1.00: no slower than one pump);
#  - slots:     the shortest and longest slot, from the run log's duration_s of each slot's record;
#  - CPU:       user + system seconds of the kor-cli process, and that as % of one core per slot
#               (cpu / wall / N x 100).
# Then a closing line: whether 4 slots took at most 1.1 x the 1-slot time, and whether the CPU stayed under
# 5 % of one core per slot for every N. Those are figures to read, not a verdict: the exit status is 0 when
# every run completed (each slot PASS, each simulator holding the whole listing), 1 when a run failed or a
# program is missing. On a loaded machine (other builds) the 8-slot figures show contention for the cores.
#
#   scripts/bench_gang.sh [--repeat K] [--kib KIB] [BUILD_DIR]       (defaults: 1, 15, build)
#
# With --repeat K every N runs K times (the Ns in turn, K rounds) and the medians are printed. KIB is the
# listing's data: 15 KiB are 960 records of 16 bytes, about 12 s of flash programming at the line rate,
# plus about 10 s of connection check and application start; one round takes about 1.5 minutes.
# Every run has a folder of its own under the work folder: its settings store (KOR_SETTINGS), application
# folder (--app-dir) and run log (--run-log), and one folder per simulator (its link, dump and output);
# the operator's settings, application folder and run log are never touched. The simulators are stopped
# (SIGTERM, then they write their dumps) after each run and on every exit.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
repeat=1
kib=15
while [ $# -gt 0 ]; do
    case "$1" in
        --repeat) repeat=${2:?--repeat K}; shift 2 ;;
        --kib) kib=${2:?--kib KIB}; shift 2 ;;
        -h|--help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
        -*) echo "bench_gang.sh: unknown option $1" >&2; exit 64 ;;
        *) build=$1; shift ;;
    esac
done
case "$repeat$kib" in *[!0-9]*) echo "bench_gang.sh: --repeat and --kib take whole numbers" >&2; exit 64 ;; esac
if [ "$repeat" -lt 1 ] || [ "$kib" -lt 1 ]; then
    echo "bench_gang.sh: --repeat and --kib must be at least 1" >&2
    exit 64
fi
slot_counts="1 2 4 8"
bin=$build/bin
. scripts/bench_common.sh
bench_require "$bin" kor-cli kor-sim
bench_need_time

bench_workdir
sims=()  # the simulators of the running gang
cli=     # GNU time running kor-cli, while it runs
gang_cleanup() {
    if [ -n "$cli" ] && kill -0 "$cli" 2>/dev/null; then
        kill $(pgrep -P "$cli") "$cli" 2>/dev/null || true
        wait "$cli" 2>/dev/null || true
    fi
    stop_sims || true
    bench_cleanup
}
trap gang_cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The typical controller (NEW bootloader, 9600 -> 38400) with room for the listing in its flash.
cat >"$work/bench.ini" <<'INI'
[bootloader]
flash_ranges = 00000000-00FFFFFF
INI
bench_listing "$work/listing.s19" "$kib"
records=$(bench_records "$work/listing.s19")
wire=$(bench_wire_bytes "$work/listing.s19")

# start_sim DIR: a throttled simulator with its link, dump and output in DIR; its pid joins `sims`.
start_sim() {
    mkdir -p "$1"
    "$bin/kor-sim" --scenario "$work/bench.ini" --throttle --link "$1/tty" --dump "$1/dump.txt" \
        --exit-with-parent >"$1/sim.out" 2>"$1/sim.err" &
    sims+=($!)
    for _ in $(seq 100); do [ -e "$1/tty" ] && return 0; sleep 0.05; done
    echo "kor-sim did not start: $(cat "$1/sim.err")" >&2
    exit 1
}
# Stops every simulator of the gang and waits for each (it writes its dump on the way out).
stop_sims() {
    local pid status=0
    for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${sims[@]}"; do wait "$pid" 2>/dev/null || status=1; done
    sims=()
    return $status
}
flash_bytes() { awk '$1 == "flash" { n += length($3) / 2 } END { print n + 0 }' "$1"; }

failed=0
# run_gang N ROUND: one kor-cli on N fresh simulators; appends "N wall cpu slot_min slot_max" to
# $work/figures, or says why the run failed.
run_gang() {
    local n=$1 dir="$work/run-$1-$2" k status=0 why=""
    local devices=()
    mkdir -p "$dir/app"
    for k in $(seq "$n"); do
        start_sim "$dir/sim$k"
        devices+=(--device "$dir/sim$k/tty")
    done
    KOR_SETTINGS="$dir/KORupgrader.ini" /usr/bin/time -f '%e %U %S' -o "$dir/time.txt" \
        "$bin/kor-cli" --app-dir "$dir/app" --run-log "$dir/runs.csv" "${devices[@]}" \
        program --flash "$work/listing.s19" --run >"$dir/out.txt" 2>"$dir/err.txt" &
    cli=$!
    wait "$cli" || status=$?
    cli=
    stop_sims || why="a simulator did not stop cleanly"
    [ "$status" -eq 0 ] || why="kor-cli exited $status"
    for k in $(seq "$n"); do
        [ -z "$why" ] || break
        [ "$(flash_bytes "$dir/sim$k/dump.txt" 2>/dev/null)" = $((kib * 1024)) ] ||
            why="simulator $k does not hold the whole listing"
    done
    [ -n "$why" ] || [ "$(awk 'NR > 1' "$dir/runs.csv" 2>/dev/null | wc -l)" -eq "$n" ] ||
        why="the run log does not hold $n records"
    if [ -n "$why" ]; then
        echo "$n slot(s), round $2: FAILED ($why); last lines of kor-cli:" >&2
        tail -n 5 "$dir/out.txt" "$dir/err.txt" >&2 || true
        failed=1
        return 0
    fi
    read -r wall user sys < <(tail -n 1 "$dir/time.txt")
    awk -F, -v n="$n" -v wall="$wall" -v cpu="$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" '
        NR > 1 { d = $2 + 0; if (min == "" || d < min) min = d; if (d > max) max = d }
        END { print n, wall, cpu, min, max }' "$dir/runs.csv" >>"$work/figures"
}

echo "Gang runs: kor-cli program --flash --run on N throttled kor-sim (38400 baud), N = $slot_counts"
echo "Listing: $kib KiB of data in $records lines (S0, $((records - 2)) S3 records, S7), $wire bytes on the wire;" \
    "$repeat round(s)"
echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
: >"$work/figures"
for round in $(seq "$repeat"); do
    for n in $slot_counts; do
        run_gang "$n" "$round"
    done
done
echo "Load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
echo

# Medians per N (wall, CPU; the slots' shortest and longest over all rounds), the ratio to 1 slot, and
# the closing line.
awk -v counts="$slot_counts" '
    function median(list,    v, m, i, j, t) {
        m = split(list, v, " ")
        for (i = 2; i <= m; i++) for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
        return m % 2 ? v[(m + 1) / 2] : (v[m / 2] + v[m / 2 + 1]) / 2
    }
    {
        walls[$1] = walls[$1] " " $2; cpus[$1] = cpus[$1] " " $3
        if (!($1 in lo) || $4 < lo[$1]) lo[$1] = $4
        if ($5 > hi[$1]) hi[$1] = $5
    }
    END {
        printf "%5s  %8s  %8s  %15s  %7s  %13s\n", "slots", "wall s", "x 1 slot", "slots s", "CPU s", "CPU %/slot"
        if (1 in walls) one = median(walls[1]) + 0
        cpu_max = -1
        k = split(counts, ns, " ")
        for (i = 1; i <= k; i++) {
            n = ns[i]
            if (!(n in walls)) { printf "%5d  %8s  %8s  %15s  %7s  %13s\n", n, "failed", "-", "-", "-", "-"; continue }
            w = median(walls[n]); c = median(cpus[n]); pct = w > 0 ? c / w / n * 100 : 0
            ratio[n] = one > 0 ? sprintf("%.3f", w / one) : "-"
            if (pct > cpu_max) cpu_max = pct
            printf "%5d  %8.2f  %8s  %15s  %7.2f  %13.2f\n", n, w, ratio[n], sprintf("%.2f-%.2f", lo[n], hi[n]), c, pct
        }
        print ""
        if (ratio[4] != "" && ratio[4] != "-")
            printf "4 slots took %s x the 1-slot time (at most 1.1: %s); ", ratio[4], ratio[4] + 0 <= 1.1 ? "yes" : "no"
        else
            printf "4 slots: no ratio (a run failed); "
        if (cpu_max >= 0)
            printf "CPU at most %.2f %% of one core per slot (under 5 %%: %s)\n", cpu_max, cpu_max < 5 ? "yes" : "no"
        else
            printf "no CPU figure (every run failed)\n"
    }' "$work/figures"
exit "$failed"
