// SPDX-License-Identifier: GPL-3.0-or-later
// Running the programs under test and building true-colour bitmaps.
#include "glomph_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

using namespace glomph;

// Most helpers here put a program path and the caller's words into one argument list and hand it
// to run_program, which gives back status, output and error text. start_glomph instead spawns the
// process itself and returns at once, so that its pid can be passed to wait_for_open_file_in,
// which polls /proc. rgba_png and read_back both go through pillow, one sending pixels as text and
// the other parsing a text dump. true_colour_bmp runs no program and fills a byte buffer in
// memory.
extern char** environ;

namespace glomph_test {

const std::string& glomph_program() {
    static const std::string path = GLOMPH_PROGRAM;
    return path;
}

ProgramRun run_glomph(const std::vector<std::string>& words, const std::filesystem::path& directory) {
    return run_program(glomph_program(), words, directory);
}

pid_t start_glomph(const std::vector<std::string>& words, const std::filesystem::path& directory,
                   const std::filesystem::path& errors) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // File actions run in the order added, so a relative `errors` path is opened before the change
    // of directory below and resolves against the caller's working directory, not `directory`.
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    std::vector<std::string> all{glomph_program()};
    all.insert(all.end(), words.begin(), words.end());
    std::vector<char*> argv;
    // The pointers refer to the strings inside `all`, so `all` must be complete before this loop
    // and stay alive until the spawn. posix_spawn finds the end of the list by the null pointer
    // added after it.
    for (std::string& word : all) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, glomph_program().c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool wait_for_open_file_in(pid_t pid, const std::filesystem::path& directory,
                           const std::vector<std::string>& besides) {
    namespace fs = std::filesystem;
    // The links under /proc show resolved absolute paths, so the folder must be canonical too, or
    // a symlink in `directory` would keep the comparison from matching.
    const fs::path folder = fs::canonical(directory);
    const fs::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        // If the listing cannot be opened, for example because the process is gone, the error
        // overload gives an empty loop and polling goes on until the deadline.
        for (const fs::directory_entry& fd : fs::directory_iterator(descriptors, error)) {
            std::error_code unread;
            // An unnamed file reads as "FOLDER/#INODE (deleted)".
            const fs::path target = fs::read_symlink(fd.path(), unread);
            // A descriptor may close between listing and reading, hence the check of `unread`.
            // Comparing the parent matches direct children of the folder only; pipes and sockets
            // have no such parent.
            if (!unread && target.parent_path() == folder &&
                std::find(besides.begin(), besides.end(), target.filename().string()) == besides.end())
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string pillow(const std::vector<std::string>& words, const std::filesystem::path& directory) {
    std::vector<std::string> all{PILLOW_TOOL};
    all.insert(all.end(), words.begin(), words.end());
    const ProgramRun run = run_program(python_with_pillow(), all, directory);
    // The expectation is not fatal, so the output is returned even after a failure.
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

void rgba_png(const std::string& name, int width, int height,
              const std::function<std::uint32_t(int x, int y)>& rgba,
              const std::filesystem::path& directory) {
    std::string pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            char pixel[10];
            std::snprintf(pixel, sizeof pixel, "%08x", static_cast<unsigned>(rgba(x, y)));
            // The comma goes before every pixel but the first: opaque red then clear black gives
            // "ff0000ff,00000000".
            pixels += (pixels.empty() ? "" : ",") + std::string(pixel);
        }
    }
    pillow({"rgba-png", name, std::to_string(width), std::to_string(height), pixels}, directory);
}

ProgramRun run_glomph_on_terminal(const std::string& streams, const std::vector<std::string>& words,
                                  const std::filesystem::path& directory) {
    std::vector<std::string> all{TERMINAL_RUN, streams, glomph_program()};
    all.insert(all.end(), words.begin(), words.end());
    ProgramRun run = run_program(python_with_pillow(), all, directory);
    const std::string::size_type split = run.out.find("--pipe--\n");
    EXPECT_NE(split, std::string::npos) << run.out << run.err;
    if (split != std::string::npos) {
        // The marker is 9 characters long. The piped text must be copied out before `out` is cut
        // at the marker; the runner's own error text follows it.
        run.err = run.out.substr(split + 9) + run.err;
        run.out.resize(split);
    }
    return run;
}

Bytes true_colour_bmp(int width, int height, const std::vector<ColourPixel>& top_first, int bit_count,
                      bool top_down) {
    const bool with_masks = bit_count == 32;
    // The 56 bytes are the 40-byte header plus four 4-byte masks, which therefore start at file
    // offset 14 + 40 = 54.
    const std::size_t info_size = with_masks ? 56 : 40;
    const std::size_t off_bits = 14 + info_size;
    const std::size_t bytes_per_pixel = static_cast<std::size_t>(bit_count) / 8;
    // Rows are padded to a multiple of 4 bytes: 3 pixels at 24 bits take 9 bytes, stored as 12.
    const std::size_t stride = (static_cast<std::size_t>(width) * bytes_per_pixel + 3) / 4 * 4;
    // Zero filling also sets the row padding and the header fields not written below, such as
    // compression at 24 bits.
    Bytes file(off_bits + stride * static_cast<std::size_t>(height), 0);
    file[0] = 'B';
    file[1] = 'M';
    fixture::put_u32(file, 2, static_cast<std::uint32_t>(file.size()));
    fixture::put_u32(file, 10, static_cast<std::uint32_t>(off_bits));
    fixture::put_u32(file, 14, static_cast<std::uint32_t>(info_size));
    fixture::put_u32(file, 18, static_cast<std::uint32_t>(width));
    // A negative height marks rows stored top first; the cast keeps its two's complement bits, so
    // -2 becomes 0xFFFFFFFE.
    fixture::put_u32(file, 22, static_cast<std::uint32_t>(top_down ? -height : height));
    fixture::put_u16(file, 26, 1);
    fixture::put_u16(file, 28, static_cast<std::uint16_t>(bit_count));
    if (with_masks) {
        fixture::put_u32(file, 30, 3);  // bit fields
        fixture::put_u32(file, 54, 0x00FF0000);
        fixture::put_u32(file, 58, 0x0000FF00);
        fixture::put_u32(file, 62, 0x000000FF);
        fixture::put_u32(file, 66, 0xFF000000);
    }
    for (int y = 0; y < height; ++y) {
        // With height 3 and bottom-up storage, picture row 0 goes to stored row 2.
        const int stored = top_down ? y : height - 1 - y;
        std::uint8_t* row = file.data() + off_bits + stride * static_cast<std::size_t>(stored);
        for (int x = 0; x < width; ++x) {
            const ColourPixel& pixel = top_first.at(static_cast<std::size_t>(y * width + x));
            std::uint8_t* at = row + bytes_per_pixel * static_cast<std::size_t>(x);
            at[0] = pixel.colour.blue;
            at[1] = pixel.colour.green;
            at[2] = pixel.colour.red;
            if (with_masks) at[3] = pixel.alpha;
        }
    }
    return file;
}

std::filesystem::path sample_picture() { return SAMPLE_PICTURE; }

ReadBack read_back(const std::filesystem::path& png, const std::filesystem::path& directory) {
    std::istringstream dump(pillow({"dump", png.string()}, directory));
    ReadBack out;
    std::string word, mode;
    int type = 0;
    dump >> word >> out.depth >> word >> type >> word >> out.width >> out.height >> word >> mode;
    std::string line;
    // The extractions above stop before the newline, so this first getline takes the rest of that
    // line and the second reads the palette line.
    std::getline(dump, line);
    std::getline(dump, line);
    std::istringstream entries(line);
    entries >> word;  // "palette"
    while (entries >> word) {
        const unsigned long value = std::stoul(word, nullptr, 16);
        // The casts keep the low 8 bits: 12ab34 gives red 0x12, green 0xAB and blue 0x34.
        out.palette.push_back(RgbTriple{static_cast<std::uint8_t>(value >> 16),
                                        static_cast<std::uint8_t>(value >> 8),
                                        static_cast<std::uint8_t>(value)});
    }
    // The remaining numbers are palette indices, read until extraction fails; at() throws for one
    // outside the palette.
    for (unsigned index; dump >> index;) out.pixels.push_back(out.palette.at(index));
    return out;
}

}  // namespace glomph_test
