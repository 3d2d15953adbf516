// SPDX-License-Identifier: GPL-3.0-or-later
// Carrying a PNG input's metadata chunks into its PNG output.
#include "png_metadata.h"

namespace {

// libspng's code for a chunk that is not there.
bool absent(int code) { return code == SPNG_ECHUNKAVAIL; }

bool failed(int code, std::string& error) {
    error = std::string("damaged PNG file: ") + spng_strerror(code);
    return false;
}

std::string text_of(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

std::uint32_t scaled_pixels_per_unit(std::uint32_t pixels_per_unit, ScaleRatio scale) {
    // The nearest to Q / P of it, halves up.
    const std::uint64_t twice = 2 * std::uint64_t{pixels_per_unit} * scale.output + scale.input;
    return static_cast<std::uint32_t>(twice / (2 * std::uint64_t{scale.input}));
}

bool read_png_metadata(spng_ctx* input, ScaleRatio scale, PngMetadata& kept, std::string& error) {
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
        phys.ppu_x = scaled_pixels_per_unit(phys.ppu_x, scale);
        phys.ppu_y = scaled_pixels_per_unit(phys.ppu_y, scale);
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
        kept.texts.push_back(PngText{text.type, text.keyword, std::string(text.text, text.length),
                                     text.compression_flag, text_of(text.language_tag),
                                     text_of(text.translated_keyword)});
    }
    return true;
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
