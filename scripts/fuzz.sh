#!/usr/bin/env bash
# The fuzz targets of fuzz/ built with clang's libFuzzer (with AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/, each run for a while from its seed corpus. New inputs go
# to build-fuzz/corpus/NAME (the seed corpus in fuzz/corpus is not changed); crashes to build-fuzz/crashes.
# ./test only replays the seed corpora once, built with the normal compiler.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]        (default: 60 s, every target that fuzz/
#                                                            builds, as its configure step lists them)
#
# Installs clang (and libFuzzer with it) through apt-get when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
kor_install_missing
seconds=${1:-60}
shift || true
targets=("$@")
if ! command -v clang++ >/dev/null; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq clang
fi
# Every library the targets link is instrumented for coverage (fuzzer-no-link); the targets link libFuzzer.
san="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_FLAGS="$san" -DKOR_BUILD_TESTS=OFF -DKOR_FUZZ_LIBFUZZER=ON >/dev/null
# Every target fuzz/CMakeLists.txt defines, as the configure step listed them.
if [ ${#targets[@]} -eq 0 ]; then
    mapfile -t targets < <(grep -v '^$' build-fuzz/fuzz-targets.txt)
fi
echo "fuzz targets (${#targets[@]}): ${targets[*]}"
cmake --build build-fuzz -j "${KOR_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"
mkdir -p build-fuzz/crashes
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
status=0
for t in "${targets[@]}"; do
    mkdir -p "build-fuzz/corpus/$t"
    echo "== fuzz_$t: $seconds s"
    if ! build-fuzz/bin/fuzz_$t -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="build-fuzz/crashes/${t}-" "build-fuzz/corpus/$t" "fuzz/corpus/$t" \
        >"build-fuzz/$t.log" 2>&1; then
        status=1
        echo "fuzz_$t FAILED: see build-fuzz/$t.log and build-fuzz/crashes"
    fi
    grep -E '^(Done|==[0-9]+==ERROR|SUMMARY)' "build-fuzz/$t.log" | tail -3 || true
done
exit $status
