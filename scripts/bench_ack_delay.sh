#!/usr/bin/env bash
# The distribution of the bootloader's acknowledgement delays on a real USB serial adapter: programs a
# listing of your own with `kor-cli program --flash` through the adapter, with the trace on, and prints
# from the trace how long each "*" took after its record left the port (the record's own time on the wire
# at the line speed taken off): count, mean, percentiles, largest, and a histogram in 1 ms steps. A
# default FTDI adapter without low latency spreads them up to 16 ms; with low latency they stay near the
# controller's own turnaround. Also prints what the line said of low latency.
#
# THE LISTING IS PROGRAMMED: the controller's flash is erased and written. Use the listing the pump
# is to carry anyway.
#
#   scripts/bench_ack_delay.sh LISTING.s19 [DEVICE] [BUILD_DIR]
#
# DEVICE: the adapter (default: the first of /dev/serial/by-id). Without a USB serial adapter the script
# says so and exits 0. DEVICE sim:MS runs against kor-sim throttled with a delivery latency of MS instead
# (to see the figures the script gives, without hardware).
set -euo pipefail
cd "$(dirname "$0")/.."
listing=${1:-}
device=${2:-}
build=${3:-build}
bin=$build/bin

if [ -z "$device" ]; then
    device=$(ls /dev/serial/by-id/* 2>/dev/null | head -n 1 || true)
    if [ -z "$device" ]; then
        echo "bench_ack_delay: skipped: no USB serial adapter (/dev/serial/by-id is empty)"
        exit 0
    fi
fi
if [ -z "$listing" ] || [ ! -r "$listing" ]; then
    echo "usage: scripts/bench_ack_delay.sh LISTING.s19 [DEVICE] [BUILD_DIR]   (DEVICE found: $device)" >&2
    exit 64
fi
. scripts/bench_common.sh
bench_require "$bin" kor-cli kor-sim

bench_workdir

case "$device" in
sim:*)
    printf '[bootloader]\nflash_ranges = 00000000-00FFFFFF\n' >"$work/bench.ini"
    "$bin/kor-sim" --scenario "$work/bench.ini" --link "$work/tty" --throttle --delivery-latency "${device#sim:}" \
        >"$work/sim.out" 2>"$work/sim.err" &
    sim=$!
    for _ in $(seq 100); do [ -e "$work/tty" ] && break; sleep 0.05; done
    [ -e "$work/tty" ] || { echo "kor-sim did not start: $(cat "$work/sim.err")" >&2; exit 1; }
    port=$work/tty
    ;;
*)
    port=$device
    echo "adapter:  $device -> $(readlink -f "$device")"
    ;;
esac

"$bin/kor-cli" --device "$port" --trace "$work/trace.txt" program --flash "$listing" >"$work/out.txt" 2>"$work/err.txt" || true
echo "result:   $(tr '\n' ' ' <"$work/out.txt")"
grep -m1 -o 'low latency: .*' "$work/trace.txt" | sed 's/^/line:     /' || true
grep '^ack-delay: ' "$work/err.txt" | sed 's/^/kor-cli:  /' || true

# Trace lines: "SECONDS +DELTAms > HEX ...  |TEXT|", "SECONDS +DELTAms < 2A  |*|", "SECONDS +DELTAms # COM1
# settings 38400,N,8,1". An acknowledgement is a "<" line of exactly "2A" right after a record ("> 53 ...").
awk '
    $3 == "#" && $5 == "settings" { split($6, s, ","); baud = s[1] + 0 }
    $3 == "#" && $5 == "open" { split($7, s, ","); baud = s[1] + 0 }
    $3 == ">" { last = ($4 == "53") ? $1 : ""; n = 0; for (i = 4; i <= NF && $i !~ /^\|/; i++) n++; bytes = n }
    $3 == "<" && $4 == "2A" && $5 ~ /^\|\*\|$/ && last != "" {
        d = ($1 - last) * 1000 - (baud > 0 ? bytes * 10 / baud * 1000 : 0)
        if (d < 0) d = 0
        v[count++] = d; total += d
        last = ""
    }
    END {
        if (count == 0) { print "no acknowledgement in the trace"; exit }
        for (i = 0; i < count; i++) for (j = i + 1; j < count; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
        printf "acks:     %d, mean %.1f ms, median %.1f ms, 90%% %.1f ms, 99%% %.1f ms, max %.1f ms\n",
               count, total / count, v[int(count * 0.5)], v[int(count * 0.9)], v[int(count * 0.99)], v[count - 1]
        for (i = 0; i < count; i++) h[int(v[i])]++
        top = int(v[count - 1])
        for (b = int(v[0]); b <= top; b++) {
            bar = ""; for (k = 0; k < h[b] * 50 / count; k++) bar = bar "#"
            printf "  %3d-%3d ms %6d %s\n", b, b + 1, h[b], bar
        }
    }' "$work/trace.txt"
