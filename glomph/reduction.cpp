// Reducing one picture from its source to palette indices.
#include "reduction.h"

#include <new>

namespace {

// Maps every averaged colour, in stored order, first-fit at the state's shift.
void map_averaged(ReductionState& state, const std::vector<std::uint32_t>& averaged, std::uint8_t* indices) {
    std::uint32_t previous = ~std::uint32_t{0};  // no colour has this value
    std::uint8_t previous_index = 0;
    for (std::size_t i = 0; i < averaged.size(); ++i) {
        const std::uint32_t colour = averaged[i];
        // A run of equal colours is searched for once: the repeats take the previous index and
        // only raise that entry's count here, so the counts still cover repeated pixels. The first
        // pixel cannot match, because of the starting value of `previous`.
        if (colour == previous) {
            ++state.output_palette.counts[previous_index];
            indices[i] = previous_index;
            continue;
        }
        // The shift fits, so every colour finds an entry.
        previous_index = map_colour(state, unpack_averaged(colour)).value_or(0);
        previous = colour;
        indices[i] = previous_index;
    }
}

}  // namespace

// True does not by itself mean that indices were produced: when `result.overflow` is set, the
// sizes and both shifts are filled in, but no colour has been mapped and `state` and `colours`
// have not been set here. False comes with a reason in `error`.
bool reduce_picture(PictureSource& source, const PictureRequest& request, PictureWork& work,
                    ReducedPicture& result, std::string& error) {
    result.sizes = pass_sizes(request.engine, source.width, source.height);
    const PassSizes& sizes = result.sizes;
    try {
        // The width is widened first, so the product is computed in std::size_t.
        result.indices.resize(std::size_t{sizes.output_width} * sizes.output_height);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    if (!allocate_pass_work(work.pass, sizes) || !allocate_colour_sets(work.sets)) {
        error = "out of memory";
        return false;
    }
    if (!run_colour_pass(source, sizes, work.pass, error)) return false;

    const FittingShift fitting = smallest_fitting_shift(work.pass.averaged, work.sets);
    result.fitting_shift = fitting.shift;
    result.shift = request.shift.value_or(fitting.shift);
    // A requested shift of 2 where 3 is the smallest that fits stops here, while 3 or more goes
    // on. map_averaged relies on this.
    if (result.shift < fitting.shift) {
        result.overflow = true;
        return true;
    }
    static const BmpHeaderBlock no_colour_table{};
    prepare_state(result.state, no_colour_table);
    result.state.clip_shift = result.shift;
    map_averaged(result.state, work.pass.averaged, result.indices.data());
    result.colours = count_output_colours(result.state);
    return true;
}
