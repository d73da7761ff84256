#!/usr/bin/env bash
# Time and peak memory of kor-cli report (and history) on a share of run logs: RECORDS records spread over
# four stations (three with the current header, one begun by the oldest version), every result, a gang
# slot now and then, first failures of several kinds, two recipes and a listing pair, a serial number per
# pump (some pumps tried twice, some units without one), a few torn lines. Prints the figures; the goal is
# under 5 s and 200 MB for 1,000,000 records. A benchmark, not a test: it fails only when kor-cli does.
#
#   scripts/bench_report.sh [BUILD_DIR] [RECORDS]          (defaults: build, 1000000)
#
# The logs are written to a temporary folder and removed afterwards. Installs the Debian package "time"
# when /usr/bin/time is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
records=${2:-1000000}
cli=$build/bin/kor-cli
[ -x "$cli" ] || { echo "$cli is missing: cmake --build $build --target kor-cli" >&2; exit 1; }
. scripts/bench_common.sh
bench_need_time
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/share"

# logs DIR RECORDS: the four stations' logs, RECORDS records in all.
awk -v N="$records" -v DIR="$tmp/share" '
    function pad(n, w) { return sprintf("%0" w "d", n) }
    BEGIN {
        srand(7)
        cur = "started_at,duration_s,tool_version,station,com_port,device_path,customer,device_type," \
              "part_number,serial_number,bootloader,line_settings,program_listing,program_sha256," \
              "parameter_listing,parameter_sha256,hv_listing,hv_sha256,flash_erase,flash_program," \
              "eeprom_erase,eeprom_program,eeprom_verify,run,hv_flash_erase,hv_flash_program,hv_run," \
              "first_failure,result,line_s,adapter,slot"
        old = "started_at,duration_s,tool_version,station,com_port,device_path,customer,device_type," \
              "part_number,serial_number,bootloader,line_settings,program_listing,program_sha256," \
              "parameter_listing,parameter_sha256,hv_listing,hv_sha256,flash_erase,flash_program," \
              "eeprom_erase,eeprom_program,eeprom_verify,run,hv_flash_erase,hv_flash_program,hv_run," \
              "first_failure"
        sha1 = "3f5a0c2e9b8d7f6e5d4c3b2a19081726354453627180918a7b6c5d4e3f2a1b0c"
        sha2 = "9e8d7c6b5a4938271605f4e3d2c1b0a99887766554433221100ffeeddccbbaa9"
        for (s = 1; s <= 4; s++) {
            file[s] = DIR "/bench-" s ".csv"
            print (s == 4 ? old : cur) "\r" > file[s]
        }
        fails[0] = "flash_program: record %d (line %d) refused: the bootloader answered \"\"?\"\""
        fails[1] = "eeprom_verify: parameter %d mismatch: file=\"\"1.%d\"\" controller=\"\"2.0\"\""
        fails[2] = "check: no answer on COM%d"
        fails[3] = "flash_erase: the bootloader answered \"\"x\"\" after %d tries"
        pump = 0
        t = 1796112000 # 2026-12-01 in seconds, walked on per record
        for (i = 0; i < N; i++) {
            s = i % 4 + 1
            t += 3
            day = 1 + int((t - 1796112000) / 86400) % 28
            hh = int(t / 3600) % 24; mi = int(t / 60) % 60; ss = t % 60
            at = "2026-12-" pad(day, 2) "T" pad(hh, 2) ":" pad(mi, 2) ":" pad(ss, 2) "." pad(i % 1000, 3) "+01:00"
            r = rand()
            result = r < 0.86 ? "PASS" : r < 0.94 ? "FAIL" : r < 0.98 ? "ERROR" : "ABORTED"
            # A pump tried again after a failure keeps its serial number; one unit in fifty reads none.
            if (!(result != "PASS" && rand() < 0.5)) pump++
            serial = rand() < 0.02 ? "" : "SN" pad(pump, 8)
            ff = ""
            if (result == "FAIL" || result == "ERROR") {
                k = int(rand() * 4)
                ff = "\"" (k < 2 ? sprintf(fails[k], int(rand() * 900) + 1, int(rand() * 9) + 1) : sprintf(fails[k], int(rand() * 9) + 1)) "\""
            }
            o = result == "PASS" ? "PASS,PASS,PASS,PASS,,PASS,,," : "PASS,FAIL,SKIPPED,SKIPPED,,SKIPPED,,,"
            prog = "/srv/listings/" (i % 3 == 0 ? "gp300_v2.s19" : "gp300_v3.s19")
            par = "/srv/listings/" (i % 5 == 0 ? "par_7qrm.txt" : "par_gp300.txt")
            dur = sprintf("%.3f", 10 + rand() * 10)
            line = sprintf("%.3f", dur - 1.5 - rand())
            slot = (i % 40 < 4) ? (i % 40 + 1) : ""
            rec = at "," dur ",1.1.9,bench-" s "," (slot == "" ? 1 : slot) ",/dev/serial/by-path/pci-0000:00:14.0-usb-0:" s ".1:1.0-port0," \
                  "7477,GP 300,80012345," serial ",NEW Bootloader 1.4,\"38400,N,8,1\"," prog "," sha1 "," \
                  par "," sha2 ",,," o "," ff
            if (s == 4) print rec "\r" > file[s]
            else print rec "," result "," line ",0403:6001 A10K3XYZ," slot "\r" > file[s]
            # Now and then a line torn by a power cut, ended by the next append.
            if (i % 100000 == 99999) print substr(rec, 1, 90) "\r" > file[s]
        }
    }'
size=$(du -sm "$tmp/share" | cut -f1)
echo "logs: $records records in 4 files, $size MB"

# timed NAME ARGS...: wall time, CPU time (user + system) and peak resident memory of one kor-cli run (the
# wall time counts whatever else this machine runs; the CPU time does not).
timed() {
    local name=$1
    shift
    /usr/bin/time -f '%e %U %S %M' -o "$tmp/time.txt" "$cli" --settings "$tmp/s.ini" "$@" >"$tmp/out.txt" 2>"$tmp/err.txt" || {
        echo "$name: kor-cli failed:" >&2
        cat "$tmp/err.txt" >&2
        exit 1
    }
    read -r secs user sys kb <"$tmp/time.txt"
    printf '%-14s %6.2f s wall  %6.2f s CPU  %6.1f MB peak\n' "$name:" "$secs" \
        "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')"
}
timed report report "$tmp/share"
grep -E '^(total|first-pass|no serial read):' "$tmp/out.txt"
timed "report --json" --json report "$tmp/share"
timed history history SN00004711 "$tmp/share"
