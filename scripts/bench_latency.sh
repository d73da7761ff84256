#!/usr/bin/env bash
# What a USB adapter's latency timer costs flash programming: `kor-cli program --flash` against kor-sim
# throttled to the line rate (38400 baud after the speed change), once with the simulator's delivery
# latency at 0 and once at 16 ms (a default FTDI adapter: each one-character "*" is held up to 16 ms).
# The bootloader acknowledges every record before the next one goes out, so the latency is paid once per
# record. Prints per latency: the program step's time, the line-rate limit, their ratio, what each record
# costs beyond the line, and kor-cli's ack-delay line. Prints figures only; nothing is asserted.
#
#   scripts/bench_latency.sh [BUILD_DIR] [KIB] [LATENCIES_MS]      (defaults: build, 8, "0 16")
#
# 8 KiB are 512 records of 16 bytes: about 6 s at 0 ms and 14 s at 16 ms.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
kib=${2:-8}
latencies=${3:-"0 16"}
bin=$build/bin
. scripts/bench_common.sh
bench_require "$bin" kor-cli kor-sim

bench_workdir

cat >"$work/bench.ini" <<'INI'
[bootloader]
flash_ranges = 00000000-00FFFFFF
INI

bench_listing "$work/listing.s19" "$kib"
records=$(bench_records "$work/listing.s19")
wire=$(bench_wire_bytes "$work/listing.s19")

echo "Listing: $kib KiB of data, $records records, $wire bytes on the wire at 38400 baud (simulator throttled)"
printf "%-12s %-14s %-16s %-8s %-22s %s\n" "latency" "program step" "line-rate limit" "ratio" "beyond the line" "kor-cli"
for latency in $latencies; do
    rm -f "$work/tty"
    "$bin/kor-sim" --scenario "$work/bench.ini" --link "$work/tty" --throttle --delivery-latency "$latency" \
        >"$work/sim.out" 2>"$work/sim.err" &
    sim=$!
    for _ in $(seq 100); do [ -e "$work/tty" ] && break; sleep 0.05; done
    [ -e "$work/tty" ] || { echo "kor-sim did not start: $(cat "$work/sim.err")" >&2; exit 1; }
    "$bin/kor-cli" bind 1 "$work/tty" >/dev/null
    "$bin/kor-cli" program --flash "$work/listing.s19" >"$work/out.txt" 2>"$work/err.txt" || true
    kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true; sim=
    p=$(sed -n 's/^flash-program: [A-Z]* (\([0-9.]*\) s)$/\1/p' "$work/err.txt")
    ack=$(sed -n 's/^ack-delay: //p' "$work/err.txt")
    result=$(sed -n 's/^flash-program: //p' "$work/out.txt")
    awk -v lat="$latency" -v p="${p:-0}" -v w="$wire" -v n="$records" -v ack="$ack" -v r="$result" 'BEGIN {
        limit = w * 10 / 38400
        if (p > 0)
            printf "%-12s %-14s %-16s %-8.2f %-22s %s, ack-delay %s\n", lat " ms", sprintf("%.2f s", p),
                   sprintf("%.2f s", limit), p / limit, sprintf("%.2f ms/record", (p - limit) / n * 1000), r, ack
        else
            printf "%-12s program step failed: %s\n", lat " ms", r
    }'
done
