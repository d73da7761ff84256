# Sourced by the benchmark scripts: the programs they time, a work folder of their own with a settings
# store in it (the operator's own store is not touched), the simulator they start stopped on every exit,
# the clock, and the program listings they send.

# bench_require BIN_DIR PROGRAM...: exits 1 naming the build target when a program is missing.
bench_require() {
    local bin="$1" p
    shift
    for p in "$@"; do
        if [ ! -x "$bin/$p" ]; then
            echo "$bin/$p is missing: cmake --build $(dirname "$bin") --target $*" >&2
            exit 1
        fi
    done
}

# Sets `work` (removed on exit) and `sim` (the simulator's pid, stopped on exit), and the settings store.
bench_workdir() {
    work=$(mktemp -d)
    sim=
    trap 'bench_cleanup' EXIT
    export KOR_SETTINGS=$work/KORupgrader.ini
    unset KOR_TRACE
}
bench_cleanup() {
    [ -n "$sim" ] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null || true
    rm -rf "$work"
}

# GNU time for the peak memory figures; installed (Debian package "time") when missing.
bench_need_time() {
    [ -x /usr/bin/time ] && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq time
}

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

# bench_listing FILE KIB: S0, KIB x 64 S3 records of 16 bytes from address 0, S7.
bench_listing() {
    awk -v BYTES=$(($2 * 1024)) '
        BEGIN {
            printf "S00600004844521B\r\n"
            n = int(BYTES / 16)
            for (i = 0; i < n; i++) {
                a = 16 * i
                sum = 21 + int(a / 16777216) % 256 + int(a / 65536) % 256 + int(a / 256) % 256 + a % 256
                line = sprintf("S315%08X", a)
                for (j = 0; j < 16; j++) {
                    b = (i * 7 + j * 13 + int(i / 256)) % 256
                    line = line sprintf("%02X", b)
                    sum += b
                }
                printf "%s%02X\r\n", line, 255 - (sum % 256)
            }
            printf "S70500000000FA\r\n"
        }' >"$1"
}
# Bytes on the wire for the program step: every record as sent (no terminator) and one "*" for each
# record but the header.
bench_wire_bytes() { awk '{ sub(/\r$/, ""); n += length($0); if ($0 !~ /^S0/) n++ } END { print n }' "$1"; }
bench_records() { awk 'END { print NR }' "$1"; }
