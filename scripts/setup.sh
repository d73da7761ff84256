# Sourced by ./run and ./test: installs the Debian packages that are missing, then configures and builds.
# Safe to run any number of times.

KOR_PACKAGES=(build-essential cmake ninja-build pkg-config
              qt6-base-dev qt6-serialport-dev libgl-dev zlib1g-dev
              libgtest-dev libgmock-dev
              xvfb xauth fonts-dejavu-core clang-format
              dpkg-dev
              xdotool scrot ccache time
              chromium)

kor_install_missing() {
    local missing=()
    for p in "${KOR_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -ne 0 ] && sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
    fi
}

# kor_build DIR [cmake options...]
kor_build() {
    local build_dir="$1"
    shift
    # ccache keeps compiled objects across clones of the tree (paths taken relative to the tree), so a
    # fresh clone on a machine that built before compiles only what changed.
    local launcher=()
    if command -v ccache >/dev/null; then
        export CCACHE_BASEDIR="$(pwd)" CCACHE_NOHASHDIR=1
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
    cmake --build "$build_dir" -j "$(nproc)"
}

# kor_demo_settings KOR_CLI DEMO_DIR
# Fills the demo's settings store (KOR_SETTINGS) with what the walkthrough of README needs: the listings
# of examples/, the ticked operations (FLASH, EEPROM, RUN), the standard customer profile (the Customers
# dialog offers all three customers and asks before reading) and a backup folder inside the demo folder.
# What is stored already is kept (the operator's own choices in the windows), except a listing path that
# names no file any more (a moved checkout).
kor_demo_settings() {
    local cli="$1" demo="$2" examples
    examples="$(pwd)/examples"
    _kor_fill() { # KEY VALUE [listing]
        local stored
        if stored="$("$cli" setting "$1" 2>/dev/null)"; then
            if [ "${3:-}" != listing ] || [ -f "$stored" ]; then return 0; fi
        fi
        "$cli" setting "$1" "$2"
    }
    _kor_fill Program "$examples/gp300-application.s19" listing
    _kor_fill Parameter "$examples/gp300-parameters.txt" listing
    _kor_fill CFEP 1
    _kor_fill CEEP 1
    _kor_fill CRAppl 1
    _kor_fill Customer 3030
    _kor_fill BackupFolder "$demo/calibration-backups"
}

# kor_demo_recipe KOR_CLI DEMO_DIR
# Operator mode for the demo: the demo recipe (the listings of examples/, the calibration kept, flash, EEPROM
# and the application start on the GP 300 of the demo scenario) made anew in DEMO_DIR/demo.recipe and pinned
# as the station's, and the demo engineer password "demo-engineer" when the store has none yet (README:
# change it).
kor_demo_recipe() {
    local cli="$1" demo="$2" examples recipe="$2/demo.recipe"
    examples="$(pwd)/examples"
    if ! grep -q '^EngineerPassword=' "$KOR_SETTINGS" 2>/dev/null; then
        printf 'demo-engineer\n' | "$cli" engineer-password >/dev/null
    fi
    rm -f "$recipe"
    "$cli" --device-type "GP 300" --keep-calibration recipe create --name "Demo GP 300 update" --revision 1 \
        --approved-by demo --out "$recipe" --flash "$examples/gp300-application.s19" \
        --eeprom "$examples/gp300-parameters.txt" --run >/dev/null
    printf 'demo-engineer\n' | "$cli" recipe pin "$recipe" >/dev/null
}
