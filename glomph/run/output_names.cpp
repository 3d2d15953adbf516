// SPDX-License-Identifier: GPL-3.0-or-later
// Picture and output names.
#include "output_names.h"

#include <algorithm>
#include <cctype>
#include <string>

using namespace glomph;

namespace {

// The sizes are compared first because std::equal reads as many characters of `b` as `a` has. The
// casts keep bytes above 127, as in UTF-8 names, from reaching std::tolower as negative numbers,
// for which it is undefined.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::optional<PictureFormat> format_of_name(const std::filesystem::path& name) {
    const std::string extension = name.extension().string();
    if (equal_ignoring_case(extension, ".png")) return PictureFormat::png;
    if (equal_ignoring_case(extension, ".bmp")) return PictureFormat::bmp;
    return std::nullopt;
}

bool is_scanned_picture(const std::filesystem::path& name, std::string_view suffix) {
    if (!format_of_name(name)) return false;
    const std::string stem = name.stem().string();
    // The size check comes before the subtraction, which would wrap round for a stem shorter than
    // the suffix. With "-glomph", "cat-GLOMPH.png" is left out and "cat.png" is taken.
    return suffix.empty() ||
           !(stem.size() >= suffix.size() &&
             equal_ignoring_case(std::string_view(stem).substr(stem.size() - suffix.size()), suffix));
}

std::filesystem::path own_output_name(const std::filesystem::path& input,
                                      const std::filesystem::path& directory, PictureFormat format,
                                      std::string_view suffix) {
    // Only the last extension goes: "a.b.bmp" as PNG gives "a.b-glomph.png". Inputs "cat.bmp" and
    // "cat.png" in one folder therefore get the same output name.
    std::string name = input.stem().string();
    name += suffix;
    name += extension_of(format);
    return (directory.empty() ? input.parent_path() : directory) / name;
}
