# SPDX-License-Identifier: GPL-3.0-or-later
# Building the Debian packages from a build directory, as `cpack -G DEB` does,
# into a directory of the calling test's own: sourced by the package tests.
# Ends the calling script through its `fail`.
source "$(dirname "${BASH_SOURCE[0]}")/../install/build_lock.sh"

# build_package BUILD_DIR OUT_DIR VERSION: sets deb to the programs'
# package and debs to every package the build makes (the library's, its
# development files', the Python module's when it is built).
build_package() {
    local build=$1 out=$2 version=$3 arch name
    holding_build_lock "$build" cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out.log" 2>&1 ||
        { cat "$out.log" >&2; fail "cpack failed"; }
    arch=$(dpkg --print-architecture)
    deb=$out/glomph_${version}_$arch.deb
    [ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$out")"
    debs=("$deb")
    for name in libglomph1 libglomph-dev python3-glomph; do
        [ -f "$out/${name}_${version}_$arch.deb" ] && debs+=("$out/${name}_${version}_$arch.deb")
    done
    [ ${#debs[@]} -ge 3 ] || fail "no library packages; cpack made: $(ls "$out")"
}
