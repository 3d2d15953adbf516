// SPDX-License-Identifier: GPL-3.0-or-later
// Quoting names for the shell, as `ls --quoting-style=shell-escape` does.
#include "name_quoting.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

#include "utf8_text.h"

namespace {

// Whether the character prints, as the C.UTF-8 locale classes it (as `ls`
// does in a UTF-8 locale); without that locale, every character from
// U+00A0 on but the line and paragraph separators.
bool prints(std::uint32_t code) {
    if (code < 0x80) return code >= 0x20 && code != 0x7F;
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (utf8 != locale_t{}) return iswprint_l(static_cast<wint_t>(code), utf8) != 0;
    return code >= 0xA0 && code != 0x2028 && code != 0x2029;
}

// A character of the name: `size` bytes at its place, printing or not.
struct Piece {
    std::size_t size = 1;
    bool printing = true;
};

Piece piece_at(std::string_view rest) {
    std::uint32_t code = 0;
    const std::size_t length = utf8_sequence_length(rest, code);
    if (length == 0) return Piece{1, false};  // a byte of no character
    return Piece{length, prints(code)};
}

// Whether the printing ASCII character `c`, at byte `at` of a name of
// `size` bytes, makes the shell read the name otherwise than as it is.
bool shell_special(char c, std::size_t at, std::size_t size) {
    switch (c) {
    case '{':
    case '}': return size == 1;  // a brace alone
    case '#':
    case '~': return at == 0;  // a comment, a home folder
    case ' ':
    case '!':
    case '"':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '[':
    case '\\':
    case '^':
    case '`':
    case '|': return true;
    default: return false;
    }
}

// Whether a name with a single quote may be put between double quotes
// with the character as it is: a space or a quote may, the characters the
// shell reads specially may not (some of them it reads there too), nor may
// a #, ~ or brace that the shell would read as it is where it stands.
bool fits_double_quotes(char c, std::size_t at, std::size_t size) {
    if (c == ' ' || c == '\'') return true;
    if (c == '#' || c == '~' || c == '{' || c == '}') return shell_special(c, at, size);
    return !shell_special(c, at, size);
}

void append_escape(std::string& out, unsigned char byte) {
    out += '\\';
    switch (byte) {
    case '\a': out += 'a'; return;
    case '\b': out += 'b'; return;
    case '\t': out += 't'; return;
    case '\n': out += 'n'; return;
    case '\v': out += 'v'; return;
    case '\f': out += 'f'; return;
    case '\r': out += 'r'; return;
    default:
        out += static_cast<char>('0' + (byte >> 6));
        out += static_cast<char>('0' + ((byte >> 3) & 7));
        out += static_cast<char>('0' + (byte & 7));
    }
}

}  // namespace

std::string quoted_name(std::string_view name) {
    if (name.empty()) return "''";
    bool special = false;
    bool single_quote = false;
    bool double_quotes_fit = true;
    for (std::size_t at = 0; at < name.size();) {
        const Piece piece = piece_at(name.substr(at));
        if (!piece.printing) {
            special = true;
            double_quotes_fit = false;
        } else if (piece.size == 1) {
            const char c = name[at];
            special = special || shell_special(c, at, name.size());
            single_quote = single_quote || c == '\'';
            double_quotes_fit = double_quotes_fit && fits_double_quotes(c, at, name.size());
        }
        at += piece.size;
    }
    if (!special) return std::string(name);
    if (single_quote && double_quotes_fit) return "\"" + std::string(name) + "\"";

    // Between single quotes, each run of characters that do not print as
    // one $'...' (its opening quote closes the single quotes, and '' after
    // it opens them again), and a single quote as '\''.
    std::string quoted = "'";
    bool escaping = false;
    for (std::size_t at = 0; at < name.size();) {
        const Piece piece = piece_at(name.substr(at));
        if (!piece.printing) {
            if (!escaping) quoted += "'$'";
            escaping = true;
            for (std::size_t i = 0; i < piece.size; ++i)
                append_escape(quoted, static_cast<unsigned char>(name[at + i]));
        } else if (name[at] == '\'') {
            quoted += "'\\''";
            escaping = false;
        } else {
            if (escaping) quoted += "''";
            escaping = false;
            quoted.append(name.substr(at, piece.size));
        }
        at += piece.size;
    }
    quoted += '\'';
    return quoted;
}
