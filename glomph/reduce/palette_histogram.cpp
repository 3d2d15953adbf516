// SPDX-License-Identifier: GPL-3.0-or-later
// Counting a picture's rounded colours.
#include "palette_histogram.h"

#include <algorithm>

namespace glomph {

namespace {

constexpr std::size_t set_words = (std::size_t{1} << 24) / 64;

}  // namespace

namespace {

// Counts the pixels of each colour, a run of equal sums at a time.
void count_runs(std::span<const GunSums> sums, std::uint16_t divisor, const std::uint64_t* seen,
                ColourHistogram& histogram) {
    std::uint32_t* counts = histogram.counts.data();
    std::fill_n(counts, histogram.distinct, 0u);
    for (std::size_t i = 0; i < sums.size();) {
        std::size_t end = i + 1;
        while (end < sums.size() && sums[end] == sums[i]) ++end;
        counts[colour_number(histogram, seen, rounded_colour(sums[i], divisor))] +=
            static_cast<std::uint32_t>(end - i);
        i = end;
    }
}

// The histogram of colours with transparency: one key per run of equal
// sums, sorted, made distinct, and each run counted on its colour.
bool count_sorted_colours(std::span<const GunSums> sums, std::uint16_t divisor,
                          ColourHistogram& histogram) {
    histogram.sorted = true;
    std::size_t runs = 0;
    for (std::size_t i = 0; i < sums.size(); ++i) runs += i == 0 || sums[i] != sums[i - 1];
    if (!histogram.colours.resize(runs)) return false;
    std::uint32_t* colours = histogram.colours.data();
    for (std::size_t i = 0, n = 0; i < sums.size(); ++i) {
        if (i == 0 || sums[i] != sums[i - 1]) colours[n++] = rounded_colour(sums[i], divisor);
    }
    std::sort(colours, colours + runs);
    histogram.distinct = static_cast<std::uint32_t>(std::unique(colours, colours + runs) - colours);
    if (!histogram.counts.resize(histogram.distinct)) return false;
    count_runs(sums, divisor, nullptr, histogram);
    return true;
}

}  // namespace

bool count_rounded_colours(std::span<const GunSums> sums, std::uint16_t divisor, ColourSets& sets,
                           ColourHistogram& histogram) {
    GunSums transparency = 0;
    for (const GunSums sum : sums) transparency |= sum >> 48;
    if (transparency != 0) {
        histogram.distinct = 0;
        return count_sorted_colours(sums, divisor, histogram);
    }
    histogram.sorted = false;
    if (!allocate_colour_sets(sets, 0) || !histogram.word_ranks.resize(set_words)) return false;
    std::uint64_t* seen = sets.seen.get();
    GunSums previous = ~GunSums{0};  // no sum has this value
    for (const GunSums sum : sums) {
        if (sum == previous) continue;
        previous = sum;
        const std::uint32_t colour = rounded_colour(sum, divisor);
        seen[colour / 64] |= std::uint64_t{1} << (colour % 64);
    }
    std::uint32_t* ranks = histogram.word_ranks.data();
    std::uint32_t total = 0;
    for (std::size_t w = 0; w < set_words; ++w) {
        ranks[w] = total;
        total += static_cast<std::uint32_t>(__builtin_popcountll(seen[w]));
    }
    histogram.distinct = total;
    if (!histogram.colours.resize(total) || !histogram.counts.resize(total)) {
        clear_histogram_set(histogram, sets);
        return false;
    }
    std::uint32_t* colours = histogram.colours.data();
    for (std::size_t w = 0, n = 0; w < set_words; ++w) {
        for (std::uint64_t bits = seen[w]; bits != 0; bits &= bits - 1)
            colours[n++] =
                static_cast<std::uint32_t>(w * 64) + static_cast<std::uint32_t>(__builtin_ctzll(bits));
    }
    count_runs(sums, divisor, seen, histogram);
    return true;
}

void clear_histogram_set(const ColourHistogram& histogram, ColourSets& sets) {
    if (histogram.sorted) return;  // the set was not used
    std::uint64_t* seen = sets.seen.get();
    for (std::uint32_t i = 0; i < histogram.distinct; ++i) seen[histogram.colours.data()[i] / 64] = 0;
}

}  // namespace glomph
