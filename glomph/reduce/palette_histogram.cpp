// SPDX-License-Identifier: GPL-3.0-or-later
// Counting a picture's rounded colours.
#include "palette_histogram.h"

#include <algorithm>

namespace glomph {

namespace {

constexpr std::size_t set_words = (std::size_t{1} << 24) / 64;
constexpr std::size_t used_words = set_words / 64;

// Calls `work` with the number of each word of the set that holds a
// colour, in order.
template <typename Work>
void for_each_used_word(const ColourHistogram& histogram, Work&& work) {
    const std::uint64_t* used = histogram.words_used.data();
    for (std::size_t u = 0; u < used_words; ++u) {
        for (std::uint64_t bits = used[u]; bits != 0; bits &= bits - 1)
            work(u * 64 + static_cast<std::size_t>(__builtin_ctzll(bits)));
    }
}

// Counts the pixels of each colour, a run of equal sums at a time.
void count_runs(std::span<const GunSums> sums, std::uint16_t divisor, const std::uint64_t* seen,
                ColourHistogram& histogram) {
    std::uint32_t* counts = histogram.counts.data();
    std::fill_n(counts, histogram.distinct, 0u);
    const SumRounding rounding(divisor);
    for (std::size_t i = 0; i < sums.size();) {
        std::size_t end = i + 1;
        while (end < sums.size() && sums[end] == sums[i]) ++end;
        counts[colour_number(histogram, seen, rounding.colour(sums[i]))] +=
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
    if (!allocate_colour_sets(sets, 0) || !histogram.word_ranks.resize(set_words) ||
        !histogram.words_used.resize(used_words))
        return false;
    std::uint64_t* seen = sets.seen.get();
    // Only the words that hold a colour are ranked and read again: a small
    // picture's few colours reach a few of the set's 2^18 words.
    std::uint64_t* used = histogram.words_used.data();
    std::fill_n(used, used_words, 0);
    const SumRounding rounding(divisor);
    GunSums previous = ~GunSums{0};  // no sum has this value
    for (const GunSums sum : sums) {
        if (sum == previous) continue;
        previous = sum;
        const std::uint32_t colour = rounding.colour(sum);
        seen[colour / 64] |= std::uint64_t{1} << (colour % 64);
        used[colour / 4096] |= std::uint64_t{1} << (colour / 64 % 64);
    }
    std::uint32_t* ranks = histogram.word_ranks.data();
    std::uint32_t total = 0;
    for_each_used_word(histogram, [&](std::size_t w) {
        ranks[w] = total;
        total += bits_set(seen[w]);
    });
    histogram.distinct = total;
    if (!histogram.colours.resize(total) || !histogram.counts.resize(total)) {
        clear_histogram_set(histogram, sets);
        return false;
    }
    std::uint32_t* colours = histogram.colours.data();
    std::size_t n = 0;
    for_each_used_word(histogram, [&](std::size_t w) {
        for (std::uint64_t bits = seen[w]; bits != 0; bits &= bits - 1)
            colours[n++] =
                static_cast<std::uint32_t>(w * 64) + static_cast<std::uint32_t>(__builtin_ctzll(bits));
    });
    count_runs(sums, divisor, seen, histogram);
    return true;
}

void clear_histogram_set(const ColourHistogram& histogram, ColourSets& sets) {
    if (histogram.sorted) return;  // the set was not used
    // The words marked, not the colours listed: the list is not yet made
    // when memory for it runs out.
    std::uint64_t* seen = sets.seen.get();
    for_each_used_word(histogram, [seen](std::size_t w) { seen[w] = 0; });
}

}  // namespace glomph
