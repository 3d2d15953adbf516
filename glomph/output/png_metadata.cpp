// SPDX-License-Identifier: GPL-3.0-or-later
// Carrying a PNG input's metadata chunks into its PNG output.
#include "png_metadata.h"

#include <string_view>
#include "png_input.h"

namespace {

// libspng's code for a chunk that is not there.
bool absent(int code) { return code == SPNG_ECHUNKAVAIL; }

bool failed(int code, std::string& error) {
    error = png_error_text(code);
    return false;
}

std::string text_of(const char* text) { return text != nullptr ? text : ""; }

// A text that gives the old file's dates, as tIME does: date:create,
// date:modify, date:timestamp and the like.
bool describes_old_file(std::string_view keyword) { return keyword.starts_with("date:"); }

}  // namespace

std::uint32_t scaled_pixels_per_unit(std::uint32_t pixels_per_unit, Engine engine) {
    const std::uint64_t ppu = pixels_per_unit;
    // The nearest of 2/3 or 1/2 of it.
    return static_cast<std::uint32_t>(engine == Engine::three_to_two ? (4 * ppu + 3) / 6
                                                                     : (ppu + 1) / 2);
}

bool read_png_metadata(spng_ctx* input, Engine engine, PngMetadata& kept, std::string& error) {
    if (int code = spng_decode_chunks(input); code != 0) return failed(code, error);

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
            phys.ppu_x = scaled_pixels_per_unit(phys.ppu_x, engine);
            phys.ppu_y = scaled_pixels_per_unit(phys.ppu_y, engine);
        }
        kept.pixel_size = phys;
    } else if (!absent(code)) {
        return failed(code, error);
    }

    std::uint32_t count = 0;
    if (int code = spng_get_text(input, nullptr, &count); code != 0) {
        return absent(code) || failed(code, error);
    }
    std::vector<spng_text> texts(count);
    if (int code = spng_get_text(input, texts.data(), &count); code != 0) return failed(code, error);
    for (const spng_text& text : texts) {
        if (describes_old_file(text.keyword)) continue;
        kept.texts.push_back(PngText{text.type, text.keyword, std::string(text.text, text.length),
                                     text.compression_flag, text_of(text.language_tag),
                                     text_of(text.translated_keyword)});
    }
    return true;
}

void note_malformed_chunks(const PngMetadata& kept, PngChunkReader& chunks) {
    // In the order of kept_single_kinds.
    const bool found[kept_text_kinds] = {kept.srgb_intent.has_value(), kept.gamma.has_value(),
                                         kept.chromaticities.has_value(), kept.icc_profile.has_value(),
                                         kept.pixel_size.has_value()};
    for (int i = 0; i < kept_text_kinds; ++i) {
        if (chunks.kept_kinds_passed[i] > 0 && !found[i])
            note_dropped_chunk(chunks, kept_single_kinds[i] + std::string(" (malformed)"));
    }
    const std::uint32_t texts = chunks.kept_kinds_passed[kept_text_kinds];
    if (texts > kept.texts.size()) {
        const std::size_t lost = texts - kept.texts.size();
        note_dropped_chunk(chunks, std::to_string(lost) + (lost == 1 ? " text chunk" : " text chunks") +
                                       " (malformed)");
    }
}

int write_png_metadata(spng_ctx* output, const PngMetadata& kept) {
    int code = 0;
    if (kept.srgb_intent) code = spng_set_srgb(output, *kept.srgb_intent);
    if (code == 0 && kept.gamma) code = spng_set_gama_int(output, *kept.gamma);
    if (code == 0 && kept.chromaticities) {
        spng_chrm_int chromaticities = *kept.chromaticities;
        code = spng_set_chrm_int(output, &chromaticities);
    }
    // libspng copies neither the profile nor the texts before encoding:
    // `kept` outlives the encoder.
    if (code == 0 && kept.icc_profile) {
        spng_iccp iccp{};
        kept.icc_profile->name.copy(iccp.profile_name, sizeof iccp.profile_name - 1);
        iccp.profile_len = kept.icc_profile->profile.size();
        iccp.profile = const_cast<char*>(kept.icc_profile->profile.data());
        code = spng_set_iccp(output, &iccp);
    }
    if (code == 0 && kept.pixel_size) {
        spng_phys phys = *kept.pixel_size;
        code = spng_set_phys(output, &phys);
    }
    if (code == 0 && !kept.texts.empty()) {
        std::vector<spng_text> texts(kept.texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const PngText& text = kept.texts[i];
            texts[i].type = text.type;
            text.keyword.copy(texts[i].keyword, sizeof texts[i].keyword - 1);
            texts[i].length = text.text.size();
            texts[i].text = const_cast<char*>(text.text.c_str());
            texts[i].compression_flag = text.compressed;
            texts[i].language_tag = const_cast<char*>(text.language.c_str());
            texts[i].translated_keyword = const_cast<char*>(text.translated_keyword.c_str());
        }
        code = spng_set_text(output, texts.data(), static_cast<std::uint32_t>(texts.size()));
    }
    return code;
}
