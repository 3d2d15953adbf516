// SPDX-License-Identifier: GPL-3.0-or-later
// GLOMPH32's shift test and derived output name.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "console_run.h"

inline constexpr std::int16_t glomph32_default_shift = 4;
inline constexpr const char* glomph32_default_shift_text = "4";

// A word is a shift when it is one character whose decimal value is 1 to 8.
inline bool is_shift_word(const char* word) {
    const std::int16_t value = decimal_value(word);
    return value > 0 && value < 9 && std::strlen(word) < 2;
}

// The input name cut at its first '.' (a dot in a directory counts too), plus ".bmw".
inline std::string derived_output_name(const std::string& input_name) {
    return input_name.substr(0, input_name.find('.')) + ".bmw";
}
