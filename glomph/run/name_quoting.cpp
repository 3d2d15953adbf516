// SPDX-License-Identifier: GPL-3.0-or-later
// Quoting names with control characters as $'...'.
#include "name_quoting.h"

#include <algorithm>

namespace {

bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

std::string quoted_name(std::string_view name) {
    if (std::none_of(name.begin(), name.end(), is_control)) return std::string(name);
    std::string quoted = "$'";
    for (const char c : name) {
        switch (c) {
        case '\a': quoted += "\\a"; break;
        case '\b': quoted += "\\b"; break;
        case '\t': quoted += "\\t"; break;
        case '\n': quoted += "\\n"; break;
        case '\v': quoted += "\\v"; break;
        case '\f': quoted += "\\f"; break;
        case '\r': quoted += "\\r"; break;
        case '\'': quoted += "\\'"; break;
        case '\\': quoted += "\\\\"; break;
        default:
            if (is_control(c)) {
                const auto byte = static_cast<unsigned char>(c);
                quoted += '\\';
                quoted += static_cast<char>('0' + (byte >> 6));
                quoted += static_cast<char>('0' + ((byte >> 3) & 7));
                quoted += static_cast<char>('0' + (byte & 7));
            } else {
                quoted += c;
            }
        }
    }
    quoted += '\'';
    return quoted;
}
