// SPDX-License-Identifier: GPL-3.0-or-later
// A file of the fuzz targets' own that lives in memory and has a path
// (/proc/self/fd/N), so that code which opens files by name can be handed
// it: rewritten for each input, and read back after the code under test
// changed it. One per name, kept for the whole process.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

struct MemoryFile {
    int fd = -1;
    std::string path;
    std::vector<std::uint8_t> read_back;  // the bytes last read
};

[[noreturn]] inline void memory_file_failed(const char* what) {
    std::fprintf(stderr, "harness: %s\n", what);
    std::abort();
}

inline MemoryFile make_memory_file(const char* name) {
    MemoryFile file;
    file.fd = memfd_create(name, 0);
    if (file.fd < 0) memory_file_failed("cannot create an in-memory file");
    file.path = "/proc/self/fd/" + std::to_string(file.fd);
    return file;
}

// Makes `bytes` the whole file: written over what it held, then cut to
// their length, so that the pages it has are kept rather than given back
// and taken again.
inline void rewrite(const MemoryFile& file, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            pwrite(file.fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n <= 0) memory_file_failed("cannot write an in-memory file");
        done += static_cast<std::size_t>(n);
    }
    if (ftruncate(file.fd, static_cast<off_t>(bytes.size())) != 0)
        memory_file_failed("cannot cut an in-memory file");
}

// A stream that reads the file from its start, as fopen(path, "rb") gives
// it but without looking the path up; fclose it when done.
inline std::FILE* open_for_reading(const MemoryFile& file) {
    const int fd = dup(file.fd);
    if (fd < 0) memory_file_failed("cannot open an in-memory file again");
    std::FILE* stream = lseek(fd, 0, SEEK_SET) == 0 ? fdopen(fd, "rb") : nullptr;
    if (stream == nullptr) memory_file_failed("cannot read an in-memory file");
    return stream;
}

// Every byte of the open file `fd`, into `bytes`.
inline void read_all(int fd, std::vector<std::uint8_t>& bytes) {
    const off_t size = lseek(fd, 0, SEEK_END);
    if (size < 0) memory_file_failed("cannot measure a file");
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n <= 0) memory_file_failed("cannot read a file");
        done += static_cast<std::size_t>(n);
    }
}

// The whole file as it is now.
inline std::span<const std::uint8_t> read_whole(MemoryFile& file) {
    read_all(file.fd, file.read_back);
    return file.read_back;
}
