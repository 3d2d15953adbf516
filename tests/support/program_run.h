// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a program in a given working directory with standard input from
// /dev/null and standard output and error each through a pipe, and keeps
// every byte of both and the exit status; the console programs under test,
// and the Python that has Pillow, the independent picture reader.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "temp_directory.h"

namespace cli_test {

struct ProgramRun {
    int status = -1;  // the exit status; -1 when the program could not be started or did not exit
    std::string out;
    std::string err;
};

// `program` is a path or a name looked up in PATH.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& words,
                       const std::filesystem::path& directory);

// The console programs under test, as built alongside the tests.
const std::string& glomph32_program();
const std::string& glomph25_program();

// The Debian python3 with Pillow (its Pillow is the packaged one), else
// PATH's; empty when neither imports it. Looked for once.
const std::string& python_with_pillow();

// A fresh directory, removed with everything in it when the holder goes.
using fixture::TempDirectory;

}  // namespace cli_test
