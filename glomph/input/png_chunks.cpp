// SPDX-License-Identifier: GPL-3.0-or-later
// Passing a PNG's chunks to the decoder, holding back the empty ones of
// kinds that need bytes and noting those whose CRC is wrong.
#include "png_chunks.h"
#include "png_format.h"

#include <spng.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace glomph {

namespace {

// The registered ancillary kinds, each of which holds at least one byte.
bool needs_bytes(std::string_view type) {
    constexpr std::string_view kinds[] = {"bKGD", "cHRM", "eXIf", "gAMA", "hIST", "iCCP", "iTXt",
                                          "oFFs", "pCAL", "pHYs", "sBIT", "sCAL", "sPLT", "sRGB",
                                          "sTER", "tEXt", "tIME", "tRNS", "zTXt"};
    return std::find(std::begin(kinds), std::end(kinds), type) != std::end(kinds);
}

std::string type_text(const std::uint8_t* header) {
    return std::string(reinterpret_cast<const char*>(header + 4), 4);
}

int read_failure(const PictureStream& stream) {
    return read_failed(stream) ? SPNG_IO_ERROR : SPNG_IO_EOF;
}

// Reads the next chunk's header, holding back (and noting) every empty
// chunk of a kind that needs bytes; false when the file ends first.
bool next_header(PngChunkReader& reader, int& code) {
    PictureStream& stream = *reader.stream;
    for (;;) {
        // Read into reader.header and not the decoder's buffer, so that a chunk can still be held
        // back once its length and type are known.
        if (read_bytes(stream, reader.header, 8) != 8) {
            code = read_failure(stream);
            return false;
        }
        reader.data_size = png_u32_at(reader.header);
        const std::string type = type_text(reader.header);
        // Bit 0x20 of the type's first letter is its lower case: set in tEXt (0x74), an ancillary
        // chunk, and clear in IDAT (0x49), a critical one.
        reader.ancillary = (reader.header[4] & 0x20) != 0;
        if (!(reader.ancillary && reader.data_size == 0 && needs_bytes(type))) break;
        // With no data, only the CRC remains of the held-back chunk; it is read unchecked so that
        // the loop's next read starts at the following header.
        std::uint8_t crc[4];
        if (read_bytes(stream, crc, 4) != 4) {
            code = read_failure(stream);
            return false;
        }
        note_dropped_chunk(reader, type + " (empty)");
    }
    reader.header_left = 8;
    reader.data_left = reader.data_size;
    reader.crc_left = 4;
    // A chunk's CRC covers its type and data but not its length, so it starts here over the 4 type
    // bytes and read_png_chunks extends it as the data passes.
    reader.crc = static_cast<std::uint32_t>(libdeflate_crc32(0, reader.header + 4, 4));
    reader.stored_crc = 0;
    return true;
}

// The index in kept_kinds_passed of a kept kind of chunk, or -1.
int kept_kind_index(const char* type) {
    for (int i = 0; i < kept_text_kinds; ++i) {
        if (std::memcmp(type, kept_single_kinds[i], 4) == 0) return i;
    }
    // The three text kinds share the one slot after the single kinds, index 5.
    for (const char* text : {"tEXt", "zTXt", "iTXt"}) {
        if (std::memcmp(type, text, 4) == 0) return kept_text_kinds;
    }
    return -1;
}

// Notes what the chunk whose bytes have all passed was.
void chunk_passed(PngChunkReader& reader) {
    // A critical chunk's data is never added to reader.crc, so comparing it with the stored CRC
    // would report damage that is not there.
    if (!reader.ancillary) return;
    const std::string type = type_text(reader.header);
    if (reader.crc != reader.stored_crc) {
        note_dropped_chunk(reader, type + " (bad CRC)");
        return;
    }
    if (const int kind = kept_kind_index(type.c_str()); kind >= 0) ++reader.kept_kinds_passed[kind];
}

}  // namespace

void note_dropped_chunk(PngChunkReader& reader, std::string chunk) {
    constexpr std::size_t listed = 16;
    if (reader.dropped.size() < listed) {
        reader.dropped.push_back(std::move(chunk));
    } else {
        ++reader.more_dropped;
    }
}

std::string dropped_chunks_text(const PngChunkReader& reader) {
    std::string text;
    for (const std::string& chunk : reader.dropped) text += (text.empty() ? "" : ", ") + chunk;
    if (reader.more_dropped > 0) text += " and " + std::to_string(reader.more_dropped) + " more";
    return text;
}

bool png_header_size(const PngChunkReader& reader, std::uint32_t& width, std::uint32_t& height) {
    if (!reader.ihdr_read) return false;
    width = png_u32_at(reader.ihdr);
    height = png_u32_at(reader.ihdr + 4);
    return true;
}

// Works through signature, header, data and CRC by what is left of each, handing over at most the
// rest of the current part per turn. All the state is in `reader`, so a request may end inside any
// part and the next one resumes there, or span several chunks.
int read_png_chunks(PngChunkReader& reader, void* destination, std::size_t length) {
    auto* out = static_cast<std::uint8_t*>(destination);
    while (length > 0) {
        if (reader.header_left > 0) {
            const std::size_t part = std::min(length, reader.header_left);
            std::memcpy(out, reader.header + (8 - reader.header_left), part);
            reader.header_left -= part;
            out += part;
            length -= part;
            continue;
        }
        std::uint64_t left = reader.signature_left;
        // Data goes before CRC; a chunk without data falls straight through to its 4 CRC bytes.
        // Zero here means the chunk is finished, or none has begun, and a new header is needed.
        if (left == 0) left = reader.data_left > 0 ? reader.data_left : reader.crc_left;
        if (left == 0) {
            int code = 0;
            if (!next_header(reader, code)) return code;
            continue;
        }
        // The smaller is taken in 64 bits before narrowing, so the cast cannot lose anything.
        const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(length, left));
        if (read_bytes(*reader.stream, out, part) != part) return read_failure(*reader.stream);
        if (reader.signature_left > 0) {
            reader.signature_left -= part;
        } else if (reader.data_left > 0) {
            if (reader.ancillary)
                reader.crc = static_cast<std::uint32_t>(libdeflate_crc32(reader.crc, out, part));
            // Offset of this part within the chunk's data, as the first 8 bytes of IHDR may come
            // over several calls: 5 bytes are kept at offset 0, then of 8 more only 3 at offset 5,
            // and 5 + 3 == 8 completes them.
            const std::uint64_t at = reader.data_size - reader.data_left;
            if (!reader.ihdr_read && std::memcmp(reader.header + 4, "IHDR", 4) == 0 && at < 8) {
                const std::size_t taken = std::min<std::size_t>(part, 8 - at);
                std::memcpy(reader.ihdr + at, out, taken);
                reader.ihdr_read = at + taken == 8;
            }
            reader.data_left -= part;
        } else {
            // Most significant byte first; the shift carries on correctly when the CRC is split
            // between calls.
            for (std::size_t i = 0; i < part; ++i) reader.stored_crc = reader.stored_crc << 8 | out[i];
            reader.crc_left -= part;
            // The chunk is judged only here, since stored_crc is not whole before its fourth byte.
            if (reader.crc_left == 0) chunk_passed(reader);
        }
        out += part;
        length -= part;
    }
    return 0;
}

}  // namespace glomph
