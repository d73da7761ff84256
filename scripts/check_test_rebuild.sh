#!/usr/bin/env bash
# check_test_rebuild.sh: ./test tests what it built, whatever an earlier configure of build/ left.
# Configures build/ with the tests off (as an install build would), touches a source of the core library,
# runs ./test on the key tests only, and checks that their binary was rebuilt after the touch: a test
# binary older than the code it tests must never be run. Leaves build/ configured with the tests on.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
fail() { echo "check_test_rebuild: $*" >&2; exit 1; }

kor_build build -DKOR_WERROR=ON -DKOR_BUILD_TESTS=OFF
source_file=core/keys.cpp
sleep 1.1 # a whole second between the last build and the touch, for file systems with coarse times
touch "$source_file"
./test -R '^Keys\.' >/tmp/check_test_rebuild.$$.log 2>&1 ||
    { cat /tmp/check_test_rebuild.$$.log >&2; rm -f /tmp/check_test_rebuild.$$.log; fail "./test failed"; }
grep -q "100% tests passed" /tmp/check_test_rebuild.$$.log || fail "./test ran no test"
rm -f /tmp/check_test_rebuild.$$.log
[ build/bin/core_tests -nt "$source_file" ] || fail "build/bin/core_tests is older than $source_file: not rebuilt"
echo "check_test_rebuild: PASS (build/bin/core_tests rebuilt after $source_file was touched)"
