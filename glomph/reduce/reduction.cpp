// Reducing one picture from its source to palette indices.
#include "reduction.h"

#include <cstring>
#include <new>

namespace {

// Maps every averaged colour, in stored order, first-fit at the state's
// shift. A run of one colour (most of a screen shot) is mapped once.
void map_averaged(ReductionState& state, const WorkArray<std::uint32_t>& averaged,
                  std::uint8_t* indices) {
    const std::uint32_t* colours = averaged.data();
    const std::size_t count = averaged.size();
    for (std::size_t i = 0; i < count;) {
        const std::uint32_t colour = colours[i];
        std::size_t end = i + 1;
        while (end < count && colours[end] == colour) ++end;
        // The shift fits, so every colour finds an entry.
        const std::uint8_t index = map_colour(state, unpack_averaged(colour)).value_or(0);
        state.output_palette.counts[index] += static_cast<std::uint32_t>(end - i - 1);
        std::memset(indices + i, index, end - i);
        i = end;
    }
}

}  // namespace

bool reduce_picture(PictureSource& source, const PictureRequest& request, PictureWork& work,
                    std::string& error) {
    ReducedPicture& result = work.picture;
    result.sizes = pass_sizes(request.engine, source.width, source.height);
    result.overflow = false;
    result.colours = 0;
    const PassSizes& sizes = result.sizes;
    if (!result.indices.resize(std::size_t{sizes.output_width} * sizes.output_height) ||
        !allocate_pass_work(work.pass, sizes) ||
        !allocate_colour_sets(work.sets, result.indices.size())) {
        error = "out of memory";
        return false;
    }
    if (!run_colour_pass(source, sizes, work.pass, error)) return false;

    const FittingShift fitting =
        smallest_fitting_shift({work.pass.averaged.data(), work.pass.averaged.size()}, work.sets);
    result.fitting_shift = fitting.shift;
    const std::int16_t shift = request.shift.value_or(fitting.shift);
    if (shift < fitting.shift) {
        result.overflow = true;
        return true;
    }
    static const BmpHeaderBlock no_colour_table{};
    prepare_state(result.state, no_colour_table);
    result.state.clip_shift = shift;
    map_averaged(result.state, work.pass.averaged, result.indices.data());
    result.colours = count_output_colours(result.state);
    return true;
}
