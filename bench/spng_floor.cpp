// SPDX-License-Identifier: GPL-3.0-or-later
// The floor for glomph's timing: what libspng alone costs to decode the
// input screen shot and to encode the reduced picture, at libspng's default
// settings, as glomph uses it. The reduced picture's indices and palette
// are prepared once beforehand from glomph's own output, so that the timed
// run does only the decode and the encode.
//
//   spng_floor prepare REDUCED.png REDUCED.raw    indices and palette to a raw file
//   spng_floor INPUT.png REDUCED.raw OUTPUT.png   decode INPUT, encode REDUCED to OUTPUT
#include <spng.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Raw {  // on disk: width, height, depth, entries, the PLTE, then the packed rows
    std::uint32_t width, height, depth, entries;
    spng_plte plte;
    std::vector<std::uint8_t> rows;
};

int prepare(const char* reduced, const char* raw_name) {
    std::FILE* in = std::fopen(reduced, "rb");
    if (in == nullptr) return 1;
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_file(ctx, in);
    spng_ihdr ihdr{};
    Raw raw{};
    if (spng_get_ihdr(ctx, &ihdr) != 0 || ihdr.color_type != SPNG_COLOR_TYPE_INDEXED ||
        spng_get_plte(ctx, &raw.plte) != 0) {
        return 1;
    }
    std::size_t size = 0;
    spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size);
    raw.rows.resize(size);
    if (spng_decode_image(ctx, raw.rows.data(), size, SPNG_FMT_PNG, 0) != 0) return 1;
    spng_ctx_free(ctx);
    std::fclose(in);
    std::FILE* out = std::fopen(raw_name, "wb");
    const std::uint32_t head[4] = {ihdr.width, ihdr.height, ihdr.bit_depth, raw.plte.n_entries};
    std::fwrite(head, sizeof head, 1, out);
    std::fwrite(&raw.plte, sizeof raw.plte, 1, out);
    std::fwrite(raw.rows.data(), 1, raw.rows.size(), out);
    return std::fclose(out) == 0 ? 0 : 1;
}

int floor_run(const char* input, const char* raw_name, const char* output) {
    // Decode the input as glomph does: progressively, a row at a time.
    std::FILE* in = std::fopen(input, "rb");
    if (in == nullptr) return 1;
    spng_ctx* decoder = spng_ctx_new(0);
    spng_set_png_file(decoder, in);
    spng_ihdr ihdr{};
    if (spng_get_ihdr(decoder, &ihdr) != 0) return 1;
    std::vector<std::uint8_t> row(std::size_t{ihdr.width} * 3);
    if (spng_decode_image(decoder, nullptr, 0, SPNG_FMT_RGB8, SPNG_DECODE_PROGRESSIVE) != 0) return 1;
    int code = 0;
    unsigned sum = 0;
    do {
        code = spng_decode_row(decoder, row.data(), row.size());
        sum += row[0];
    } while (code == 0);
    if (code != SPNG_EOI) return 1;
    spng_ctx_free(decoder);
    std::fclose(in);

    std::FILE* raw_file = std::fopen(raw_name, "rb");
    if (raw_file == nullptr) return 1;
    std::uint32_t head[4];
    Raw raw{};
    if (std::fread(head, sizeof head, 1, raw_file) != 1 ||
        std::fread(&raw.plte, sizeof raw.plte, 1, raw_file) != 1) {
        return 1;
    }
    const std::size_t row_bytes = (std::size_t{head[0]} * head[2] + 7) / 8;
    raw.rows.resize(row_bytes * head[1]);
    if (std::fread(raw.rows.data(), 1, raw.rows.size(), raw_file) != raw.rows.size()) return 1;
    std::fclose(raw_file);

    std::FILE* out = std::fopen(output, "wb");
    spng_ctx* encoder = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_png_file(encoder, out);
    spng_ihdr out_ihdr{head[0], head[1], static_cast<std::uint8_t>(head[2]), SPNG_COLOR_TYPE_INDEXED, 0,
                       0,       0};
    spng_set_ihdr(encoder, &out_ihdr);
    spng_set_plte(encoder, &raw.plte);
    if (spng_encode_image(encoder, raw.rows.data(), raw.rows.size(), SPNG_FMT_PNG,
                          SPNG_ENCODE_FINALIZE) != 0)
        return 1;
    spng_ctx_free(encoder);
    std::fclose(out);
    return sum == 0xFFFFFFFFu ? 2 : 0;  // the decoded rows are used
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "prepare") == 0) return prepare(argv[2], argv[3]);
    if (argc == 4) return floor_run(argv[1], argv[2], argv[3]);
    std::fprintf(stderr,
                 "usage: spng_floor prepare REDUCED.png REDUCED.raw | spng_floor INPUT.png REDUCED.raw "
                 "OUTPUT.png\n");
    return 2;
}
