// SPDX-License-Identifier: GPL-3.0-or-later
// The floor for glomph's timing with libdeflate: what libdeflate alone costs
// to decode the input screen shot (its picture data inflated at once and
// unfiltered, as glomph does for a file that fits its budget) and to encode
// the reduced picture (its rows unfiltered, deflated at once at level 9, as
// glomph does by default), beside the chunks' checksums. It takes the raw
// file that spng_floor prepares.
//
//   deflate_floor INPUT.png REDUCED.raw OUTPUT.png   decode INPUT, encode REDUCED to OUTPUT
//
//   deflate_floor levels REDUCED.raw RUNS            the encode alone, at each level
//
// The second form deflates the reduced picture's rows (unfiltered, as
// above) at the levels glomph's efforts 1 and 2 use and those between,
// and with zlib at its default level, and prints a Markdown table: each
// level's least time of RUNS and its bytes. The input is a non-interlaced
// 8-bit true-colour PNG, as the bench's is.
#include <libdeflate.h>
#include <zlib.h>

#include <chrono>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::uint32_t u32_at(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void put_chunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data, std::size_t size) {
    put_u32(out, static_cast<std::uint32_t>(size));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    put_u32(out, static_cast<std::uint32_t>(libdeflate_crc32(0, out.data() + start, size + 4)));
}

std::vector<std::uint8_t> read_all(const char* name) {
    std::vector<std::uint8_t> bytes;
    std::FILE* in = std::fopen(name, "rb");
    if (in == nullptr) return bytes;
    std::uint8_t buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(in);
    return bytes;
}

int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Inflates and unfilters the input; its rows' first bytes summed.
bool decode(const char* input, unsigned& sum) {
    const std::vector<std::uint8_t> file = read_all(input);
    if (file.size() < 33) return false;
    const std::uint32_t width = u32_at(&file[16]), height = u32_at(&file[20]);
    if (file[24] != 8 || file[25] != 2 || file[28] != 0) return false;
    std::vector<std::uint8_t> data;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = u32_at(&file[at]);
        if (at + 12 + length > file.size()) return false;
        if (libdeflate_crc32(0, &file[at + 4], length + 4) != u32_at(&file[at + 8 + length])) return false;
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0)
            data.insert(data.end(), &file[at + 8], &file[at + 8] + length);
        at += 12 + std::size_t{length};
    }
    const std::size_t row_bytes = 1 + std::size_t{width} * 3;
    std::vector<std::uint8_t> rows(row_bytes * height);
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    const bool inflated = libdeflate_zlib_decompress(decompressor, data.data(), data.size(), rows.data(),
                                                     rows.size(), nullptr) == LIBDEFLATE_SUCCESS;
    libdeflate_free_decompressor(decompressor);
    if (!inflated) return false;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = &rows[row_bytes * y + 1];
        const std::uint8_t* above = y > 0 ? row - row_bytes : nullptr;
        const int type = row[-1];
        for (std::size_t i = 0; i < row_bytes - 1; ++i) {
            const int a = i >= 3 ? row[i - 3] : 0, b = above ? above[i] : 0, c = above && i >= 3 ? above[i - 3] : 0;
            const int predicted = type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : type == 4 ? paeth(a, b, c) : 0;
            row[i] = static_cast<std::uint8_t>(row[i] + predicted);
        }
        sum += row[0];
    }
    return true;
}

struct ReducedRows {
    std::uint32_t head[4];        // width, height, bit depth, entries
    const std::uint8_t* entries;  // RGBA each, in the raw file
    std::vector<std::uint8_t> rows;
};

// The reduced picture's rows, each after its filter byte (0), from the raw
// file; false when it is short.
bool read_reduced(const std::vector<std::uint8_t>& raw, ReducedRows& reduced) {
    std::uint32_t* head = reduced.head;
    constexpr std::size_t palette_record = 4 + 256 * 4;  // spng_plte: n_entries and 256 RGBA entries
    if (raw.size() < sizeof reduced.head + palette_record) return false;
    std::memcpy(head, raw.data(), sizeof reduced.head);
    reduced.entries = raw.data() + sizeof reduced.head + 4;
    const std::uint8_t* packed = raw.data() + sizeof reduced.head + palette_record;
    const std::size_t row_size = (std::size_t{head[0]} * head[2] + 7) / 8;
    if (raw.size() < sizeof reduced.head + palette_record + row_size * head[1]) return false;
    reduced.rows.reserve((row_size + 1) * head[1]);
    for (std::uint32_t y = 0; y < head[1]; ++y) {
        reduced.rows.push_back(0);
        reduced.rows.insert(reduced.rows.end(), packed + row_size * y, packed + row_size * (y + 1));
    }
    return true;
}

// Deflates the reduced picture's rows, unfiltered, and writes its chunks.
bool encode(const char* raw_name, const char* output) {
    const std::vector<std::uint8_t> raw = read_all(raw_name);
    ReducedRows reduced;
    if (!read_reduced(raw, reduced)) return false;
    const std::uint32_t* head = reduced.head;
    const std::uint8_t* entries = reduced.entries;
    const std::vector<std::uint8_t>& rows = reduced.rows;
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(9);
    std::vector<std::uint8_t> data(libdeflate_zlib_compress_bound(compressor, rows.size()));
    data.resize(libdeflate_zlib_compress(compressor, rows.data(), rows.size(), data.data(), data.size()));
    libdeflate_free_compressor(compressor);

    std::vector<std::uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    put_u32(header, head[0]);
    put_u32(header, head[1]);
    header.insert(header.end(), {static_cast<std::uint8_t>(head[2]), 3, 0, 0, 0});
    put_chunk(file, "IHDR", header.data(), header.size());
    std::vector<std::uint8_t> palette;
    for (std::uint32_t i = 0; i < head[3]; ++i) palette.insert(palette.end(), entries + 4 * i, entries + 4 * i + 3);
    put_chunk(file, "PLTE", palette.data(), palette.size());
    put_chunk(file, "IDAT", data.data(), data.size());
    put_chunk(file, "IEND", nullptr, 0);
    std::FILE* out = std::fopen(output, "wb");
    if (out == nullptr) return false;
    const bool wrote = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && wrote;
}

// The least time of `runs` calls of `deflate`, in milliseconds.
template <typename Deflate>
double least_ms(int runs, Deflate&& deflate) {
    double least = 1e30;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        deflate();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        if (took.count() < least) least = took.count();
    }
    return least;
}

// The reduced rows deflated at each level: a Markdown table.
bool levels(const char* raw_name, int runs) {
    const std::vector<std::uint8_t> raw = read_all(raw_name);
    ReducedRows reduced;
    if (!read_reduced(raw, reduced) || runs < 1) return false;
    const std::vector<std::uint8_t>& rows = reduced.rows;
    std::printf("| encode alone (%zu bytes of rows) | time (least of %d) | bytes |\n|---|---:|---:|\n", rows.size(),
                runs);
    for (const int level : {6, 7, 8, 9}) {
        libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
        if (compressor == nullptr) return false;
        std::vector<std::uint8_t> data(libdeflate_zlib_compress_bound(compressor, rows.size()));
        std::size_t made = 0;
        const double ms = least_ms(runs, [&] {
            made = libdeflate_zlib_compress(compressor, rows.data(), rows.size(), data.data(), data.size());
        });
        libdeflate_free_compressor(compressor);
        if (made == 0) return false;
        std::printf("| libdeflate level %d%s | %.2f ms | %zu |\n", level,
                    level == 6 ? " (`--effort 1`)" : level == 9 ? " (the default)" : "", ms, made);
    }
    std::vector<std::uint8_t> data(compressBound(static_cast<uLong>(rows.size())));
    uLongf made = 0;
    int status = Z_OK;
    const double ms = least_ms(runs, [&] {
        made = static_cast<uLongf>(data.size());
        status = compress2(data.data(), &made, rows.data(), static_cast<uLong>(rows.size()), Z_DEFAULT_COMPRESSION);
    });
    if (status != Z_OK) return false;
    std::printf("| zlib at its default level | %.2f ms | %lu |\n", ms,
                static_cast<unsigned long>(made));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "levels") == 0) return levels(argv[2], std::atoi(argv[3])) ? 0 : 1;
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: deflate_floor INPUT.png REDUCED.raw OUTPUT.png | deflate_floor levels REDUCED.raw RUNS\n");
        return 2;
    }
    unsigned sum = 0;
    if (!decode(argv[1], sum) || !encode(argv[2], argv[3])) return 1;
    return sum == 0xFFFFFFFFu ? 2 : 0;  // the decoded rows are used
}
