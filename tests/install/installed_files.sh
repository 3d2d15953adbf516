# SPDX-License-Identifier: GPL-3.0-or-later
# What an installation of glomph holds, checked under a prefix (PREFIX/bin,
# PREFIX/share): sourced by the checks of `cmake --install` and of the Debian
# package. Each check ends the calling script through its `fail`.

# Every program under its own name with its lower-case link, and its
# manual page likewise, the one man shows for either name.
check_programs_and_pages() {
    local prefix=$1
    local program lower found text heading
    for program in GLOMPH32 GLOMPH25 WGLOMPH; do
        lower=$(echo "$program" | tr 'A-Z' 'a-z')
        [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
        [ "$(readlink "$prefix/bin/$lower")" = "$program" ] || fail "bin/$lower does not lead to $program"
        gzip -t "$prefix/share/man/man1/$program.1.gz" || fail "man1/$program.1.gz is not a gzip file"
        [ "$(readlink "$prefix/share/man/man1/$lower.1.gz")" = "$program.1.gz" ] ||
            fail "man1/$lower.1.gz does not lead to $program.1.gz"
        for name in "$program" "$lower"; do
            found=$(MANPATH="$prefix/share/man" man -w "$name") || fail "man finds no page for $name"
            [ "$(readlink -f "$found")" = "$(readlink -f "$prefix/share/man/man1/$program.1.gz")" ] ||
                fail "man $name shows $found"
        done
        text=$(MANWIDTH=80 MANPATH="$prefix/share/man" man "$program" 2>/dev/null)
        case $program in
        WGLOMPH) headings=(SYNOPSIS MENU OPTIONS ARGUMENTS OUTPUT) ;;
        *) headings=(SYNOPSIS "EXIT STATUS" EXAMPLES) ;;
        esac
        for heading in "${headings[@]}"; do
            grep -q "^$heading" <<<"$text" || fail "man $program has no $heading"
        done
    done
    # glomph, whose name is lower-case already: no links.
    [ -x "$prefix/bin/glomph" ] || fail "bin/glomph is not installed"
    gzip -t "$prefix/share/man/man1/glomph.1.gz" || fail "man1/glomph.1.gz is not a gzip file"
    text=$(MANWIDTH=80 MANPATH="$prefix/share/man" man glomph 2>/dev/null) || fail "man finds no page for glomph"
    for heading in SYNOPSIS OPTIONS "EXIT STATUS" EXAMPLES; do
        grep -q "^$heading" <<<"$text" || fail "man glomph has no $heading"
    done
}

# WGLOMPH's desktop entry, which opens .bmp files, and its icon.
check_desktop_entry_and_icon() {
    local prefix=$1
    local entry=$prefix/share/applications/wglomph.desktop
    local icon=$prefix/share/icons/hicolor/32x32/apps/wglomph.png
    [ -f "$entry" ] || fail "no desktop entry"
    grep -qx 'Exec=WGLOMPH %f' "$entry" || fail "the desktop entry does not start WGLOMPH with the file"
    grep -qx 'MimeType=image/bmp;image/x-bmp;image/x-ms-bmp;' "$entry" || fail "the desktop entry opens no .bmp files"
    [ -f "$icon" ] || fail "no icon at $icon"
    [ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "the icon is not a PNG file"
}
