#!/usr/bin/env bash
# Peak memory and time of kor-cli on listings of about 200 MB, each refused before the controller is
# touched (no simulator needed: the port is never opened). Figures only; nothing is asserted.
#  - program listing, 200 MB of short records, the last line no record (the whole file is checked);
#  - program listing, one line of 200 MB;
#  - parameter listing, a field of 200 MB;
#  - parameter listing, 200 MB of blank lines after the base address (the whole file is read).
#
#   scripts/bench_listings.sh [BUILD_DIR] [MB]            (defaults: build, 200)
#
# The files are written to a temporary folder and removed afterwards. Installs the Debian package "time"
# when /usr/bin/time is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
mb=${2:-200}
cli=$build/bin/kor-cli
[ -x "$cli" ] || { echo "$cli is missing: cmake --build $build --target kor-cli" >&2; exit 1; }
. scripts/bench_common.sh
bench_need_time
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
bytes=$((mb * 1024 * 1024))

# repeat LINE FILE: LINE over and over until FILE holds about $bytes bytes.
repeat() {
    local line=$1 file=$2 n
    n=$((bytes / (${#line} + 1)))
    # yes ends on SIGPIPE when head has enough.
    { yes "$line" || true; } | head -n "$n" >>"$file"
}

printf 'S00600004844521B\r\nS1040000AA51\r\n' >"$tmp/records.s19"
repeat $'S9030000FC\r' "$tmp/records.s19"
printf 'xyz\r\n' >>"$tmp/records.s19"
head -c "$bytes" /dev/zero | tr '\0' 'S' >"$tmp/oneline.s19"
printf '512\r\n2,VREF,4096\r\n2,VE,' >"$tmp/field.txt"
head -c "$bytes" /dev/zero | tr '\0' '7' >>"$tmp/field.txt"
printf '\r\n' >>"$tmp/field.txt"
printf '512\r\n' >"$tmp/blank.txt"
repeat $' \r' "$tmp/blank.txt"

run() {
    local what=$1
    shift
    local log=$tmp/time.log status=0
    /usr/bin/time -v -o "$log" "$cli" --settings "$tmp/s.ini" "$@" >/dev/null 2>"$tmp/err.txt" || status=$?
    local rss secs
    rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
    secs=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log")
    printf '%-52s %5d MB file  exit %-3s peak %6.1f MB  %s\n' "$what" \
        "$(($(stat -c %s "${@: -1}") / 1048576))" "$status" "$(awk -v k="$rss" 'BEGIN {print k / 1024}')" "$secs"
    head -c 300 "$tmp/err.txt" | head -n 1 | sed 's/^/    /'
}

echo "kor-cli on ${mb} MB listings (peak = maximum resident set size)"
run "program listing, short records, last line bad" program --flash "$tmp/records.s19"
run "program listing, one line" program --flash "$tmp/oneline.s19"
run "parameter listing, one field" program --eeprom "$tmp/field.txt"
run "parameter listing, blank lines" program --eeprom "$tmp/blank.txt"
