// SPDX-License-Identifier: GPL-3.0-or-later
// Scratch directories for the tests: a fresh directory of its own under the
// system's temporary folder, removed with everything in it when its holder
// goes, and one that is also the current directory while it is held.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fixture {

class TempDirectory {
public:
    TempDirectory();  // a test failure when none can be made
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

// A TempDirectory that is the current directory from its holder's start to
// its end; then the directory that was current before is so again.
class CurrentDirectory {
public:
    CurrentDirectory();
    ~CurrentDirectory();
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;
    const std::filesystem::path& path() const { return directory_.path(); }

private:
    std::filesystem::path previous_;
    TempDirectory directory_;
};

}  // namespace fixture
