# Sourced by ./run and ./test: installs the Debian packages that are missing, then configures and builds.
# Safe to run any number of times.

KOR_PACKAGES=(build-essential cmake ninja-build pkg-config
              qt6-base-dev qt6-serialport-dev libgl-dev
              libgtest-dev libgmock-dev
              xvfb xauth fonts-dejavu-core clang-format
              dpkg-dev)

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
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$build_dir" -j "$(nproc)"
}
