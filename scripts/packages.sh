# SPDX-License-Identifier: GPL-3.0-or-later
# Debian packages the project needs, and a helper that installs the missing ones.
# Sourced by the other scripts.

# Building and running the programs, the library and its Python module (for Debian's python3).
build_packages=(cmake make g++ qt6-base-dev libspng-dev libdeflate-dev libcli11-dev libimagequant-dev zlib1g-dev pkg-config
                pybind11-dev python3-dev)
# The test suite: GoogleTest, the independent bitmap reader, the sanitizer and fuzzer runtime;
# the manual pages; the desktop entry's validator; building the Debian package (dpkg-shlibdeps)
# and checking it (its copyright file with python3-debian), also installed on a clean root that
# debootstrap makes; the Python module's tests (pytest, NumPy, Dask's distributed, fsspec).
test_packages=(googletest libgtest-dev python3 python3-pil python3-debian clang libclang-rt-dev man-db
               desktop-file-utils dpkg-dev lintian file debootstrap python3-pytest python3-numpy
               python3-distributed python3-fsspec)

# The web page (scripts/build-web): the WebAssembly compiler, node for its
# tools and for npm (the ZIP library and the browser test driver; npm itself
# only where no npm is on PATH), dpkg-source for the libraries' source
# packages, patch for the project's own patches to them; and the browser its
# tests run in.
web_packages=(emscripten binaryen nodejs dpkg-dev patch)
browser_test_packages=(chromium)

# The benchmark: whole-process timing, the reference reducers (libvips-tools:
# vips resize and pngsave --palette), peak memory,
# the measuring (numpy); the corpus of screen shots: the browser, the virtual
# X screen, the terminal and the Qt program it shows, the documentation and
# wallpapers on screen, and their fonts.
bench_packages=(python3 python3-pil python3-numpy hyperfine imagemagick time pngquant optipng pkg-config
                chromium xvfb xterm x11-utils designer-qt6 python3-doc cmake-doc debian-reference-en
                desktop-base gnome-backgrounds mate-backgrounds fonts-dejavu-core fonts-dejavu-extra
                fonts-noto-color-emoji man-db butteraugli libvips-tools)

# install_missing PACKAGE...: installs what dpkg does not list as installed.
# Not root: prints what it would install and fails.
install_missing() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "These Debian packages are missing; as root this script would install them:" >&2
        echo "  apt-get install ${missing[*]}" >&2
        return 1
    fi
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
