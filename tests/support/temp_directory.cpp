// SPDX-License-Identifier: GPL-3.0-or-later
// Making, entering and removing the tests' scratch directories.
#include "temp_directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace fixture {

// Makes a directory with mkdtemp, which replaces the X's of the name in place, and leaves path_
// empty on failure, which the removal and the change of directory both check. CurrentDirectory
// notes the old directory before entering its own, and returns there before its member removes the
// folder.
TempDirectory::TempDirectory() {
    std::string name = (std::filesystem::temp_directory_path() / "glomph-test-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
        return;
    }
    path_ = name;
}

TempDirectory::~TempDirectory() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDirectory::names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

CurrentDirectory::CurrentDirectory() : previous_(std::filesystem::current_path()) {
    if (!directory_.path().empty()) std::filesystem::current_path(directory_.path());
}

CurrentDirectory::~CurrentDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

}  // namespace fixture
