// SPDX-License-Identifier: GPL-3.0-or-later
// The chunks of a PNG input as they pass from the file to the decoder.
// PNG lets a decoder skip an ancillary chunk it cannot use, so one that is
// damaged never ends the picture's reduction: a known kind that is empty
// (an eXIf of no bytes, say) is held back from the decoder, which would
// refuse the whole file, and one whose CRC is wrong is left for the
// decoder to drop (it drops such chunks). Either is noted, to be reported.
// A critical chunk passes as it is and the decoder refuses it if damaged.
// The header's width and height are kept too, for the size message of a
// picture the decoder cannot even work out the rows of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "picture_stream.h"

namespace glomph {

// The kinds glomph keeps in a PNG output (png_metadata.h) that come once,
// then the text chunks (tEXt, zTXt, iTXt) together.
inline constexpr const char* kept_single_kinds[5] = {"sRGB", "gAMA", "cHRM", "iCCP", "pHYs"};
inline constexpr int kept_text_kinds = 5;

struct PngChunkReader {
    PictureStream* stream = nullptr;
    std::uint64_t signature_left = 8;  // bytes of the signature still to hand over
    std::uint8_t header[8]{};          // the current chunk's length and type
    std::size_t header_left = 0;       // of `header`, still to hand over
    std::uint32_t data_size = 0;       // the current chunk's data
    std::uint64_t data_left = 0;       // of its data, still to hand over
    std::size_t crc_left = 0;          // of its CRC, still to hand over
    bool ancillary = false;            // the current chunk's CRC is checked here
    std::uint32_t crc = 0;             // of its type and data so far
    std::uint32_t stored_crc = 0;      // as the file gives it
    std::uint8_t ihdr[8]{};            // the header's width and height, once read
    bool ihdr_read = false;
    // Of each kept kind (kept_single_kinds, then kept_text_kinds), the
    // chunks that passed whole.
    std::uint32_t kept_kinds_passed[kept_text_kinds + 1]{};
    std::vector<std::string> dropped;  // "eXIf (empty)", "tEXt (bad CRC)": the first few
    std::uint64_t more_dropped = 0;    // past those, however many a hostile file holds
};

// Fills `length` bytes for the decoder: 0, or libspng's SPNG_IO_EOF or
// SPNG_IO_ERROR when the file ends or its read fails first.
int read_png_chunks(PngChunkReader& reader, void* destination, std::size_t length);

// Notes a chunk dropped as damaged; past the first 16 only counts it.
void note_dropped_chunk(PngChunkReader& reader, std::string chunk);

// The chunks noted, for a message: "eXIf (empty), tEXt (bad CRC)" (and "
// and N more"); empty when none.
std::string dropped_chunks_text(const PngChunkReader& reader);

// The width and height the header gives, once its bytes have passed.
bool png_header_size(const PngChunkReader& reader, std::uint32_t& width, std::uint32_t& height);

}  // namespace glomph
