// Runs a program in a given working directory with standard input from
// /dev/null and standard output and error each through a pipe, and keeps
// every byte of both and the exit status.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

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

// A fresh directory under /tmp, removed with everything in it when the
// holder goes.
class TempDirectory {
public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // The names directly inside, sorted.
    std::vector<std::string> names() const;

private:
    std::filesystem::path path_;
};

}  // namespace cli_test
