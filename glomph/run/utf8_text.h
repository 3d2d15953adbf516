// SPDX-License-Identifier: GPL-3.0-or-later
// Reading UTF-8 one character at a time, for the messages and the --json
// report, which both treat a byte that is not part of valid UTF-8 on its
// own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The length of the valid UTF-8 sequence at the start of `text` (not empty),
// its character in `code`; 0 for a byte that starts none (overlong forms,
// surrogates and values past U+10FFFF are not valid).
inline std::size_t utf8_sequence_length(std::string_view text, std::uint32_t& code) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    std::uint32_t low = 0;
    code = lead;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, low = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, low = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, low = 0x10000;
    else
        return 0;
    if (text.size() < length) return 0;
    code = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}
