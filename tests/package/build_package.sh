# SPDX-License-Identifier: GPL-3.0-or-later
# Building the Debian package from a build directory, as `cpack -G DEB` does,
# into a directory of the calling test's own: sourced by the package tests.
# Ends the calling script through its `fail`.
source "$(dirname "${BASH_SOURCE[0]}")/../install/build_lock.sh"

# build_package BUILD_DIR OUT_DIR VERSION: sets deb to the package's path.
build_package() {
    local build=$1 out=$2 version=$3
    holding_build_lock "$build" cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out.log" 2>&1 ||
        { cat "$out.log" >&2; fail "cpack failed"; }
    deb=$out/glomph_${version}_$(dpkg --print-architecture).deb
    [ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$out")"
}
