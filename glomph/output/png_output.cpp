// SPDX-License-Identifier: GPL-3.0-or-later
// The PNG writer: the chunks written here, the picture data deflated by
// libdeflate (in pieces when it is big, deflate_pieces.h).
#include "png_output.h"

#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <vector>

#include "bitmap_rows.h"
#include "deflate_pieces.h"
#include "pixel_rows.h"
#include "png_format.h"
#include "png_metadata.h"
#include "engine_messages.h"

namespace glomph {

namespace {

// Filters `row` (`size` bytes, the one above it `above`, zeros for the top
// row) with filter `type` into `out`; a pixel is one byte at every depth
// of a palette picture.
void filter_row(int type, const std::uint8_t* row, const std::uint8_t* above, std::size_t size,
                std::uint8_t* out) {
    for (std::size_t i = 0; i < size; ++i) {
        const int left = i > 0 ? row[i - 1] : 0;
        const int up = above[i];
        const int up_left = i > 0 ? above[i - 1] : 0;
        int predicted = 0;
        switch (type) {
        case 1: predicted = left; break;
        case 2: predicted = up; break;
        case 3: predicted = (left + up) / 2; break;
        case 4: predicted = png_paeth(left, up, up_left); break;
        default: break;
        }
        out[i] = static_cast<std::uint8_t>(row[i] - predicted);
    }
}

// The filter whose bytes, taken as signed, sum smallest in magnitude: the
// usual guess at which will deflate best.
int chosen_filter(const std::uint8_t* row, const std::uint8_t* above, std::size_t size,
                  std::vector<std::uint8_t>& trial) {
    int best = 0;
    std::uint64_t best_sum = UINT64_MAX;
    for (int type = 0; type < 5; ++type) {
        filter_row(type, row, above, size, trial.data());
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < size; ++i)
            sum += static_cast<unsigned>(std::abs(static_cast<std::int8_t>(trial[i])));
        if (sum < best_sum) best = type, best_sum = sum;
    }
    return best;
}

// The written palette's order: `place[i]` is where entry i goes; sorted,
// darkest first, so that neighbouring pixels of a gradient or a photograph
// have neighbouring indices and their rows filter to small differences.
// Unfiltered rows deflate to the same size in any order at 8 bits a pixel.
std::vector<std::uint8_t> palette_places(const ReducedPicture& picture, bool sorted) {
    std::vector<std::uint8_t> order(256);
    std::iota(order.begin(), order.end(), 0);
    if (sorted) {
        const auto& colours = picture.output_palette.colours;
        // The luma of Rec. 601, in thousandths.
        const auto luma = [&colours](std::uint8_t i) {
            return 299 * colours[i].red + 587 * colours[i].green + 114 * colours[i].blue;
        };
        std::stable_sort(order.begin(), order.begin() + picture.colours,
                         [&luma](std::uint8_t a, std::uint8_t b) { return luma(a) < luma(b); });
    }
    std::vector<std::uint8_t> place(256);
    for (std::uint32_t i = 0; i < 256; ++i) place[order[i]] = static_cast<std::uint8_t>(i);
    return place;
}

// What makes the picture's rows as the file stores them: top row first,
// each a filter byte and the packed indices.
struct RowPacking {
    const ReducedPicture* picture;
    std::uint8_t depth;
    const std::uint8_t* place;
    bool filtering;
    std::size_t row_size;  // without the filter byte
};

// Makes rows first .. first + count - 1 (DeflateRows::fill).
void pack_rows(const void* context, std::size_t first, std::size_t count, std::uint8_t* out) {
    const RowPacking& packing = *static_cast<const RowPacking*>(context);
    const ReducedPicture& picture = *packing.picture;
    const std::uint32_t width = picture.sizes.blocks.output_width;
    const std::uint32_t height = picture.sizes.blocks.output_height;
    // Indices are stored bottom row first.
    const auto indices_of = [&](std::size_t y) {
        return picture.indices.data() + std::size_t{height - 1 - y} * width;
    };
    const std::size_t row_size = packing.row_size;
    if (!packing.filtering) {  // filter type 0: the packed row itself
        for (std::size_t y = first; y < first + count; ++y) {
            std::uint8_t* row = out + (row_size + 1) * (y - first);
            row[0] = 0;
            pack_row(indices_of(y), packing.depth, width, packing.place, row + 1);
        }
        return;
    }
    std::vector<std::uint8_t> above(row_size), row(row_size), trial(row_size);
    if (first > 0) pack_row(indices_of(first - 1), packing.depth, width, packing.place, above.data());
    for (std::size_t y = first; y < first + count; ++y) {
        std::uint8_t* stored = out + (row_size + 1) * (y - first);
        pack_row(indices_of(y), packing.depth, width, packing.place, row.data());
        const int type = chosen_filter(row.data(), above.data(), row_size, trial);
        stored[0] = static_cast<std::uint8_t>(type);
        filter_row(type, row.data(), above.data(), row_size, stored + 1);
        row.swap(above);
    }
}

}  // namespace

std::string png_too_small_message(ScaleRatio scale) {
    // Only the console reducers' crop (--shift) can leave no pixel.
    return scale == ScaleRatio{2, 1}
               ? "too small for a PNG output at --shift: 2:1 needs at least 2 x 2 pixels"
               : "too small for a PNG output at --shift: 3:2 needs at least 3 x 3 pixels";
}

bool write_png_output(const ByteWriter& output, const ReducedPicture& picture, std::string& error,
                      const PngMetadata* kept, int effort, const TaskHook& tasks) {
    const PassSizes& sizes = picture.sizes;
    const std::uint8_t depth = png_bit_depth(picture.colours);
    const PngEffortPlan plan = png_effort_plan(effort);
    std::vector<std::uint8_t> head{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    AreaBytes data;
    try {
        // The picture data: the smallest of the trials.
        const std::size_t row_size = packed_row_size(sizes.blocks.output_width, depth);
        const auto deflated = [&](const std::vector<std::uint8_t>& place, bool filtering, AreaBytes& stream) {
            const RowPacking packing{&picture, depth, place.data(), filtering, row_size};
            const DeflateRows rows{pack_rows, &packing, sizes.blocks.output_height, row_size + 1};
            if (zlib_stream_of_rows(rows, plan.level, tasks, stream)) return true;
            error = std::string(messages::tasks_not_run);
            return false;
        };
        std::vector<std::uint8_t> place = palette_places(picture, false);
        if (!deflated(place, false, data)) return false;
        if (plan.try_filters) {
            std::vector<std::uint8_t> sorted =
                palette_places(picture, picture.palette != PaletteOrigin::clipped);
            AreaBytes trial;
            if (!deflated(sorted, true, trial)) return false;
            if (trial.size() < data.size()) data.swap(trial), place.swap(sorted);
        }

        std::vector<std::uint8_t> header;
        append_png_u32(header, sizes.blocks.output_width);
        append_png_u32(header, sizes.blocks.output_height);
        header.insert(header.end(), {depth, 3, 0, 0, 0});  // palette colour, not interlaced
        append_png_chunk(head, "IHDR", header.data(), header.size());
        if (kept != nullptr) append_metadata_before_palette(head, *kept);
        // The entries' colours as they show where opaque, and (tRNS) their
        // alpha up to the last entry that is not opaque.
        std::vector<std::uint8_t> palette(3 * std::size_t{picture.colours});
        std::vector<std::uint8_t> alphas(picture.colours, 255);
        std::size_t alphas_written = 0;
        for (std::uint32_t i = 0; i < picture.colours; ++i) {
            const RgbTriple colour = picture.output_palette.colours[i];
            const unsigned alpha = 255u - picture.transparency[i];
            std::uint8_t* entry = palette.data() + 3 * std::size_t{place[i]};
            entry[0] = divided_by_alpha(colour.red, alpha);
            entry[1] = divided_by_alpha(colour.green, alpha);
            entry[2] = divided_by_alpha(colour.blue, alpha);
            alphas[place[i]] = static_cast<std::uint8_t>(alpha);
            if (alpha != 255) alphas_written = std::max<std::size_t>(alphas_written, place[i] + 1u);
        }
        append_png_chunk(head, "PLTE", palette.data(), palette.size());
        if (alphas_written != 0) append_png_chunk(head, "tRNS", alphas.data(), alphas_written);
        if (kept != nullptr) append_metadata_after_palette(head, *kept);
    } catch (const std::bad_alloc&) {
        error = std::string(messages::out_of_memory);
        return false;
    }

    const auto write = [&output](const std::uint8_t* bytes, std::size_t size) {
        return output.write(output.context, bytes, size);
    };
    int failed = write(head.data(), head.size());
    // A chunk holds less than 2^31 bytes.
    constexpr std::size_t chunk_most = std::size_t{1} << 30;
    for (std::size_t at = 0; failed == 0 && at < data.size(); at += chunk_most) {
        const std::size_t size = std::min(chunk_most, data.size() - at);
        // The chunk's length and type, its data from `data` itself, its CRC.
        std::vector<std::uint8_t> frame;
        append_png_u32(frame, static_cast<std::uint32_t>(size));
        frame.insert(frame.end(), {'I', 'D', 'A', 'T'});
        append_png_u32(frame, static_cast<std::uint32_t>(libdeflate_crc32(
                                  libdeflate_crc32(0, frame.data() + 4, 4), data.data() + at, size)));
        failed = write(frame.data(), 8);
        if (failed == 0) failed = write(data.data() + at, size);
        if (failed == 0) failed = write(frame.data() + 8, 4);
    }
    if (failed == 0) {
        std::vector<std::uint8_t> end;
        append_png_chunk(end, "IEND", nullptr, 0);
        failed = write(end.data(), end.size());
    }
    if (failed != 0) {
        error = std::strerror(failed);
        return false;
    }
    return true;
}

}  // namespace glomph
