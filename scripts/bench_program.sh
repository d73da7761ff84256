#!/usr/bin/env bash
# Figures of flash and EEPROM programming: `kor-cli program --flash` against kor-sim with a generated
# listing of S3 records (16 data bytes each, an S0 header, an S7 end), and `kor-cli program --eeprom` with a
# generated parameter listing (sizes 1, 2 and 4 in turn), whose image the tool makes and sends itself.
#  - unthrottled simulator: records per second of the program step, and the tool's CPU seconds and peak
#    memory for the whole command (/usr/bin/time -v);
#  - simulator throttled to the line rate at 38400 baud: the program step's time against the line-rate
#    limit (bytes on the wire both ways x 10 bits / 38400), and what each record costs beyond it.
# Prints figures only; nothing is asserted.
#
#   scripts/bench_program.sh [BUILD_DIR] [KIB] [THROTTLED_KIB] [PARAMETERS]
#                                                         (defaults: build, 1024, 64, 2000)
#
# The throttled run takes about 0.8 s per KiB of data at 38400 baud: THROTTLED_KIB=1024 runs the whole
# listing (about 14 minutes).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
kib=${2:-1024}
throttled_kib=${3:-64}
parameters=${4:-2000}
bin=$build/bin
. scripts/bench_common.sh
bench_require "$bin" kor-cli kor-sim
bench_need_time

bench_workdir

# The typical controller (NEW bootloader, 9600 -> 38400) with room for the listing in its flash.
cat >"$work/bench.ini" <<'INI'
[bootloader]
flash_ranges = 00000000-00FFFFFF
eeprom_ranges = 00000000-0000FFFF
INI


start_sim() {
    rm -f "$work/tty"
    "$bin/kor-sim" --scenario "$work/bench.ini" --link "$work/tty" --dump "$work/dump.txt" "$@" \
        >"$work/sim.out" 2>"$work/sim.err" &
    sim=$!
    for _ in $(seq 100); do [ -e "$work/tty" ] && break; sleep 0.05; done
    [ -e "$work/tty" ] || { echo "kor-sim did not start: $(cat "$work/sim.err")" >&2; exit 1; }
    "$bin/kor-cli" bind 1 "$work/tty" >/dev/null
}
stop_sim() { kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true; sim=; }

# The program step's seconds, from kor-cli's "flash-program: PASS (12.345 s)".
program_seconds() { sed -n 's/^flash-program: [A-Z]* (\([0-9.]*\) s)$/\1/p' "$1"; }
flash_bytes() { awk '$1 == "flash" { n += length($3) / 2 } END { print n + 0 }' "$1"; }
time_field() { sed -n "s/^[[:space:]]*$2: //p" "$1"; }

run_program() { # LISTING OUT ERR TIME
    /usr/bin/time -v -o "$4" "$bin/kor-cli" program --flash "$1" >"$2" 2>"$3" || true
}

# Figures of one unthrottled run: records/s, wall time, CPU and peak memory of kor-cli ($n records, $p s).
report_unthrottled() {
awk -v n="$n" -v p="${p:-0}" 'BEGIN { if (p > 0) printf "  records/s:         %.0f (%.1f us per record, round trip included)\n", n / p, p / n * 1e6 }'
echo "  whole command:     $(time_field "$work/time.txt" 'Elapsed (wall clock) time (h:mm:ss or m:ss)') wall (connection check and the bootloader's fixed waits included)"
echo "  CPU:               $(time_field "$work/time.txt" 'User time (seconds)') s user, $(time_field "$work/time.txt" 'System time (seconds)') s system"
echo "  peak memory:       $(time_field "$work/time.txt" 'Maximum resident set size (kbytes)') KiB resident"
}

# Figures of one run at line rate: the program step against the line-rate limit ($n records, $w bytes).
report_throttled() {
awk -v n="$n" -v w="$w" -v p="${p:-0}" 'BEGIN {
    limit = w * 10 / 38400
    printf "  program step:      %.2f s\n", p
    printf "  line-rate limit:   %.2f s\n", limit
    if (p > 0) {
        printf "  ratio:             %.3f\n", p / limit
        printf "  beyond the line:   %.2f ms per record (turnaround of one record per exchange)\n", (p - limit) / n * 1000
    }
}'
    echo "  CPU of kor-cli:    $(time_field "$work/time.txt" 'User time (seconds)') s user, $(time_field "$work/time.txt" 'System time (seconds)') s system, over $(time_field "$work/time.txt" 'Elapsed (wall clock) time (h:mm:ss or m:ss)') wall"
}

# --- unthrottled ---------------------------------------------------------------------------------------
bench_listing "$work/big.s19" "$kib"
n=$(bench_records "$work/big.s19")
echo "Listing: $kib KiB of data in $n lines (S0, $((n - 2)) S3 records, S7), $(bench_wire_bytes "$work/big.s19") bytes on the wire"
echo
start_sim
run_program "$work/big.s19" "$work/out.txt" "$work/err.txt" "$work/time.txt"
stop_sim
p=$(program_seconds "$work/err.txt")
echo "Unthrottled simulator"
echo "  result:            $(tr '\n' ' ' <"$work/out.txt")"
echo "  flash in the sim:  $(flash_bytes "$work/dump.txt") bytes (listing: $((kib * 1024)))"
echo "  program step:      ${p:-?} s"
report_unthrottled

# --- throttled at 38400 baud ----------------------------------------------------------------------------
bench_listing "$work/small.s19" "$throttled_kib"
n=$(bench_records "$work/small.s19")
w=$(bench_wire_bytes "$work/small.s19")
echo
echo "Simulator throttled to 38400 baud (10 bits a byte): $throttled_kib KiB, $n lines, $w bytes on the wire"
start_sim --throttle
run_program "$work/small.s19" "$work/out.txt" "$work/err.txt" "$work/time.txt"
stop_sim
p=$(program_seconds "$work/err.txt")
echo "  result:            $(tr '\n' ' ' <"$work/out.txt")"
report_throttled

# --- EEPROM --------------------------------------------------------------------------------------------
# parameters FILE N: base 256, then N records of sizes 1, 2, 4 in turn (VREF, VE and crc_fp among them).
parameters() {
    awk -v N="$2" '
        BEGIN {
            printf "256\r\n"
            for (i = 0; i < N; i++) {
                size = (i % 3 == 0) ? 1 : (i % 3 == 1) ? 2 : 4
                name = (i == 1) ? "VREF" : (i == 4) ? "VE" : (i == 7) ? "crc_fp" : sprintf("P%04d", i)
                max = (size == 1) ? 255 : (size == 2) ? 65535 : 2147483647
                printf "%d,%s,%d\r\n", size, name, (i * 7919) % max
            }
        }' >"$1"
}
# The image the tool sends for FILE: an S0 header naming tmp.s19, data records of at most 16 bytes that
# do not cross a 16-byte boundary (S1 while the addresses fit 16 bits, S2 beyond), an S9 end; bytes on
# the wire, records and EEPROM bytes.
image_figures() {
    awk -F, 'NR == 1 { base = $1 + 0; next } { total += $1 }
        END {
            wire = 24 + 10 + 1; n = 2                      # S0 (not answered), S9 and its "*"
            head = (base + total - 1 > 65535) ? 12 : 10      # one record type for the whole image
            for (a = base; a < base + total; a = e) {
                e = (int(a / 16) + 1) * 16; if (e > base + total) e = base + total
                wire += head + 2 * (e - a) + 1; n++
            }
            print wire, n, total
        }' "$1"
}
eeprom_seconds() { sed -n 's/^eeprom-program: [A-Z]* (\([0-9.]*\) s)$/\1/p' "$1"; }
eeprom_bytes() { awk '$1 == "eeprom" { n += length($3) / 2 } END { print n + 0 }' "$1"; }
run_eeprom() { # LISTING OUT ERR TIME
    /usr/bin/time -v -o "$4" "$bin/kor-cli" program --eeprom "$1" --app-dir "$work" >"$2" 2>"$3" || true
}

parameters "$work/par.txt" "$parameters"
read -r w n bytes < <(image_figures "$work/par.txt")
echo
echo "Parameter listing: $parameters parameters, $bytes bytes of EEPROM; image of $n records, $w bytes on the wire"
start_sim
run_eeprom "$work/par.txt" "$work/out.txt" "$work/err.txt" "$work/time.txt"
stop_sim
p=$(eeprom_seconds "$work/err.txt")
echo "Unthrottled simulator"
echo "  result:            $(tr '\n' ' ' <"$work/out.txt")"
echo "  EEPROM in the sim: $(eeprom_bytes "$work/dump.txt") bytes (listing: $bytes)"
echo "  program step:      ${p:-?} s (image written, sent record by record, removed)"
report_unthrottled

echo
echo "Simulator throttled to 38400 baud (10 bits a byte): the same $parameters parameters"
start_sim --throttle
run_eeprom "$work/par.txt" "$work/out.txt" "$work/err.txt" "$work/time.txt"
stop_sim
p=$(eeprom_seconds "$work/err.txt")
echo "  result:            $(tr '\n' ' ' <"$work/out.txt")"
report_throttled
