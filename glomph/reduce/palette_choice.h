// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing a picture's palette from the histogram of its rounded colours.
// When the colours fit, the palette is the colours themselves. Otherwise
// the colours that cover many pixels (backgrounds, flat areas of the user
// interface, text) are kept as they are, the remaining entries go to
// libimagequant's quantiser of the remaining colours weighted by the square
// roots of their counts, and the quantised entries are then refined for
// the RGB error by Lloyd passes (k-means) over all colours, the kept ones
// held fixed; an entry mostly of one colour then becomes that colour.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "palette_histogram.h"
#include "rgb_triple.h"

namespace glomph {

// A colour is kept when it covers at least this share of the pixels
// (parts per million) and is among the most frequent `palette size /
// kept_cap_divisor`. Measured on screen shots: a lower share starves the
// photographs of entries (0.1 % keeps 40 colours of a photo page that the
// quantiser serves better); a quarter of the palette leaves the frequent
// colours of gradients and wallpapers quantised. Weighed by their counts,
// the colours of a page's text edges and wallpaper take nearly every
// quantised entry and a small colourful region (an icon, emoji, a
// photograph in a page) few: measured on the corpus, the square roots of
// the counts halve butteraugli's distance on text pages and Qt Designer,
// lower the worst pixel's error by a third and gain PSNR besides; a cap of
// a quarter or an eighth of the palette for the kept colours changes
// nothing on text pages and costs wallpapers exact flat pixels.
inline constexpr std::uint32_t kept_share_ppm = 1500;
inline constexpr std::uint16_t kept_cap_divisor = 2;
// libimagequant's speed (1 slowest, 10 fastest; measured, 1 to 3 give no
// better palettes after the refinement and cost the 1920 x 1080 shot a
// quarter more time), and the Lloyd passes at most. They end once no entry
// moves farther than `settled_move` (squared levels): measured on the
// screen shot corpus, ending once no entry moves more than one level of one
// gun gives the same PSNR to a hundredth of a dB on every picture and takes
// an eighth less time on the photographs. They also end once a pass lowers
// the error of the colours at their nearest entries by no more than
// `settled_gain_ppm` parts per million of it: measured, 3000 ends the
// photograph pages after 7 to 9 passes of 14 and random noise after 6 of
// 15, and costs the corpus at most 0.02 dB of PSNR (5000 costs 0.03, 20000
// 0.1).
inline constexpr int quantiser_speed = 4;
// A photograph's colours are many (the corpus's photograph pages give the
// quantiser 130,000 to 230,000, screen shots and wallpapers at most
// 11,000): above `many_quantised` it runs at its fastest, and the Lloyd
// passes after it do what its slower settings would. Measured on those
// pages: PSNR by default from 0.03 dB lower (dune) to 0.05 dB higher
// (meadow), in the other dither modes at most 0.04 dB lower, and dune's
// whole run 0.89 s to 0.54 s; on screen shots that speed costs up to
// 0.14 dB.
inline constexpr std::size_t many_quantised = 65536;
inline constexpr int many_quantised_speed = 10;
// More opaque colours than `merged_from` (not kept) reach the quantiser
// and the Lloyd passes merged into cells of `merged_cell` levels a gun,
// each at the mean of its colours: measured, merging smaller histograms
// too costs photo pages 0.2 to 0.5 dB.
inline constexpr std::uint32_t merged_from = 1 << 20;
inline constexpr unsigned merged_cell = 4;
inline constexpr int refinement_passes = 20;
inline constexpr int settled_move = 1;
inline constexpr std::uint32_t settled_gain_ppm = 3000;
// A quantised entry one of whose colours holds this share of its pixels,
// at a squared distance of at most `dominant_reach` from it, becomes that
// colour, and the other entries are refined again around it. Measured, the
// flat pixels of wallpapers gain 3 % exact for a few hundredths of a dB;
// without the reach the letters' edges lose a third of a dB.
inline constexpr std::uint32_t dominant_share_percent = 20;
inline constexpr int dominant_reach = 2;

enum class PaletteOrigin : std::uint8_t { exact, kept_and_quantised, clipped };

struct ChosenPalette {
    PaletteOrigin kind = PaletteOrigin::exact;
    std::uint16_t count = 0;                       // entries
    std::uint16_t kept = 0;                        // entries 0 .. kept-1: kept colours, fixed
    std::array<RgbTriple, 256> colours{};          // premultiplied by the alpha when transparent
    std::array<std::uint8_t, 256> transparency{};  // 255 - alpha of each; 0 when opaque
};

// Entry `i` as a rounded colour is (palette_histogram.h): 0xTTRRGGBB.
constexpr std::uint32_t entry_colour(const ChosenPalette& palette, std::uint16_t i) {
    const RgbTriple c = palette.colours[i];
    return std::uint32_t{palette.transparency[i]} << 24 | std::uint32_t{c.red} << 16 |
           std::uint32_t{c.green} << 8 | c.blue;
}

// The palette of at most `size` (2 to 256) entries for the histogram's
// colours. False with the reason in `error` when the quantiser fails.
bool choose_palette(const ColourHistogram& histogram, std::uint16_t size, ChosenPalette& palette,
                    std::string& error);

}  // namespace glomph
