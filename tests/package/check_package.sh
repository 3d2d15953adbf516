#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages from a build directory, as `cpack -G DEB` does,
# in a scratch directory of its own, and checks them: lintian finds no error
# in any; the control fields; unpacked into a scratch root, the programs'
# package holds what an installation holds, stripped, with a copyright file
# that Debian's parser of machine-readable copyright files reads
# (python3-debian), and each library package its own files; the console
# programs from it write the same bytes as the build tree's; the Python
# module's tests pass against the unpacked packages; and WGLOMPH
# from it answers --version without a display and, on Qt's offscreen
# platform, shows the picture it is started with (seen through
# window_observer, a library preloaded into the unchanged binary) or the
# loader's box for a file that is not a picture. The pictures are compared
# by Debian's Python with Pillow (python3-pil).
#
#   check_package.sh BUILD_DIR SAMPLE_BMP OBSERVER_LIBRARY VERSION
set -euo pipefail
build=$1
sample=$2
observer=$3
version=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_package: $*" >&2; exit 1; }
source "$here/../install/installed_files.sh"
source "$here/build_package.sh"

# ---- Building and lintian ----
build_package "$build" "$work/out" "$version"

set +e
lintian --tag-display-limit 0 "${debs[@]}" >"$work/lintian.txt" 2>"$work/lintian.err"
lintian_status=$?
set -e
if grep -q '^E:' "$work/lintian.txt"; then
    cat "$work/lintian.txt" >&2
    fail "lintian finds errors"
fi
[ "$lintian_status" -eq 0 ] || { cat "$work/lintian.txt" "$work/lintian.err" >&2; fail "lintian ended with $lintian_status"; }
if [ -s "$work/lintian.txt" ]; then
    echo "lintian:"
    cat "$work/lintian.txt"
fi

# ---- Control fields ----
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = glomph ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version $(field Version)"
[ "$(field Section)" = graphics ] || fail "section $(field Section)"
# What dpkg-shlibdeps finds, and the platform plugins libqt6gui6 only
# recommends: one package name per item of the list. glomph reaches the
# engine through libglomph.so.1, which dpkg-shlibdeps finds too, and the
# engine's libraries through libglomph1.
depends=$(field Depends | sed 's/ *([^)]*)//g; s/, */\n/g')
for package in libc6 libqt6widgets6 libspng0 qt6-qpa-plugins libglomph1; do
    grep -qx "$package" <<<"$depends" || fail "Depends lacks $package: $(field Depends)"
done
grep -qF "libglomph1 (>= $version)" <<<"$(field Depends)" ||
    fail "dpkg-shlibdeps gave no libglomph1 (>= $version): $(field Depends)"
library_depends=$(dpkg-deb -f "${debs[1]}" Depends | sed 's/ *([^)]*)//g; s/, */\n/g')
for package in libc6 libspng0 libdeflate0 libimagequant0; do
    grep -qx "$package" <<<"$library_depends" || fail "libglomph1's Depends lacks $package: $(dpkg-deb -f "${debs[1]}" Depends)"
done
# A user searching for a PNG or true-colour tool finds it.
description=$(field Description)
[ "$(wc -l <<<"$description")" -gt 5 ] || fail "the description has no long text: $description"
for words in glomph PNG "true colour"; do
    grep -q "\b$words\b" <<<"$description" || fail "the description never says $words"
done

# The library's packages: each depends on libglomph1 of this version, which
# gives the shared library its shlibs.
for package in "${debs[@]:1}"; do
    name=$(dpkg-deb -f "$package" Package)
    [ "$(dpkg-deb -f "$package" Version)" = "$version" ] || fail "$name has version $(dpkg-deb -f "$package" Version)"
    [ "$name" = libglomph1 ] || grep -q "libglomph1 (= $version)" <<<"$(dpkg-deb -f "$package" Depends)" ||
        fail "$name does not depend on libglomph1 (= $version): $(dpkg-deb -f "$package" Depends)"
done
shlibs=$(dpkg-deb --ctrl-tarfile "${debs[1]}" | tar -xO ./shlibs)
[ "$shlibs" = "libglomph 1 libglomph1 (>= $version)" ] || fail "libglomph1's shlibs: $shlibs"

# ---- What they hold ----
root=$work/root
for package in "${debs[@]}"; do dpkg -x "$package" "$root"; done
holds() {
    local package=$1 path
    shift
    for path in "$@"; do
        dpkg-deb -c "$package" | awk '{print $6}' | grep -qx "./$path" || fail "$(basename "$package") lacks $path"
    done
}
# The libraries in Debian's multiarch directory, usr/lib/<triplet>.
lib=usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
holds "${debs[1]}" "$lib/libglomph.so.1" usr/share/doc/libglomph1/copyright
holds "${debs[2]}" usr/include/glomph/glomph.h usr/include/glomph/glomph.hpp "$lib/libglomph.so" "$lib/libglomph.a" \
    "$lib/pkgconfig/glomph.pc" "$lib/cmake/glomph/glomphConfig.cmake" usr/share/doc/libglomph-dev/copyright
! dpkg-deb -c "$deb" | grep -q 'libglomph' || fail "the programs' package holds the library"
grep -q ', stripped' <<<"$(file -bL "$root/$lib/libglomph.so.1")" || fail "libglomph.so.1 is not stripped"
check_programs_and_pages "$root/usr"
check_desktop_entry_and_icon "$root/usr"
desktop-file-validate "$root/usr/share/applications/wglomph.desktop" || fail "the desktop entry is not valid"
/usr/bin/python3 "$here/check_copyright.py" "$root" || fail "the copyright file does not give GPL-3.0-or-later"
gzip -t "$root/usr/share/doc/glomph/changelog.gz" || fail "no gzipped changelog"
for program in GLOMPH32 GLOMPH25 WGLOMPH; do
    description=$(file -b "$root/usr/bin/$program")
    grep -q ', stripped' <<<"$description" || fail "$program is not stripped: $description"
done

# The web page, where the build made it, whole and with its server.
if [ -f "$build/web/page/glomph.wasm" ]; then
    for file in index.html app.js engine.js worker.js glomph.js glomph.wasm fflate.js style.css serve.py; do
        cmp -s "$build/web/page/$file" "$root/usr/share/glomph/web/$file" ||
            fail "usr/share/glomph/web/$file is missing or not the built one"
    done
fi

# ---- The console programs from the package ----
mkdir "$work/packaged" "$work/built"
for dir in packaged built; do cp "$sample" "$work/$dir/PIC.BMP"; done
(cd "$work/packaged" && "$root/usr/bin/GLOMPH32" PIC.BMP && "$root/usr/bin/GLOMPH25" PIC.BMP HALF.BMP 4) \
    >"$work/packaged.log" || { cat "$work/packaged.log" >&2; fail "the packaged console programs failed"; }
(cd "$work/built" && "$build/cli/GLOMPH32" PIC.BMP && "$build/cli/GLOMPH25" PIC.BMP HALF.BMP 4) >/dev/null
for output in PIC.bmw HALF.BMP; do
    [ -s "$work/built/$output" ] || fail "the build tree's programs wrote no $output"
    cmp "$work/packaged/$output" "$work/built/$output" || fail "the packaged programs' $output differs"
done

# ---- The Python module from its package ----
if [ ${#debs[@]} -ge 4 ]; then
    holds "${debs[3]}" usr/lib/python3/dist-packages/glomph/__init__.py usr/lib/python3/dist-packages/glomph/distributed.py
    (cd "$work" && PYTHONPATH="$root/usr/lib/python3/dist-packages" LD_LIBRARY_PATH="$root/$lib" \
        GLOMPH_PROGRAM="$root/usr/bin/glomph" GLOMPH_SAMPLE="$sample" PYTHONDONTWRITEBYTECODE=1 \
        /usr/bin/python3 -m pytest -q -p no:cacheprovider "$here/../../python/tests") >"$work/pytest.log" 2>&1 ||
        { cat "$work/pytest.log" >&2; fail "the Python module's tests fail against its package"; }
fi

# ---- WGLOMPH from the package, offscreen ----
# run_wglomph NAME ARGUMENT...: WGLOMPH in $work/NAME, observed into it.
run_wglomph() {
    local dir=$work/$1
    shift
    mkdir -p "$dir/config" "$dir/runtime"
    chmod 700 "$dir/runtime"
    (cd "$dir" && GLOMPH_OBSERVE_DIR="$dir" LD_PRELOAD="$observer" QT_QPA_PLATFORM=offscreen \
        XDG_CONFIG_HOME="$dir/config" XDG_RUNTIME_DIR="$dir/runtime" \
        timeout 120 "$root/usr/bin/WGLOMPH" "$@") >"$dir/run.log" 2>&1 || {
        local status=$?
        cat "$dir/run.log" >&2
        fail "WGLOMPH $* ended with $status"
    }
    [ -f "$dir/client.png" ] || { cat "$dir/run.log" >&2; fail "WGLOMPH $* showed no window"; }
}

# --version needs no display and tells the package's version.
printed=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=no-such-platform "$root/usr/bin/WGLOMPH" --version) ||
    fail "WGLOMPH --version failed"
[ "$(head -n 1 <<<"$printed")" = "WGLOMPH (glomph) $version" ] || fail "WGLOMPH --version printed: $printed"

# The first argument is opened; the second, which names no file, is not.
mkdir "$work/picture"
cp "$sample" "$work/picture/Shot.bmp"
run_wglomph picture Shot.bmp no-such-file.bmp
[ ! -s "$work/picture/boxes.txt" ] || fail "WGLOMPH Shot.bmp showed boxes: $(cat "$work/picture/boxes.txt")"
/usr/bin/python3 "$here/compare_shown.py" "$work/picture/client.png" "$sample"

mkdir "$work/text"
echo "not a picture" >"$work/text/notes.txt"
run_wglomph text notes.txt
[ "$(cat "$work/text/boxes.txt")" = "notes.txt	Format is not supported..." ] ||
    fail "WGLOMPH notes.txt showed: $(cat "$work/text/boxes.txt" 2>/dev/null)"
/usr/bin/python3 "$here/compare_shown.py" "$work/text/client.png" --black

echo "$(basename -a "${debs[@]}" | tr '\n' ' '): lintian finds no error; the programs' package holds the programs," \
    "pages, desktop entry and icon, and its programs run; the library's hold theirs; the Python module's tests pass"
