#!/usr/bin/env bash
# package_test.sh BUILD_DIR VERSION
# Builds the Debian package of BUILD_DIR with cpack, checks what it holds and depends on, unpacks it with
# dpkg -x into a temporary root and starts kor-cli, kor-sim and kor-upgrader from there (the Qt libraries
# of the system, no path into the build tree).
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package_test: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/out/*.deb)
[ "$(dpkg-deb -f "$deb" Package)" = kor-upgrader ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
for p in libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 qt6-qpa-plugins; do
    grep -q "\b$p\b" <<<"$depends" || fail "Depends lacks $p: $depends"
done
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/kor-upgrader ./usr/bin/kor-cli ./usr/bin/kor-sim ./usr/share/kor-upgrader/ \
         ./usr/share/applications/kor-upgrader.desktop ./usr/share/icons/hicolor/64x64/apps/kor-upgrader.png \
         ./usr/share/doc/kor-upgrader/README.md ./usr/share/doc/kor-upgrader/99-kor-serial-adapters.rules \
         ./usr/share/kor-upgrader/examples/gp300-application.s19 ./usr/share/kor-upgrader/examples/gp300-parameters.txt \
         ./usr/share/kor-upgrader/scenarios/reading.ini ./usr/share/kor-upgrader/scenarios/new-bootloader.ini; do
    grep -q " $f\$" <<<"$contents" || fail "$f is not in the package"
done
! grep -q "CMakeLists.txt" <<<"$contents" || fail "a build file is in the package: $(grep CMakeLists.txt <<<"$contents")"

root="$work/root"
dpkg -x "$deb" "$root"
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
unset KOR_APP_DIR KOR_SETTINGS KOR_TRACE
"$root/usr/bin/kor-cli" --help >"$work/help.txt" || fail "kor-cli --help failed"
grep -q "^Usage: kor-cli" "$work/help.txt" || fail "kor-cli --help: no usage line"
[ "$("$root/usr/bin/kor-cli" --version)" = "kor-cli $version" ] || fail "kor-cli --version"
"$root/usr/bin/kor-sim" --help | grep -q "^Usage: kor-sim" || fail "kor-sim --help"
[ "$("$root/usr/bin/kor-upgrader" --version)" = "kor-upgrader $version" ] || fail "kor-upgrader --version"
# Installed, the tool writes in the user's data folder, not beside the program.
"$root/usr/bin/kor-cli" bind 1 /dev/null >/dev/null || fail "kor-cli bind failed"
[ -d "$XDG_DATA_HOME/kor-upgrader" ] || fail "no application folder in the user's data folder"

# Installed, with a fresh home and nothing but the device on the command line: the packaged kor-cli reads
# a pump from the packaged simulator's default controller, with config.cfg and the read list of
# share/kor-upgrader (the NORDAX profile, as a first start of the windows stores it).
"$root/usr/bin/kor-sim" --exit-with-parent >"$work/sim.out" 2>"$work/sim.err" &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.05; done
pty=$(head -n 1 "$work/sim.out")
[ -n "$pty" ] || { cat "$work/sim.err" >&2; fail "the packaged kor-sim gave no device"; }
status=0
"$root/usr/bin/kor-cli" --device "$pty" --customer 7477 --device-type "GP 300" read >"$work/read.out" 2>"$work/read.err" ||
    status=$?
if [ "$status" -ne 0 ] || ! grep -qx "read: PASS" "$work/read.out"; then
    cat "$work/read.out" "$work/read.err" >&2
    fail "the packaged kor-cli did not read the pump (exit $status)"
fi
grep -q "^param " "$work/read.out" || fail "kor-cli read printed no calibration value"
grep -q "not found" "$work/read.err" && fail "kor-cli read: a file was not found: $(cat "$work/read.err")"
[ -z "$(ls -A "$XDG_DATA_HOME/kor-upgrader" | grep -E '\.(cfg|lst)$' || true)" ] ||
    fail "config.cfg or a read list was copied into the user's data folder"

echo "package_test: $(basename "$deb") ($(du -k "$deb" | cut -f1) kB) unpacked and started"
