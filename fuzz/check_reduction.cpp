// SPDX-License-Identifier: GPL-3.0-or-later
// The rules every reduction keeps, checked on the bytes and state a run left.
#include "check_reduction.h"

#include <algorithm>
#include <cstring>

#include "engines.h"

using namespace glomph;

namespace {

// Checks what a run left behind against expectations computed here a second time, from the header
// block, the stored rows and the raw output bytes. run_sizes supplies the dimensions that both
// check_reduction and check_finalised measure the output by, and expected_pixel recomputes single
// pixels from their input block. Each check returns the first broken rule it meets, or
// Broken::nothing. Within check_reduction the order matters, as later steps index rows by counts
// that earlier steps have established.
constexpr std::uint16_t stride_of(std::uint16_t width) {
    return static_cast<std::uint16_t>((width + 3u) / 4u * 4u);
}

// A little-endian field of the block, read from its file offset.
template <typename Field>
Field field_at(const BmpHeaderBlock& block, std::size_t offset) {
    Field value;
    // Copied rather than cast, because a field such as the one at offset 18 need not be aligned
    // for its type. The block must lie in memory just as it does in the file.
    std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(&block) + offset, sizeof value);
    return value;
}

// Above `limit` as the header tests mean it: upper 16 bits set, or lower 16 bits above it.
bool above(std::uint32_t value, std::uint32_t limit) {
    // A negative width or height has its upper bits set and so counts as above. 65536 does too,
    // although its lower half is 0.
    return (value >> 16) != 0 || (value & 0xFFFFu) > limit;
}

// The bits of each gun that clipping by `shift` keeps.
std::uint8_t kept_bits(std::int16_t shift) {
    // Shift 3 keeps 0xF8. The two tests also keep the shift count in range, since shifting by a
    // negative or too large count is undefined.
    if (shift <= 0) return 0xFF;
    if (shift >= 8) return 0;
    return static_cast<std::uint8_t>(0xFFu << shift);
}

// The colour-table entry of index x, straight from the header block.
struct Guns {
    // Wide enough for the weighted sums, which reach 9 * 255 = 2295 per gun.
    std::uint32_t red, green, blue;
};
Guns table_colour(const BmpHeaderBlock& block, std::uint8_t x) {
    const RGBQUAD& quad = block.info.bmiColors[x];
    return Guns{quad.rgbRed, quad.rgbGreen, quad.rgbBlue};
}

void add_weighted(Guns& sum, const Guns& colour, std::uint32_t weight) {
    sum.red += weight * colour.red;
    sum.green += weight * colour.green;
    sum.blue += weight * colour.blue;
}

// What output pixel (o, d) must hold: its block's weighted sum divided, clipped.
RgbTriple expected_pixel(Engine engine, const BmpHeaderBlock& block,
                         std::span<const std::uint8_t> stored_rows, std::uint16_t input_width,
                         std::uint32_t o, std::uint16_t d, std::int16_t clip_shift) {
    // stored_rows is packed at input_width bytes a row, without the fill bytes that the file's
    // stride adds.
    const auto pixel = [&](std::uint32_t row, std::uint32_t column) {
        return table_colour(block, stored_rows[std::size_t{row} * input_width + column]);
    };
    Guns sum{0, 0, 0};
    std::uint32_t divisor = 0;
    if (engine == Engine::three_to_two) {
        // Output rows 2g and 2g+1 come from stored rows 3g (first), 3g+1 (middle), 3g+2 (third);
        // output columns 2t and 2t+1 from corners 3t and 3t+2, both with centre 3t+1.
        const std::uint32_t group = o / 2;
        // For output pixel o = 3, d = 2 the group is 1, so the outer row is 5, the middle row 4,
        // the centre column 4 and the corner column 3.
        const std::uint32_t outer = o % 2 == 0 ? 3 * group : 3 * group + 2;
        const std::uint32_t middle = 3 * group + 1;
        const std::uint32_t centre = 3u * (d / 2u) + 1;
        const std::uint32_t corner = d % 2 == 0 ? centre - 1 : centre + 1;
        add_weighted(sum, pixel(outer, corner), 4);
        add_weighted(sum, pixel(outer, centre), 2);
        add_weighted(sum, pixel(middle, corner), 2);
        add_weighted(sum, pixel(middle, centre), 1);
        // The weights 4 + 2 + 2 + 1 add up to the divisor, so a block of one colour gives that
        // colour back before clipping.
        divisor = 9;
    } else {
        // Output pixel o = 3, d = 2 adds rows 6 and 7 at columns 4 and 5.
        for (std::uint32_t row = 2 * o; row < 2 * o + 2; ++row) {
            for (std::uint32_t column = 2u * d; column < 2u * d + 2; ++column) {
                add_weighted(sum, pixel(row, column), 1);
            }
        }
        divisor = 4;
    }
    // The division comes before the clipping: a sum of 1000 over 9 gives 111, which shift 3 clips
    // to 104.
    const std::uint8_t kept = kept_bits(clip_shift);
    return RgbTriple{static_cast<std::uint8_t>((sum.red / divisor) & kept),
                     static_cast<std::uint8_t>((sum.green / divisor) & kept),
                     static_cast<std::uint8_t>((sum.blue / divisor) & kept)};
}

// Whether two of the colours are equal: sorted, equal ones stand side by side.
bool has_repeats(std::span<const RgbTriple> colours) {
    // Holds at most palette_size colours, so a longer span must not be passed. Only the first n
    // entries are set, which is why the sort and the search stop there.
    std::array<std::uint32_t, palette_size> packed;
    std::size_t n = 0;
    for (const RgbTriple& colour : colours) {
        packed[n++] = std::uint32_t{colour.red} << 16 | std::uint32_t{colour.green} << 8 | colour.blue;
    }
    std::sort(packed.begin(), packed.begin() + n);
    return std::adjacent_find(packed.begin(), packed.begin() + n) != packed.begin() + n;
}

bool same_sizes(const EngineSizes& core, const RunSizes& expected) {
    return core.input_width == expected.input_width && core.input_stride == expected.input_stride &&
           core.output_width == expected.output_width && core.output_stride == expected.output_stride &&
           core.used_height == expected.used_height && core.output_height == expected.output_height;
}

}  // namespace

// Dividing before multiplying drops incomplete groups: 100 x 50 at 3:2 uses 48 rows and gives 66 x
// 32 with stride 68, while at 2:1 it gives 50 x 25 with stride 52. The width is cut to its low 16
// bits and the height is taken as unsigned, so a negative height becomes a very large one.
RunSizes run_sizes(Engine engine, std::int32_t biWidth, std::int32_t biHeight) {
    RunSizes sizes{};
    sizes.input_width = static_cast<std::uint16_t>(static_cast<std::uint32_t>(biWidth) & 0xFFFFu);
    sizes.input_stride = stride_of(sizes.input_width);
    const auto height = static_cast<std::uint32_t>(biHeight);
    if (engine == Engine::three_to_two) {
        sizes.output_width = static_cast<std::uint16_t>(sizes.input_width / 3 * 2);
        sizes.used_height = height / 3 * 3;
        sizes.output_height = height / 3 * 2;
        sizes.rows_per_group = 3;
        sizes.output_rows_per_group = 2;
    } else {
        sizes.output_width = static_cast<std::uint16_t>(sizes.input_width / 2);
        sizes.used_height = height / 2 * 2;
        sizes.output_height = height / 2;
        sizes.rows_per_group = 2;
        sizes.output_rows_per_group = 1;
    }
    sizes.output_stride = stride_of(sizes.output_width);
    return sizes;
}

// The block must equal the start of the file, with zeros where the file is too short: for a
// 20-byte file, offsets 20 to 1077 must be 0.
Broken check_header_read(const BmpHeaderBlock& block, std::span<const std::uint8_t> file) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&block);
    for (std::size_t i = 0; i < header_block_size; ++i) {
        const std::uint8_t expected = i < file.size() ? file[i] : 0;
        if (bytes[i] != expected) return Broken::header_read;
    }
    return Broken::nothing;
}

// Bit i of the expected mask stands for test i in the array's order, and the tests do not stop at
// the first failure. A width of 900 with 24 bits per pixel must give 2 + 16 = 18 if the other
// fields pass.
Broken check_header_tests(const BmpHeaderBlock& block, HeaderFailures failures) {
    const bool failed[5] = {
        field_at<std::uint32_t>(block, 30) != 0,         // biCompression
        above(field_at<std::uint32_t>(block, 18), 800),  // biWidth
        above(field_at<std::uint32_t>(block, 22), 600),  // biHeight
        field_at<std::uint16_t>(block, 26) != 1,         // biPlanes
        field_at<std::uint16_t>(block, 28) != 8,         // biBitCount
    };
    unsigned expected = 0;
    for (unsigned i = 0; i < 5; ++i) {
        if (failed[i]) expected |= 1u << i;
    }
    return failures == expected ? Broken::nothing : Broken::header_tests;
}

// Only overflow excuses missing rows. A run that stopped early for another reason is reported as a
// broken output length when rows are lacking.
Broken check_reduction(const ReductionRun& run) {
    const BITMAPINFOHEADER& info = run.header.info.bmiHeader;
    const RunSizes sizes = run_sizes(run.engine, info.biWidth, info.biHeight);
    const EngineSizes core_sizes = engine_sizes(run.engine, info.biWidth, info.biHeight);
    if (!same_sizes(core_sizes, sizes)) return Broken::engine_sizes;

    // Header block, then whole rows of output_stride bytes, whole groups of them.
    if (run.output.size() < header_block_size) return Broken::output_length;
    if (std::memcmp(run.output.data(), &run.header, header_block_size) != 0) {
        return Broken::provisional_header;
    }
    const std::span<const std::uint8_t> rows = run.output.subspan(header_block_size);
    const bool overflow = run.state.palette_overflow != 0;
    std::uint32_t rows_written = 0;
    std::uint32_t groups_done = 0;
    // With an output width of 0, as from 2 input columns at 3:2, rows take no bytes and cannot be
    // counted from the length. The full height is assumed, since the pass still fetches its rows.
    if (sizes.output_stride == 0) {
        if (!rows.empty()) return Broken::output_length;
        rows_written = sizes.output_height;
        groups_done = sizes.used_height / sizes.rows_per_group;
    } else {
        if (rows.size() % sizes.output_stride != 0) return Broken::output_length;
        rows_written = static_cast<std::uint32_t>(rows.size() / sizes.output_stride);
        if (rows_written > sizes.output_height) return Broken::output_length;
        if (!overflow && rows_written != sizes.output_height) return Broken::output_length;
        // The pass stops after the group that raised the overflow, and that group is still
        // written, so at least one group is there and none is cut in half.
        if (overflow && (rows_written == 0 || rows_written % sizes.output_rows_per_group != 0)) {
            return Broken::output_length;
        }
        groups_done = rows_written / sizes.output_rows_per_group;
    }
    // The pass announces each row just before fetching it, so both counts must agree. At 3:2, 64
    // bytes of rows with stride 8 are 8 output rows, 4 groups and 12 fetched rows.
    const std::uint32_t rows_fetched = groups_done * sizes.rows_per_group;
    if (!run.announcements_in_order || run.rows_announced != rows_fetched) {
        return Broken::row_announcements;
    }

    // The palette: entries 0 .. n-1 in use with distinct clipped colours, the rest free and black.
    const OutputPalette& palette = run.state.output_palette;
    // Counts the leading entries in use. An entry used after a gap is not counted here, but the
    // loop over the rest finds it.
    std::uint32_t in_use = 0;
    while (in_use < palette_size && palette.counts[in_use] != 0) ++in_use;
    // A colour can only fail to find an entry when the palette is full.
    if (overflow && in_use != palette_size) return Broken::palette_overflow;
    for (std::uint32_t j = in_use; j < palette_size; ++j) {
        if (palette.counts[j] != 0 || !(palette.colours[j] == RgbTriple{0, 0, 0})) {
            return Broken::palette_prefix;
        }
    }
    if (has_repeats(std::span(palette.colours).first(in_use))) return Broken::palette_repeats;
    // For shift 3 this is 0x07. Joining the guns with OR below tests the three of them at once.
    const std::uint8_t dropped = static_cast<std::uint8_t>(~kept_bits(run.state.clip_shift));
    for (std::uint32_t j = 0; j < in_use; ++j) {
        const RgbTriple& colour = palette.colours[j];
        if (((colour.red | colour.green | colour.blue) & dropped) != 0) return Broken::palette_unclipped;
    }

    // The pixels: every index in use, met in index order; every fill byte 0.
    std::array<std::uint32_t, palette_size> occurrences{};
    // The lowest index not met so far. New colours take the next free entry, so indices 0, 0, 1,
    // 0, 2 pass, while 0, 2 fails because 1 was skipped.
    std::uint32_t next_new = 0;
    for (std::uint32_t r = 0; r < rows_written && sizes.output_stride != 0; ++r) {
        const std::span<const std::uint8_t> row =
            rows.subspan(std::size_t{r} * sizes.output_stride, sizes.output_stride);
        for (std::uint16_t d = 0; d < sizes.output_width; ++d) {
            const std::uint8_t index = row[d];
            if (index >= in_use) return Broken::index_beyond_palette;
            if (index > next_new) return Broken::first_fit_order;
            if (index == next_new) ++next_new;
            ++occurrences[index];
        }
        for (std::uint16_t d = sizes.output_width; d < sizes.output_stride; ++d) {
            if (row[d] != 0) return Broken::fill_bytes;
        }
    }
    // An entry marked as used that no pixel shows would leave next_new short of in_use.
    if (next_new != in_use) return Broken::first_fit_order;

    // Without overflow every pixel was mapped once; with it, some kept an earlier byte.
    std::uint64_t unmapped = 0;
    for (std::uint32_t j = 0; j < palette_size; ++j) {
        // Tested before the subtraction, which is unsigned and would wrap if an entry claimed more
        // uses than there are pixels.
        if (occurrences[j] < palette.counts[j]) return Broken::usage_counts;
        unmapped += occurrences[j] - palette.counts[j];
    }
    // A pixel that found no entry has a byte in the row but no count in the palette, so an
    // overflow must leave a surplus and a complete run must leave none.
    if (overflow ? unmapped == 0 : unmapped != 0) return Broken::usage_counts;

    // Callers may leave stored_rows empty to skip this comparison. After an overflow it is skipped
    // too, because unmapped pixels do not show their own colour.
    if (!run.stored_rows.empty() && !overflow) {
        // expected_pixel indexes stored_rows without a bounds check, so the length has to be
        // settled first.
        if (run.stored_rows.size() < std::size_t{sizes.used_height} * sizes.input_width) {
            return Broken::pixel_colours;
        }
        for (std::uint32_t o = 0; o < rows_written && sizes.output_stride != 0; ++o) {
            for (std::uint16_t d = 0; d < sizes.output_width; ++d) {
                const std::uint8_t index = rows[std::size_t{o} * sizes.output_stride + d];
                const RgbTriple expected = expected_pixel(run.engine, run.header, run.stored_rows,
                                                          sizes.input_width, o, d, run.state.clip_shift);
                if (!(palette.colours[index] == expected)) return Broken::pixel_colours;
            }
        }
    }

    // Compares the total only: each fetched row adds input_width counts, and fill bytes add none.
    // The sum is kept in 64 bits so that it cannot wrap.
    std::uint64_t counted = 0;
    for (const std::uint32_t n : run.state.InputHistogram) counted += n;
    if (counted != std::uint64_t{rows_fetched} * sizes.input_width) return Broken::input_histogram;
    return Broken::nothing;
}

// Finalising may change the header block alone: the length must stay the same and the pixel rows
// must match byte for byte.
Broken check_finalised(const ReductionRun& run, std::span<const std::uint8_t> finalised) {
    if (finalised.size() != run.output.size() || finalised.size() < header_block_size) {
        return Broken::finalised_file;
    }
    if (std::memcmp(finalised.data() + header_block_size, run.output.data() + header_block_size,
                    finalised.size() - header_block_size) != 0) {
        return Broken::finalised_file;
    }
    const BITMAPINFOHEADER& info = run.header.info.bmiHeader;
    const RunSizes sizes = run_sizes(run.engine, info.biWidth, info.biHeight);
    const OutputPalette& palette = run.state.output_palette;
    std::uint32_t in_use = 0;
    // Counts used entries wherever they stand, without relying on the unbroken prefix that
    // check_reduction tests.
    for (const std::uint32_t count : palette.counts) in_use += count != 0 ? 1 : 0;

    // The block written out field by field at its file offsets.
    std::array<std::uint8_t, header_block_size> expected;
    // Starting from the provisional header means that a field not overwritten below must come
    // through finalising unchanged.
    std::memcpy(expected.data(), &run.header, header_block_size);
    // Writes the lowest byte first whatever the machine's byte order: 1078 becomes 36 04 00 00 in
    // hexadecimal.
    const auto put32 = [&](std::size_t offset, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i)
            expected[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    const auto length = static_cast<std::uint32_t>(finalised.size());
    put32(2, length);                       // bfSize
    put32(10, header_block_size);           // bfOffBits
    put32(18, sizes.output_width);          // biWidth
    put32(22, sizes.output_height);         // biHeight
    put32(34, length - header_block_size);  // biSizeImage
    put32(46, palette_size);                // biClrUsed
    put32(50, in_use);                      // biClrImportant
    // Free entries are compared as well, as the file holds the whole table.
    for (std::size_t j = 0; j < palette_size; ++j) {
        const RgbTriple& colour = palette.colours[j];
        // The table follows the 14-byte and 40-byte headers. Entry 255 starts at 1074 and ends at
        // 1077, the last byte of the block.
        const std::size_t at = 54 + 4 * j;
        expected[at] = colour.blue;
        expected[at + 1] = colour.green;
        expected[at + 2] = colour.red;
        expected[at + 3] = 0;
    }
    return std::memcmp(finalised.data(), expected.data(), header_block_size) == 0
               ? Broken::nothing
               : Broken::finalised_file;
}
