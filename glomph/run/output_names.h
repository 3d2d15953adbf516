// SPDX-License-Identifier: GPL-3.0-or-later
// Which files glomph reads and what it names its outputs: pictures are
// named *.bmp or *.png (any case); an output is NAME-glomph.png or
// NAME-glomph.bmp (or NAME and another suffix, --suffix) beside its input
// or in the folder asked for; names that end in the suffix are glomph's
// own outputs and are never reduced again by a folder scan.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "picture_format.h"

inline constexpr std::string_view own_output_suffix = "-glomph";

// The format a name's extension gives (.png or .bmp, any case), if any.
std::optional<glomph::PictureFormat> format_of_name(const std::filesystem::path& name);

// Whether a folder scan takes the file of this name: *.bmp or *.png, not
// one of glomph's own outputs (a stem that ends in a `suffix` not empty).
bool is_scanned_picture(const std::filesystem::path& name, std::string_view suffix = own_output_suffix);

// NAME-glomph.png / .bmp (NAME, `suffix`, the extension) for the input
// NAME.EXT, in `directory` or, when that is empty, beside the input.
std::filesystem::path own_output_name(const std::filesystem::path& input,
                                      const std::filesystem::path& directory,
                                      glomph::PictureFormat format,
                                      std::string_view suffix = own_output_suffix);
