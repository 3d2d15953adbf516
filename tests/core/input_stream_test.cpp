// SPDX-License-Identifier: GPL-3.0-or-later
// Telling whether a name is the input already open: the check that keeps
// every program from writing its output over its input.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "bitmap_fixture.h"
#include "input_stream.h"
#include "same_file.h"
#include "temp_directory.h"

using namespace glomph;

namespace {

namespace fs = std::filesystem;

// Opens one file, then checks names that reach it by path, hard link or symbolic link against
// names that do not, so comparing the text of the names could not pass.
TEST(NamesOpenFile, EverySpellingOfTheFileAndNoOther) {
    fixture::TempDirectory dir;
    ASSERT_TRUE(fixture::write_file(dir / "in.bmp", fixture::Bytes{1, 2, 3}));
    // Same bytes as in.bmp in a separate file, so a match on content or size would fail.
    ASSERT_TRUE(fixture::write_file(dir / "copy.bmp", fixture::Bytes{1, 2, 3}));
    fs::create_directories(dir / "sub");
    fs::create_hard_link(dir / "in.bmp", dir / "hard.bmp");
    // The relative target resolves from the link's own directory, not the working directory.
    fs::create_symlink("in.bmp", dir / "soft.bmp");
    // Declared after dir, so the file closes before dir is destroyed; a null pointer skips fclose.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> open(open_input_file((dir / "in.bmp").c_str()),
                                                               std::fclose);
    ASSERT_NE(open, nullptr);
    const struct {
        const char* name;
        bool same;
    } cases[] = {
        {"in.bmp", true},    {"sub/../in.bmp", true}, {"hard.bmp", true}, {"soft.bmp", true},
        {"copy.bmp", false}, {"missing.bmp", false},  {"sub", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names_open_file(open.get(), (dir / c.name).c_str()), c.same);
    }
}

}  // namespace
