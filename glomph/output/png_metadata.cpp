// SPDX-License-Identifier: GPL-3.0-or-later
// Carrying a PNG input's metadata chunks into its PNG output.
#include "png_metadata.h"

#include <string_view>

#include "png_format.h"
#include "png_input.h"
#include "deflate_pieces.h"
#include "png_output.h"

namespace glomph {

namespace {

// libspng's code for a chunk that is not there.
bool absent(int code) { return code == SPNG_ECHUNKAVAIL; }

// The constant false lets a caller set the message and leave in one `return`, and lets
// `absent(code) || failed(code, error)` give true for a missing chunk but false with a reason for
// a real error.
bool failed(int code, std::string& error) {
    error = png_error_text(code);
    return false;
}

// A std::string may not be built from a null pointer, so a null field becomes an empty string.
std::string text_of(const char* text) { return text != nullptr ? text : ""; }

// A text that gives the old file's dates, as tIME does: date:create,
// date:modify, date:timestamp and the like.
bool describes_old_file(std::string_view keyword) { return keyword.starts_with("date:"); }

// Appends to `kept.texts` without clearing it, so calls on two decoders add up in order. A decoder
// with no text chunk counts as success.
bool read_texts(spng_ctx* input, PngMetadata& kept, std::string& error) {
    std::uint32_t count = 0;
    // With a null array libspng gives only the count; the second call fills a vector of exactly
    // that size.
    if (int code = spng_get_text(input, nullptr, &count); code != 0) {
        return absent(code) || failed(code, error);
    }
    std::vector<spng_text> texts(count);
    if (int code = spng_get_text(input, texts.data(), &count); code != 0) return failed(code, error);
    for (const spng_text& text : texts) {
        if (describes_old_file(text.keyword)) continue;
        // Copied into strings of its own, since libspng's pointers last no longer than its
        // context. The text is taken by its length, not up to a NUL.
        kept.texts.push_back(PngText{text.type, text.keyword, std::string(text.text, text.length),
                                     text.compression_flag, text_of(text.language_tag),
                                     text_of(text.translated_keyword)});
    }
    return true;
}

}  // namespace

// At 3:2, 5669 gives (2 x 5669 x 2 + 3) / 6 = 3779; at 2:1, 5 gives (10 + 2) / 4 = 3, the half
// going up. The sum is in 64 bits because doubling a large 32-bit density would wrap.
// `scale.input` must not be 0.
std::uint32_t scaled_pixels_per_unit(std::uint32_t pixels_per_unit, ScaleRatio scale) {
    // The nearest to Q / P of it, halves up.
    const std::uint64_t twice = 2 * std::uint64_t{pixels_per_unit} * scale.output + scale.input;
    // Fits 32 bits as long as the output side of the ratio is no larger than the input side.
    return static_cast<std::uint32_t>(twice / (2 * std::uint64_t{scale.input}));
}

// On failure `kept` may already hold the chunks read before the damaged one.
bool read_png_metadata(PngInput& png, ScaleRatio scale, PngMetadata& kept, std::string& error) {
    spng_ctx* const input = png.context;
    spng_ctx* const after_data = png_chunks_after_data(png, error);
    if (after_data == nullptr) return false;
    // Must come before the texts are fetched, or those behind the picture data would be missed.
    if (int code = spng_decode_chunks(after_data); code != 0) return failed(code, error);

    // The pattern for each single chunk: code 0 fills the optional, an absent chunk leaves it
    // empty, and any other code ends the reading.
    std::uint8_t intent = 0;
    if (int code = spng_get_srgb(input, &intent); code == 0) {
        kept.srgb_intent = intent;
    } else if (!absent(code)) {
        return failed(code, error);
    }
    std::uint32_t gamma = 0;
    if (int code = spng_get_gama_int(input, &gamma); code == 0) {
        kept.gamma = gamma;
    } else if (!absent(code)) {
        return failed(code, error);
    }
    spng_chrm_int chromaticities{};
    if (int code = spng_get_chrm_int(input, &chromaticities); code == 0) {
        kept.chromaticities = chromaticities;
    } else if (!absent(code)) {
        return failed(code, error);
    }
    spng_iccp iccp{};
    if (int code = spng_get_iccp(input, &iccp); code == 0) {
        // The profile is binary, so its length bounds the copy.
        kept.icc_profile = PngIccProfile{
            iccp.profile_name, std::vector<char>(iccp.profile, iccp.profile + iccp.profile_len)};
    } else if (!absent(code)) {
        return failed(code, error);
    }
    spng_phys phys{};
    if (int code = spng_get_phys(input, &phys); code == 0) {
        // Unit 0 gives only the pixels' aspect ratio, which the reduction
        // keeps (it scales both sides alike); unit 1 is a density.
        if (phys.unit_specifier != 0) {
            phys.ppu_x = scaled_pixels_per_unit(phys.ppu_x, scale);
            phys.ppu_y = scaled_pixels_per_unit(phys.ppu_y, scale);
        }
        // Stored after the scaling, so the writer puts these numbers out unchanged.
        kept.pixel_size = phys;
    } else if (!absent(code)) {
        return failed(code, error);
    }

    // The texts before the picture data, and those after it when another
    // decoder read them.
    if (!read_texts(input, kept, error)) return false;
    // With a single decoder the first call has already taken the texts from both sides of the
    // picture data; a second would store each one twice.
    return after_data == input || read_texts(after_data, kept, error);
}

void note_malformed_chunks(const PngMetadata& kept, PngChunkReader& chunks) {
    // In the order of kept_single_kinds.
    const bool found[kept_text_kinds] = {kept.srgb_intent.has_value(), kept.gamma.has_value(),
                                         kept.chromaticities.has_value(), kept.icc_profile.has_value(),
                                         kept.pixel_size.has_value()};
    // `kept_text_kinds` serves twice: as the number of single kinds, and as the index of the text
    // counter that follows them in `kept_kinds_passed`.
    for (int i = 0; i < kept_text_kinds; ++i) {
        if (chunks.kept_kinds_passed[i] > 0 && !found[i])
            note_dropped_chunk(chunks, kept_single_kinds[i] + std::string(" (malformed)"));
    }
    const std::uint32_t texts = chunks.kept_kinds_passed[kept_text_kinds];
    // The test also keeps the unsigned subtraction from wrapping.
    if (texts > kept.texts.size()) {
        const std::size_t lost = texts - kept.texts.size();
        note_dropped_chunk(chunks, std::to_string(lost) + (lost == 1 ? " text chunk" : " text chunks") +
                                       " (malformed)");
    }
}

namespace {

// The NUL separates a field from the next; a chunk's last field goes without, as the chunk's
// length ends it.
void append_text(std::vector<std::uint8_t>& data, const std::string& text, bool with_nul) {
    data.insert(data.end(), text.begin(), text.end());
    if (with_nul) data.push_back(0);
}

void append_compressed(std::vector<std::uint8_t>& data, const void* bytes, std::size_t size) {
    const AreaBytes stream = zlib_stream(static_cast<const std::uint8_t*>(bytes), size, png_chunk_level);
    data.insert(data.end(), stream.begin(), stream.end());
}

}  // namespace

void append_metadata_before_palette(std::vector<std::uint8_t>& file, const PngMetadata& kept) {
    // One buffer serves all the chunks, so it is cleared before each reuse; otherwise a chunk
    // would begin with the previous one's bytes.
    std::vector<std::uint8_t> data;
    if (kept.chromaticities) {
        const spng_chrm_int& c = *kept.chromaticities;
        for (std::uint32_t value : {c.white_point_x, c.white_point_y, c.red_x, c.red_y, c.green_x,
                                    c.green_y, c.blue_x, c.blue_y})
            append_png_u32(data, value);
        append_png_chunk(file, "cHRM", data.data(), data.size());
    }
    if (kept.gamma) {
        data.clear();
        append_png_u32(data, *kept.gamma);
        append_png_chunk(file, "gAMA", data.data(), data.size());
    }
    if (kept.icc_profile) {
        data.clear();
        append_text(data, kept.icc_profile->name, true);
        data.push_back(0);  // deflate
        append_compressed(data, kept.icc_profile->profile.data(), kept.icc_profile->profile.size());
        append_png_chunk(file, "iCCP", data.data(), data.size());
    }
    if (kept.srgb_intent) append_png_chunk(file, "sRGB", &*kept.srgb_intent, 1);
}

void append_metadata_after_palette(std::vector<std::uint8_t>& file, const PngMetadata& kept) {
    std::vector<std::uint8_t> data;
    if (kept.pixel_size) {
        append_png_u32(data, kept.pixel_size->ppu_x);
        append_png_u32(data, kept.pixel_size->ppu_y);
        data.push_back(kept.pixel_size->unit_specifier);
        append_png_chunk(file, "pHYs", data.data(), data.size());
    }
    for (const PngText& text : kept.texts) {
        data.clear();
        append_text(data, text.keyword, true);
        if (text.type == SPNG_TEXT) {
            append_text(data, text.text, false);
            append_png_chunk(file, "tEXt", data.data(), data.size());
        } else if (text.type == SPNG_ZTXT) {
            data.push_back(0);  // deflate
            append_compressed(data, text.text.data(), text.text.size());
            append_png_chunk(file, "zTXt", data.data(), data.size());
        } else {
            // Any nonzero flag is written as 1. The method byte after it is present even for plain
            // text, because the iTXt fields are found by position.
            data.push_back(text.compressed != 0 ? 1 : 0);
            data.push_back(0);  // deflate
            append_text(data, text.language, true);
            append_text(data, text.translated_keyword, true);
            if (text.compressed != 0) {
                append_compressed(data, text.text.data(), text.text.size());
            } else {
                append_text(data, text.text, false);
            }
            append_png_chunk(file, "iTXt", data.data(), data.size());
        }
    }
}

}  // namespace glomph
