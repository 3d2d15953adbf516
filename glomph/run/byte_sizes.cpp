// SPDX-License-Identifier: GPL-3.0-or-later
// Writing and reading sizes in bytes.
#include "byte_sizes.h"

#include <cmath>
#include <cstdio>

// Turns byte counts into short text for people and command-line sizes into byte counts, both in
// steps of 1024. The two are not inverses: size_text puts a space before the unit and rounds to
// one decimal, while parse_size refuses any space. Both are self-contained and share no state.
std::string size_text(std::uint64_t bytes) {
    char text[32];
    constexpr const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
        return text;
    }
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // 1572864 bytes start as 1536 KiB and become 1.5 MiB. The bound on `unit` keeps larger values
    // in TiB instead of running past the table.
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::optional<std::uint64_t> parse_size(std::string_view text) {
    std::size_t at = 0;
    double value = 0;
    bool digits = false;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, digits = true)
        value = value * 10 + (text[at] - '0');
    if (at < text.size() && text[at] == '.') {
        double scale = 0.1;
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, digits = true) {
            value += (text[at] - '0') * scale;
            scale /= 10;
        }
    }
    if (!digits) return std::nullopt;
    std::string_view unit = text.substr(at);
    double factor = 1;
    if (!unit.empty()) {
        constexpr std::string_view prefixes = "KMGT";
        const char first = static_cast<char>(unit.front() & ~0x20);  // upper case
        // The position gives the power: K is 0 and so 1024, G is 2 and so 1024 cubed, making
        // "1.5G" 1610612736. A lone "B" is not found and leaves the factor at 1.
        const std::size_t power = prefixes.find(first);
        if (power != std::string_view::npos) {
            factor = std::pow(1024.0, static_cast<double>(power + 1));
            unit.remove_prefix(1);
            if (!unit.empty() && unit.front() == 'i') unit.remove_prefix(1);
        }
        if (!unit.empty() && (unit.front() == 'B' || unit.front() == 'b')) unit.remove_prefix(1);
        if (!unit.empty()) return std::nullopt;
    }
    const double bytes = std::floor(value * factor);
    // "0.5" floors to 0 and is refused. The upper limit keeps the value within 64 bits, where the
    // cast is defined.
    if (bytes < 1 || bytes >= 18e18) return std::nullopt;
    return static_cast<std::uint64_t>(bytes);
}
