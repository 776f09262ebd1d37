# Shared by scripts/play and the test scripts: install what is missing, then
# configure and build into a build folder of the caller's choosing.
# Sourced, not run; expects `set -euo pipefail` from the caller.

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The packages a player needs to build and run the game.
PLAY_PACKAGES=(g++ make cmake pkg-config liballegro5-dev)

# The web build and its local server (scripts/play-web): Debian's Emscripten
# (which brings its clang, binaryen and node), CMake with make, and Python for
# http.server.
WEB_PACKAGES=(emscripten cmake make python3)

# The arm64 cross build and its run under qemu-user (scripts/test-arm64):
# Debian's cross toolchain and the arm64 libraries, installed by multiarch
# beside the machine's own once dpkg knows the architecture.
ARM64_PACKAGES=(crossbuild-essential-arm64 qemu-user liballegro5-dev:arm64 libgtest-dev:arm64)
# build-arm64's configuration, the same wherever that tree is brought up to
# date (scripts/test-arm64, scripts/test-debian13), so that neither changes
# the other's cache: the shipped parts and the unit tests only, no benchmarks,
# and no window or native package tests, which need the build machine's
# libraries; the build machine's package and window test come from build-tests.
ARM64_CMAKE_OPTIONS=(
    -DCMAKE_TOOLCHAIN_FILE="$repo_root/cmake/aarch64-linux-gnu.cmake" -DPWR_WERROR=ON
    -DPWR_BUILD_BENCHMARKS=OFF -DPWR_BUILD_WINDOW_TESTS=OFF
    -DPWR_NATIVE_PACKAGE_DIR="$repo_root/build-tests/tests/install/package"
    -DPWR_ARM64_WINDOW_TEST="$repo_root/build-tests/tests/arm64/arm64_window_test"
)

# What differs between the Debian releases the tests run on, chosen here and
# nowhere else, by the release at hand:
# - LLVM_VERSION: the second compiler, clang-tidy and clang-format, the newest
#   the release ships (Debian 12 has 13 to 16, Debian 13 has 17 to 19; none is
#   on both). Each version formats and tidies a little differently, so every
#   script takes its tools from here.
# - LOGIN_DEFS_PACKAGE: the package of /etc/login.defs, where the installed
#   game's test reads the PATH a desktop session gets: part of the essential
#   login on Debian 12, a package of its own on 13, which a bare root lacks.
# - WEBKIT_DRIVER_PACKAGE: WebKitGTK's WebDriver, for the browser tests:
#   webkit2gtk-driver on Debian 12; renamed webkitgtk-webdriver on 13, where
#   the old name is a transitional package. Both bring MiniBrowser with the
#   webkit2gtk-4.1 library.
# Playing needs neither, so an unknown release stops only the test scripts
# (require_release_tools).
DEBIAN_RELEASE=$(. /etc/os-release && echo "${VERSION_ID:-}")
case "$DEBIAN_RELEASE" in
    12) LLVM_VERSION=16 LOGIN_DEFS_PACKAGE=login WEBKIT_DRIVER_PACKAGE=webkit2gtk-driver ;;
    13) LLVM_VERSION=19 LOGIN_DEFS_PACKAGE=login.defs WEBKIT_DRIVER_PACKAGE=webkitgtk-webdriver ;;
    *) LLVM_VERSION='' LOGIN_DEFS_PACKAGE='' WEBKIT_DRIVER_PACKAGE='' ;;
esac
CLANG_CXX=clang++-$LLVM_VERSION
CLANG_TIDY=clang-tidy-$LLVM_VERSION
CLANG_FORMAT=clang-format-$LLVM_VERSION
LLVM_PACKAGES=(clang-$LLVM_VERSION clang-tidy-$LLVM_VERSION clang-format-$LLVM_VERSION)

# Everything the tests need beyond the play packages, for scripts/test and
# scripts/test-debian13 alike (install_test_packages). It names the release's
# tools: meaningful only once require_release_tools has passed.
TEST_PACKAGES=(
    googletest libgtest-dev libbenchmark-dev   # unit tests and benchmarks
    "${LLVM_PACKAGES[@]}"                      # second compiler, clang-tidy, format
    xvfb libgl1-mesa-dri libx11-dev libxtst-dev  # the real window, off screen
    libxdamage-dev                             # counts the window's frames
    valgrind                                   # the whole run under memcheck
    liballegro-image5-dev                      # reads the desktop icon back
    desktop-file-utils appstream               # the desktop entry, the metainfo
    dpkg-dev devscripts                        # the .deb, its hardening-check
    lintian diffoscope-minimal git             # Debian's policy, reproducibility
    "$LOGIN_DEFS_PACKAGE"                      # a session's PATH, for the launcher test
    groff-base man-db                          # renders the manual page
    weston xwayland                            # a Wayland desktop, headless
    openbox                                    # a window manager on Xvfb
    stress-ng                                  # a busy machine, for the load run
    "${ARM64_PACKAGES[@]}"                     # the arm64 build, under qemu
)

require_release_tools() {
    [ -n "$LLVM_VERSION" ] && return 0
    echo "The tests know Debian 12 and 13; this is release '${DEBIAN_RELEASE:-unknown}'." \
        "Choose its tools in scripts/common.sh." >&2
    exit 1
}

# Runs a command as root: as it is when we are root, else through sudo. With
# neither, prints the message given first (what to do as root) and exits.
as_root() {
    local message=$1
    shift
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        echo "$message" >&2
        exit 1
    fi
}

# Adds a foreign architecture to dpkg (`dpkg --add-architecture`) unless it is
# there already, so that apt installs that architecture's packages. apt lists
# them after its next update, which install_missing runs whenever it installs.
add_foreign_architecture() {
    local arch=$1
    dpkg --print-foreign-architectures | grep -qx "$arch" && return 0
    echo "Adding the $arch architecture to dpkg"
    as_root "dpkg lacks the $arch architecture; add it as root: dpkg --add-architecture $arch" \
        dpkg --add-architecture "$arch"
}

# Installs those of the given Debian packages that are not installed yet;
# does nothing, and asks for nothing, when all are present.
install_missing() {
    local missing=() package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local no_sudo="Missing packages: ${missing[*]}; install them as root (sudo is not available)."
    echo "Installing missing packages: ${missing[*]}"
    as_root "$no_sudo" apt-get update -q
    as_root "$no_sudo" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Installs the play and test packages that are missing, and any others
# given, with the arm64 architecture added first: the arm64 ones come through
# Debian's multiarch, once dpkg knows it.
install_test_packages() {
    require_release_tools
    add_foreign_architecture arm64
    install_missing "${PLAY_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "$@"
}

# configure_and_build BUILD_DIR [CMAKE_OPTION...]
configure_and_build() {
    local build_dir=$1
    shift
    local jobs
    jobs=$(nproc 2>/dev/null || echo 2)
    cmake -S "$repo_root" -B "$build_dir" "$@"
    cmake --build "$build_dir" --parallel "$jobs"
}

# build_site BUILD_DIR: configures BUILD_DIR for the web with emcmake and
# builds the site into BUILD_DIR/site; installs nothing.
# Debian's Emscripten keeps its prebuilt system libraries in a cache folder of
# root's, which it never changes (a frozen cache) but still locks while it
# works. Anyone else gets a cache folder of their own inside the build folder:
# links to the system's entries, and lock files of their own. Emscripten's JS
# optimiser loads Debian's acorn from /usr/share/nodejs, where only Debian's
# nodejs looks by itself.
build_site() {
    local build_dir=$1
    local jobs
    jobs=$(nproc 2>/dev/null || echo 2)
    local environment=(NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}")
    if [ "$(id -u)" -ne 0 ]; then
        local system_cache cache entry
        system_cache=$(env -u EM_CACHE em-config CACHE)
        cache=$build_dir/emscripten-cache
        mkdir -p "$cache"
        for entry in "$system_cache"/*; do
            case "$entry" in
                *.lock) : >"$cache/$(basename "$entry")" ;;
                *) ln -sfn "$entry" "$cache/$(basename "$entry")" ;;
            esac
        done
        environment+=(EM_CACHE="$cache")
    fi
    env "${environment[@]}" emcmake cmake -S "$repo_root" -B "$build_dir"
    env "${environment[@]}" cmake --build "$build_dir" --parallel "$jobs"
}

# The C++ sources that the format check and clang-tidy cover, one per line,
# in a fixed order.
cxx_sources() {
    (cd "$repo_root" && find src tests bench tools -type f \( -name '*.cpp' -o -name '*.hpp' \) |
        LC_ALL=C sort)
}
