#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what a user then has:
# the programs under their exact names (and lower-case links), the manual
# pages that man shows, WGLOMPH's desktop entry and icon, and that the command
# line GLOMPH32 suggests after a palette overflow runs as printed.
#
#   check_install.sh BUILD_DIR SAMPLE_BMP
set -euo pipefail
build=$1
sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "check_install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for program in GLOMPH32 GLOMPH25 WGLOMPH; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
    lower=$(echo "$program" | tr 'A-Z' 'a-z')
    [ "$(readlink "$prefix/bin/$lower")" = "$program" ] || fail "bin/$lower does not lead to $program"
done

for page in glomph32 glomph25; do
    program=$(echo "$page" | tr 'a-z' 'A-Z')
    found=$(MANPATH="$prefix/share/man" man -w "$program") || fail "man finds no page for $program"
    [ "$found" = "$prefix/share/man/man1/$page.1" ] || fail "man $program shows $found"
    text=$(MANWIDTH=80 MANPATH="$prefix/share/man" man "$program" 2>/dev/null)
    for heading in SYNOPSIS "EXIT STATUS" EXAMPLES; do
        grep -q "^$heading" <<<"$text" || fail "man $program has no $heading"
    done
done

[ -f "$prefix/share/applications/wglomph.desktop" ] || fail "no desktop entry"
grep -q '^Exec=WGLOMPH' "$prefix/share/applications/wglomph.desktop" || fail "the desktop entry does not start WGLOMPH"
icon=$prefix/share/icons/hicolor/32x32/apps/wglomph.png
[ -f "$icon" ] || fail "no icon at $icon"
[ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "the icon is not a PNG file"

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
echo "installed programs, manual pages, desktop entry and icon are in place; the suggested command line runs"
