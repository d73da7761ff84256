#!/usr/bin/env bash
# Peak memory of kor-cli on oversized inputs of every kind it reads from a service folder, each of which
# must be refused before the controller is touched (no simulator: the port is never opened):
#  - config.cfg: a good file followed by MB of blank lines; one line of MB;
#  - read list: good records followed by MB of blank lines; MB of records;
#  - calibration backup: a good backup followed by 2 x MB of blank lines; one line of 2 x MB.
# Each is read through the bounded reader (1 MiB, lines of 1024 characters), so the peak stays near the
# program's own size whatever the file holds. Prints one line per input; exits 1 when a run peaks above
# LIMIT MB or is not refused with the file's bound, so ./test runs it as the test bench_inputs.
#
#   scripts/bench_inputs.sh [BUILD_DIR] [MB] [LIMIT]            (defaults: build, 50, 100)
#
# The files are written to a temporary folder and removed afterwards. Installs the Debian package "time"
# when /usr/bin/time is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
mb=${2:-50}
limit=${3:-100}
cli=$build/bin/kor-cli
[ -x "$cli" ] || { echo "$cli is missing: cmake --build $build --target kor-cli" >&2; exit 1; }
. scripts/bench_common.sh
bench_need_time
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# blanks FILE MB: MB of blank lines (CR LF) appended to FILE.
blanks() { head -c "$(($2 * 1024 * 1024 / 2))" /dev/zero | tr '\0' '\n' | sed 's/$/\r/' | head -c "$(($2 * 1024 * 1024))" >>"$1"; }
# oneline FILE MB: one line of MB characters appended to FILE.
oneline() { head -c "$(($2 * 1024 * 1024))" /dev/zero | tr '\0' '7' >>"$1"; printf '\r\n' >>"$1"; }

config=$'[CUSTOMER]\r\n1\r\n[NORDAX]\r\nGP 300,gp300.lst,GEN\r\n[HEADER]\r\n1\r\n[GEN]\r\n,ID_WORD,\r\n[END]\r\n'
mkdir -p "$tmp/cfg-blank" "$tmp/cfg-line" "$tmp/list-blank" "$tmp/list-records" "$tmp/backup"
printf '%s' "$config" >"$tmp/cfg-blank/config.cfg"
blanks "$tmp/cfg-blank/config.cfg" "$mb"
printf '[CUSTOMER]\r\n1\r\n[NORDAX]\r\n' >"$tmp/cfg-line/config.cfg"
oneline "$tmp/cfg-line/config.cfg" "$mb"
for d in list-blank list-records; do printf '%s' "$config" >"$tmp/$d/config.cfg"; done
printf '120,CAL_GAIN\r\n121,CAL_OFFSET\r\n' >"$tmp/list-blank/gp300.lst"
blanks "$tmp/list-blank/gp300.lst" "$mb"
n=$((mb * 1024 * 1024 / 14))
{ yes $'120,CAL_GAIN\r' || true; } | head -n "$n" >"$tmp/list-records/gp300.lst"
printf '%s' "$config" >"$tmp/backup/config.cfg"
printf '512\r\n2,VREF,4096\r\n2,CAL_GAIN,0\r\n' >"$tmp/backup/par.txt"
good=$'customer: 7477\ndevice-type: GP 300\ntool: 1.1.9\nread-at: 2026-12-13T07:01:02+01:00\nparam 120 CAL_GAIN: 1\nwindow 404: 1234\n'
printf '%s' "$good" >"$tmp/backup/blank.txt"
blanks "$tmp/backup/blank.txt" $((2 * mb))
printf '%s' "$good" >"$tmp/backup/line.txt"
oneline "$tmp/backup/line.txt" $((2 * mb))

failed=0
# run WHAT FILE EXPECTED CLI-ARGS...: kor-cli must exit 64 naming FILE with EXPECTED, under the limit.
run() {
    local what=$1 file=$2 expected=$3
    shift 3
    local log=$tmp/time.log status=0
    /usr/bin/time -v -o "$log" "$cli" --settings "$tmp/s.ini" --customer 7477 "$@" >/dev/null 2>"$tmp/err.txt" ||
        status=$?
    local rss secs mbpeak verdict=ok
    rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
    secs=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log")
    mbpeak=$(awk -v k="$rss" 'BEGIN {printf "%.1f", k / 1024}')
    if awk -v p="$mbpeak" -v l="$limit" 'BEGIN {exit !(p > l)}'; then verdict="ABOVE ${limit} MB"; failed=1; fi
    if [ "$status" -ne 64 ] || ! grep -qF "$file" "$tmp/err.txt" || ! grep -qF "$expected" "$tmp/err.txt"; then
        verdict="NOT REFUSED AS EXPECTED"
        failed=1
    fi
    printf '%-44s %5d MB file  exit %-3s peak %6.1f MB  %-8s %s\n' "$what" \
        "$(($(stat -c %s "$file") / 1048576))" "$status" "$mbpeak" "$secs" "$verdict"
    head -c 300 "$tmp/err.txt" | head -n 1 | sed 's/^/    /'
}

echo "kor-cli on oversized inputs (peak = maximum resident set size, limit ${limit} MB)"
run "config.cfg, blank lines after it" "$tmp/cfg-blank/config.cfg" "larger than 1 MiB" \
    --app-dir "$tmp/cfg-blank" --device-type "GP 300" read
run "config.cfg, one line" "$tmp/cfg-line/config.cfg" "line 4: a line longer than 1024 characters" \
    --app-dir "$tmp/cfg-line" --device-type "GP 300" read
run "read list, blank lines after its records" "$tmp/list-blank/gp300.lst" "larger than 1 MiB" \
    --app-dir "$tmp/list-blank" --device-type "GP 300" read
run "read list, records" "$tmp/list-records/gp300.lst" "larger than 1 MiB" \
    --app-dir "$tmp/list-records" --device-type "GP 300" read
run "calibration backup, blank lines after it" "$tmp/backup/blank.txt" "larger than 1 MiB" \
    --app-dir "$tmp/backup" program --eeprom "$tmp/backup/par.txt" --calibration-from "$tmp/backup/blank.txt"
run "calibration backup, one line" "$tmp/backup/line.txt" "line 7: a line longer than 1024 characters" \
    --app-dir "$tmp/backup" program --eeprom "$tmp/backup/par.txt" --calibration-from "$tmp/backup/line.txt"
exit $failed
