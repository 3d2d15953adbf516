#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages as a user without recommends would: a clean
# root of this machine's Debian release is made with debootstrap (minbase)
# from the mirror this machine's apt uses, and the packages (the programs,
# libglomph1, libglomph-dev, python3-glomph) go into it with
# `apt-get install --no-install-recommends`, which fetches what their
# Depends name. Then, inside that root: the Python module imports and
# reduces the sample to glomph's bytes, the library's files are in place; nothing libqt6gui6 only recommends came along
# except what Depends names (qt6-qpa-plugins); Qt's platform plugins find
# all their libraries, and Qt offers WGLOMPH the X11 one (xcb); WGLOMPH
# --version answers; WGLOMPH on Qt's offscreen platform shows the picture it
# is started with (seen through window_observer); the console programs write
# the same bytes as the build tree's; glomph reduces a PNG.
#
# Needs root (debootstrap, chroot) and the network to the mirror: without
# them the test is skipped (status 77), saying why. It mounts nothing in the
# root, and the scratch directory goes when it ends.
#
#   check_clean_root.sh BUILD_DIR SAMPLE_BMP OBSERVER_LIBRARY VERSION
set -euo pipefail
build=$1
sample=$2
observer=$3
version=$4
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "check_clean_root: $*" >&2; exit 1; }
skip() { echo "check_clean_root: skipped: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "making a root with debootstrap and entering it with chroot needs root"
command -v debootstrap >/dev/null || skip "no debootstrap (Debian package debootstrap)"
source /etc/os-release
release=${VERSION_CODENAME:-}
[ -n "$release" ] || fail "/etc/os-release names no release"
mirror=$(apt-get indextargets --format '$(SITE)' "Codename: $release" "Component: main" | head -n 1)
[ -n "$mirror" ] || skip "this machine's apt lists no mirror for $release main"
wget -q --spider --timeout=30 --tries=3 "$mirror/dists/$release/Release" ||
    skip "the mirror this machine's apt uses, $mirror, cannot be reached"

work=$(mktemp -d)
root=$work/root
# let_go_of_root: removes the root. Should a killed debootstrap have left
# its /proc or /sys mounted there, they are let go first, and the removal
# never leaves the scratch directory's file system.
let_go_of_root() {
    local mounted point
    mounted=$(awk -v root="$root/" 'index($2, root) == 1 { print $2 }' /proc/mounts | sort -r)
    for point in $mounted; do umount -l "$point" || true; done
    rm -rf --one-file-system "$root"
}
trap 'let_go_of_root; rm -rf --one-file-system "$work"' EXIT
source "$here/build_package.sh"

# attempt LOG SECONDS PREPARE COMMAND...: runs PREPARE, then COMMAND within
# SECONDS, its output in LOG; a second time when that fails (a mirror can
# hiccup); fails with LOG's end when both did.
attempt() {
    local log=$1 seconds=$2 prepare=$3 try
    shift 3
    for try in 1 2; do
        "$prepare"
        if timeout "$seconds" "$@" >"$log" 2>&1; then return 0; fi
        echo "check_clean_root: try $try of $* failed" >&2
    done
    tail -n 30 "$log" >&2
    fail "$* failed twice"
}
# inside COMMAND: COMMAND as a shell line in the root, with a clean
# environment, no core files and no display.
inside() {
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        /bin/sh -c "ulimit -c 0; $1"
}

build_package "$build" "$work/out" "$version"

# ---- The clean root and the package in it ----
attempt "$work/debootstrap.log" 300 let_go_of_root debootstrap --variant=minbase "$release" "$root" "$mirror"
mkdir "$root/tmp/debs"
cp "${debs[@]}" "$root/tmp/debs/"
attempt "$work/apt.log" 300 true chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    DEBIAN_FRONTEND=noninteractive sh -c \
    'apt-get update -q && apt-get install -y -q --no-install-recommends /tmp/debs/*.deb'

installed() { inside "dpkg-query -W -f='\${Status}' $1 2>/dev/null" | grep -q 'install ok installed'; }
for package in "${debs[@]}"; do
    name=$(dpkg-deb -f "$package" Package)
    installed "$name" || fail "$name is not installed in the clean root"
done
installed qt6-qpa-plugins || fail "qt6-qpa-plugins did not come with the package"
# The install really was one without recommends, or the above shows nothing.
! installed qt6-gtk-platformtheme || fail "a package libqt6gui6 only recommends was installed"

# ---- Qt's platform plugins in the root ----
plugins=$(cd "$root" && find usr/lib -path '*/qt6/plugins/platforms/*.so' | sort)
[ -n "$plugins" ] || fail "the clean root holds no Qt platform plugin"
for plugin in $plugins; do
    missing=$(inside "ldd /$plugin" | grep 'not found' || true)
    [ -z "$missing" ] || fail "$plugin lacks libraries: $missing"
done
# Asked for a platform that does not exist, Qt aborts listing those it has.
offered=$(inside "cd /tmp && QT_QPA_PLATFORM=no-such-platform /usr/bin/WGLOMPH 2>&1" |
    sed -n 's/^Available platform plugins are: \(.*\)\.$/\1/p' || true)
for platform in xcb offscreen; do
    grep -qw "$platform" <<<"$offered" || fail "Qt offers WGLOMPH no $platform platform; it offers: $offered"
done

# ---- The programs in the root ----
printed=$(inside "/usr/bin/WGLOMPH --version") || fail "WGLOMPH --version failed in the clean root"
[ "$(head -n 1 <<<"$printed")" = "WGLOMPH (glomph) $version" ] || fail "WGLOMPH --version printed: $printed"

mkdir "$root/observed"
cp "$observer" "$root/observed/observer.so"
cp "$sample" "$root/observed/Shot.bmp"
inside "cd /observed && mkdir -m 700 runtime && GLOMPH_OBSERVE_DIR=/observed LD_PRELOAD=/observed/observer.so \
        QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/observed/runtime timeout 120 /usr/bin/WGLOMPH Shot.bmp" \
    >"$work/wglomph.log" 2>&1 || { cat "$work/wglomph.log" >&2; fail "WGLOMPH Shot.bmp failed in the clean root"; }
[ -f "$root/observed/client.png" ] || { cat "$work/wglomph.log" >&2; fail "WGLOMPH showed no window in the clean root"; }
[ ! -s "$root/observed/boxes.txt" ] || fail "WGLOMPH Shot.bmp showed boxes: $(cat "$root/observed/boxes.txt")"
/usr/bin/python3 "$here/compare_shown.py" "$root/observed/client.png" "$sample"

mkdir "$root/console" "$work/built"
cp "$sample" "$root/console/PIC.BMP"
cp "$sample" "$work/built/PIC.BMP"
inside "cd /console && GLOMPH32 PIC.BMP && glomph --png -o PIC.png PIC.BMP" >"$work/console.log" 2>&1 ||
    { cat "$work/console.log" >&2; fail "the console programs failed in the clean root"; }
(cd "$work/built" && "$build/cli/GLOMPH32" PIC.BMP) >/dev/null
cmp "$root/console/PIC.bmw" "$work/built/PIC.bmw" || fail "GLOMPH32 in the clean root wrote other bytes"
[ "$(head -c 8 "$root/console/PIC.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "glomph in the clean root wrote no PNG"

# ---- The library and the Python module in the root ----
[ -f "$root/usr/include/glomph/glomph.h" ] && [ -L "$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/libglomph.so" ] ||
    fail "the library's development files are not in the clean root"
if [ -f "$root/usr/lib/python3/dist-packages/glomph/__init__.py" ]; then
    inside "cd /console && python3 -c 'import glomph' && python3 -c \"import glomph, sys; sys.stdout.buffer.write(glomph.reduce('PIC.BMP').png_bytes())\" >python.png" \
        >"$work/python.log" 2>&1 || { cat "$work/python.log" >&2; fail "the Python module failed in the clean root"; }
    cmp "$root/console/python.png" "$root/console/PIC.png" || fail "the Python module in the clean root wrote other bytes than glomph"
fi

echo "$(basename -a "${debs[@]}" | tr '\n' ' ') install without recommends on a clean $release root with qt6-qpa-plugins;" \
    "Qt offers WGLOMPH: $offered; its programs and the Python module run there"
