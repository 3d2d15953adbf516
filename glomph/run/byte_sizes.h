// SPDX-License-Identifier: GPL-3.0-or-later
// Amounts of memory and file sizes as glomph reads and writes them: "12 B",
// "320.0 KiB", "1.5 MiB", "2.0 GiB" in its lines, and a number with an
// optional K, M, G or T (powers of 1024; "KiB", "MB" and the like too) on
// its command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

std::string size_text(std::uint64_t bytes);

// The size `text` gives ("512M", "1.5G", "100000"); none for anything else or 0.
std::optional<std::uint64_t> parse_size(std::string_view text);
