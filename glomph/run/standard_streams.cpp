// SPDX-License-Identifier: GPL-3.0-or-later
// Reading standard input and writing standard output.
#include "standard_streams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace glomph;

// Compares the whole path, so "./-" still names an ordinary file called "-".
bool is_standard_stream(const std::filesystem::path& name) { return name == standard_stream_name; }

std::filesystem::path standard_output_temp_name(PictureFormat format) {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) folder = "/tmp";
    return folder / (std::string("glomph-standard-output") + std::string(extension_of(format)));
}

bool copy_to_standard_output(const std::string& path, std::uint64_t& size, std::string& error) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "rb"),
                                                             std::fclose);
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    char buffer[64 * 1024];
    size = 0;
    // Cleared so that the message below does not tell of an older error; EIO stands in when none
    // was set.
    errno = 0;
    // `size` grows only after a block was written whole, since the break skips the increment.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in.get())) > 0; size += got) {
        if (std::fwrite(buffer, 1, got, stdout) != got) break;
    }
    // The loop ends alike at the end of the file, on a read error and on a short write; these
    // checks tell them apart. The flush is needed because the last bytes may still be in stdout's
    // buffer.
    if (std::ferror(in.get()) || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        error = std::string("standard output: ") + std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}
