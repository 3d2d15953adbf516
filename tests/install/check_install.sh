#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a fresh prefix and checks what a user then has:
# the programs under their exact names (and lower-case links), the manual
# pages that man shows, WGLOMPH's desktop entry and icon, and that the command
# line GLOMPH32 suggests after a palette overflow runs as printed. Last, the
# files that install_manifest.txt lists are removed, as the README tells a
# user to uninstall, and nothing but directories is left behind.
#
#   check_install.sh BUILD_DIR SAMPLE_BMP
set -euo pipefail
build=$1
sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "check_install: $*" >&2; exit 1; }
source "$(dirname "$0")/installed_files.sh"
source "$(dirname "$0")/build_lock.sh"

# The manifest is copied while no other test installs from the build.
holding_build_lock "$build" sh -c 'cmake --install "$1" --prefix "$2" >/dev/null && cp "$1/install_manifest.txt" "$3"' \
    sh "$build" "$prefix" "$work/manifest.txt"

check_programs_and_pages "$prefix"
check_desktop_entry_and_icon "$prefix"

# An overflow at shift 0 suggests shift 1; the printed line, run with the
# installed programs on PATH, writes the output.
cd "$work"
cp "$sample" PIC.BMP
set +e
report=$(PATH="$prefix/bin:/usr/bin:/bin" GLOMPH32 PIC.BMP OUT.BMP 0)
status=$?
set -e
[ "$status" -eq 1 ] || fail "the overflow at shift 0 ended with $status, not 1"
suggestion=$(tail -n 1 <<<"$report")
[ "$suggestion" = "GLOMPH32 PIC.BMP OUT.BMP 1" ] || fail "suggested: $suggestion"
[ ! -e OUT.BMP ] || fail "the overflowed output was kept"
until PATH="$prefix/bin:/usr/bin:/bin" $suggestion >report.txt; do
    status=$?
    suggestion=$(tail -n 1 report.txt)
    [ "$status" -ge 2 ] && [ "$suggestion" = "GLOMPH32 PIC.BMP OUT.BMP $status" ] || fail "status $status, then: $suggestion"
done
[ -s OUT.BMP ] || fail "the suggested command line wrote nothing"
grep -q "created! Done!" report.txt || fail "the last run did not finish"

# Uninstalling: every file and link the manifest lists is under the prefix,
# and once they are removed nothing but directories remains.
while read -r listed; do
    case $listed in "$prefix"/*) ;; *) fail "the manifest lists $listed, outside $prefix" ;; esac
done <"$work/manifest.txt"
xargs -d '\n' rm -- <"$work/manifest.txt" || fail "removing what the manifest lists failed"
left=$(find "$prefix" -not -type d)
[ -z "$left" ] || fail "removing what the manifest lists leaves: $left"
echo "installed programs, manual pages, desktop entry and icon are in place; the suggested command line runs;" \
    "removing what the manifest lists uninstalls them"
