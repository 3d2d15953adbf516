// SPDX-License-Identifier: GPL-3.0-or-later
// Replay driver for a fuzz target built without libFuzzer: runs the target's
// LLVMFuzzerTestOneInput over every file named on the command line and every
// file in every directory named there (names starting with '.' skipped),
// in name order. A broken rule aborts inside the target; a path that cannot
// be read ends the replay with status 1.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

bool replay_file(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
        return false;
    }
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(stream),
                                          std::istreambuf_iterator<char>()};
    std::printf("replaying %s (%zu bytes)\n", path.c_str(), bytes.size());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return true;
}

// Every regular file directly in `directory`, in name order.
bool list_directory(const fs::path& directory, std::vector<fs::path>& files) {
    std::error_code error;
    fs::directory_iterator entries(directory, error);
    if (error) {
        std::fprintf(stderr, "%s: %s\n", directory.c_str(), error.message().c_str());
        return false;
    }
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : entries) {
        if (entry.path().filename().string().starts_with('.')) continue;
        if (entry.is_regular_file()) found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> files;
    bool all_read = true;
    for (int i = 1; i < argc; ++i) {
        const fs::path path(argv[i]);
        std::error_code error;
        if (fs::is_directory(path, error)) {
            all_read = list_directory(path, files) && all_read;
        } else {
            files.push_back(path);
        }
    }
    std::size_t replayed = 0;
    for (const fs::path& file : files) {
        if (replay_file(file)) {
            ++replayed;
        } else {
            all_read = false;
        }
    }
    std::printf("%zu inputs replayed\n", replayed);
    return all_read ? 0 : 1;
}
