// SPDX-License-Identifier: GPL-3.0-or-later
// Reducing one picture from its source to palette indices.
#include "reduction.h"
#include "engine_messages.h"

#include <cstring>
#include <new>

namespace glomph {

namespace {

// Maps every averaged colour, in stored order, first-fit at the state's
// shift. A run of one colour (most of a screen shot) is mapped once.
void map_averaged(ReductionState& state, const WorkArray<std::uint32_t>& averaged,
                  std::uint8_t* indices) {
    // Equal neighbours are taken as one run: `end` stops at the first different colour or at the
    // end of the array, and `i` then jumps to it, so an empty array maps nothing. Stored order
    // must be kept, since first-fit mapping depends on which colours came before.
    const std::uint32_t* colours = averaged.data();
    const std::size_t count = averaged.size();
    for (std::size_t i = 0; i < count;) {
        const std::uint32_t colour = colours[i];
        std::size_t end = i + 1;
        while (end < count && colours[end] == colour) ++end;
        // The shift fits, so every colour finds an entry.
        const std::uint8_t index = map_colour(state, unpack_averaged(colour)).value_or(0);
        // The run's first pixel went through map_colour, so only the others are added here: a run
        // of 5 adds 4, a run of 1 adds 0.
        state.output_palette.counts[index] += static_cast<std::uint32_t>(end - i - 1);
        std::memset(indices + i, index, end - i);
        i = end;
    }
}

// The summed squared error of the clipped colours against the averaged ones.
std::uint64_t clipping_error(const ReducedPicture& picture, const WorkArray<std::uint32_t>& averaged) {
    // One pixel adds at most 3 x 255 x 255 = 195075, which fits an int, but a 32-bit total could
    // overflow after some 22000 such pixels.
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < averaged.size(); ++i) {
        const RgbTriple from = unpack_averaged(averaged.data()[i]);
        const RgbTriple to = picture.output_palette.colours[picture.indices.data()[i]];
        const int r = from.red - to.red, g = from.green - to.green, b = from.blue - to.blue;
        total += static_cast<std::uint64_t>(r * r + g * g + b * b);
    }
    return total;
}

// The palette step, once the pass has kept the sums.
bool choose_and_map(const PictureRequest& request, PictureWork& work, ReducedPicture& result,
                    std::string& error) {
    const std::span<const GunSums> sums{work.pass.sums.data(), work.pass.sums.size()};
    const auto divisor = static_cast<std::uint16_t>(sum_divisor(result.sizes.scale));
    if (!count_rounded_colours(sums, divisor, request.tasks, work.sets, work.histogram, error))
        return false;
    MappedPicture mapped;
    // `block` borrows the histogram and the seen set, so both must stay filled until
    // map_to_palette has returned.
    const BlockSums block{sums, result.sizes.blocks.output_width, divisor, &work.histogram,
                          work.sets.seen.get()};
    const bool done =
        choose_palette(work.histogram, request.colours, work.palette, error) &&
        map_to_palette(block, work.palette, request.dither, request.tasks, result.indices.data(),
                       work.mapping, result.output_palette, mapped, error);
    // Clearing comes before the test of `done`, so that a failed choice or mapping also leaves the
    // work areas ready for the worker's next picture.
    clear_histogram_set(work.histogram, work.sets);
    if (!done) return false;
    result.transparency = mapped.transparency;
    result.palette = work.palette.kind;
    result.kept = work.palette.kept;
    result.colours = count_output_colours(result.output_palette);
    // Taken from the entries in use: 256 colours of which 200 were kept give 56.
    if (result.palette == PaletteOrigin::kept_and_quantised)
        result.quantised = static_cast<std::uint16_t>(result.colours - result.kept);
    result.psnr = peak_signal_to_noise(mapped.squared_error, 3 * std::uint64_t{sums.size()}, divisor);
    return true;
}

}  // namespace

std::string shift_overflow_message(std::int16_t shift, std::int16_t fitting_shift) {
    return "needs more than 256 colours at shift " + std::to_string(shift) + "; shift " +
           std::to_string(fitting_shift) + " fits";
}

bool reduce_picture(PictureSource& source, const PictureRequest& request, PictureWork& work,
                    std::string& error) {
    // The result lives in the reused work areas, so values of the last picture are reset before
    // any early return can leave them standing.
    ReducedPicture& result = work.picture;
    result.sizes = pass_sizes(request.scale, request.clipping, source.width, source.height);
    result.overflow = false;
    result.colours = 0;
    result.clip_shift = 0;
    result.kept = result.quantised = 0;
    result.psnr.reset();
    result.transparency = {};
    const PassSizes& sizes = result.sizes;
    // The indices are sized first because the colour sets are allocated from their count; the
    // first failure skips the rest.
    if (!result.indices.resize(std::size_t{sizes.blocks.output_width} * sizes.blocks.output_height) ||
        !allocate_pass_work(work.pass, sizes) ||
        (request.clipping && !allocate_colour_sets(work.sets, result.indices.size()))) {
        error = std::string(messages::out_of_memory);
        return false;
    }
    if (!ready_rows(source, request.tasks, error) ||
        !run_colour_pass(source, sizes, work.pass, request.tasks, error))
        return false;
    // The rows stay no longer beside the colour step's tables.
    release_rows(source);
    if (!request.clipping) return choose_and_map(request, work, result, error);
    result.palette = PaletteOrigin::clipped;

    const FittingShift fitting =
        search_fitting_shift({work.pass.averaged.data(), work.pass.averaged.size()}, work.sets);
    result.fitting_shift = fitting.shift;
    const std::int16_t shift = request.shift.value_or(fitting.shift);
    // With a fitting shift of 4, a request for 2 stops here, successful but with the indices
    // unwritten and clip_shift still 0; a request for 5 is carried out as asked.
    if (shift < fitting.shift) {
        result.overflow = true;
        return true;
    }
    static const BmpHeaderBlock no_colour_table{};
    ReductionState& state = work.clipping;
    prepare_state(state, no_colour_table);
    // Set before map_averaged, which maps at the state's shift.
    state.clip_shift = shift;
    map_averaged(state, work.pass.averaged, result.indices.data());
    result.clip_shift = shift;
    result.output_palette = state.output_palette;
    result.colours = count_output_colours(result.output_palette);
    // clipping_error reads the result's indices and palette, so both are filled by now. The scale
    // is 1 because whole 8-bit levels are compared, where the palette step passes its divisor.
    result.psnr = peak_signal_to_noise(clipping_error(result, work.pass.averaged),
                                       3 * std::uint64_t{work.pass.averaged.size()}, 1);
    return true;
}

}  // namespace glomph
