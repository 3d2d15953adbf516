// SPDX-License-Identifier: GPL-3.0-or-later
// Standard input and output as glomph's files: `-` names standard input as
// an input and standard output as the output (-o -). An output to standard
// output is written to a listed temporary first, as every output is, and
// copied out whole when it is complete, so that it holds the same bytes as
// the output the file's run would write under a name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "output_names.h"

inline constexpr std::string_view standard_stream_name = "-";

bool is_standard_stream(const std::filesystem::path& name);

// The name whose temporary (see temp_outputs.h) holds an output to
// standard output: in the system's folder for temporary files.
std::filesystem::path standard_output_temp_name(glomph::PictureFormat format);

// Copies the finished file at `path` to standard output; gives the bytes
// copied in `size`, or false with the reason in `error`.
bool copy_to_standard_output(const std::string& path, std::uint64_t& size, std::string& error);
