// SPDX-License-Identifier: GPL-3.0-or-later
// Counting a picture's rounded colours.
#include "palette_histogram.h"

#include <algorithm>
#include <array>

#include "engine_messages.h"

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

// The tasks a histogram's sums are counted in: pieces of them in order.
constexpr std::size_t least_counted_sums = std::size_t{1} << 15;
constexpr std::size_t most_counting_tasks = most_tasks;

struct Pieces {
    std::span<const GunSums> sums;
    std::size_t count;

    std::span<const GunSums> operator[](std::size_t i) const {
        const std::size_t first = piece_start(sums.size(), count, i);
        return sums.subspan(first, piece_start(sums.size(), count, i + 1) - first);
    }
};

Pieces pieces_of(std::span<const GunSums> sums, const TaskHook& tasks) {
    return Pieces{
        sums, task_count(sums.size(), least_counted_sums, std::min(most_counting_tasks, tasks.most))};
}

// A task's counts on their way to the shared ones: a few colours' counts
// gathered here, so that the colour of a whole background, met in every
// task, is not added to by all of them at every run.
class PendingCounts {
public:
    explicit PendingCounts(std::uint32_t* counts) : counts_(counts) { numbers_.fill(none); }
    ~PendingCounts() {
        for (std::size_t i = 0; i < ways; ++i) flush(i);
    }
    void add(std::uint32_t number, std::uint32_t count) {
        const std::size_t i = number % ways;
        if (numbers_[i] != number) {
            flush(i);
            numbers_[i] = number;
        }
        pending_[i] += count;
    }

private:
    static constexpr std::size_t ways = 64;
    static constexpr std::uint32_t none = 0xFFFFFFFF;
    void flush(std::size_t i) {
        if (numbers_[i] != none && pending_[i] != 0) shared_add(counts_[numbers_[i]], pending_[i]);
        pending_[i] = 0;
    }
    std::uint32_t* counts_;
    std::array<std::uint32_t, ways> numbers_{};
    std::array<std::uint32_t, ways> pending_{};
};

// Counts the pixels of each colour, a run of equal sums at a time.
bool count_runs(const Pieces& pieces, std::uint16_t divisor, const std::uint64_t* seen,
                const TaskHook& tasks, ColourHistogram& histogram) {
    std::uint32_t* counts = histogram.counts.data();
    std::fill_n(counts, histogram.distinct, 0u);
    const SumRounding rounding(divisor);
    return run_tasks(tasks, pieces.count, [&](std::size_t piece) {
        const std::span<const GunSums> sums = pieces[piece];
        PendingCounts pending(counts);
        const bool fetch = fetches_ahead(histogram);
        for (std::size_t i = 0; i < sums.size();) {
            if (fetch) fetch_ahead(histogram, seen, rounding, sums, i, counts);
            std::size_t end = i + 1;
            while (end < sums.size() && sums[end] == sums[i]) ++end;
            pending.add(colour_number(histogram, seen, rounding.colour(sums[i])),
                        static_cast<std::uint32_t>(end - i));
            i = end;
        }
    });
}

// The histogram of colours with transparency: one key per run of equal
// sums, sorted, made distinct, and each run counted on its colour.
bool count_sorted_colours(const Pieces& pieces, std::uint16_t divisor, const TaskHook& tasks,
                          ColourHistogram& histogram, std::string& error) {
    const std::span<const GunSums> sums = pieces.sums;
    histogram.sorted = true;
    std::size_t runs = 0;
    for (std::size_t i = 0; i < sums.size(); ++i) runs += i == 0 || sums[i] != sums[i - 1];
    if (!histogram.colours.resize(runs)) {
        error = std::string(messages::out_of_memory);
        return false;
    }
    std::uint32_t* colours = histogram.colours.data();
    for (std::size_t i = 0, n = 0; i < sums.size(); ++i) {
        if (i == 0 || sums[i] != sums[i - 1]) colours[n++] = rounded_colour(sums[i], divisor);
    }
    std::sort(colours, colours + runs);
    histogram.distinct = static_cast<std::uint32_t>(std::unique(colours, colours + runs) - colours);
    if (!histogram.counts.resize(histogram.distinct)) {
        error = std::string(messages::out_of_memory);
        return false;
    }
    if (!count_runs(pieces, divisor, nullptr, tasks, histogram)) {
        error = std::string(messages::tasks_not_run);
        return false;
    }
    return true;
}

}  // namespace

bool count_rounded_colours(std::span<const GunSums> sums, std::uint16_t divisor, const TaskHook& tasks,
                           ColourSets& sets, ColourHistogram& histogram, std::string& error) {
    const Pieces pieces = pieces_of(sums, tasks);
    std::array<GunSums, most_counting_tasks> piece_transparency{};
    const auto broken = [&] {
        error = std::string(messages::tasks_not_run);
        return false;
    };
    if (!run_tasks(tasks, pieces.count, [&](std::size_t piece) {
            GunSums transparency = 0;
            for (const GunSums sum : pieces[piece]) transparency |= sum >> 48;
            piece_transparency[piece] = transparency;
        }))
        return broken();
    GunSums transparency = 0;
    for (const GunSums piece : piece_transparency) transparency |= piece;
    if (transparency != 0) {
        histogram.distinct = 0;
        return count_sorted_colours(pieces, divisor, tasks, histogram, error);
    }
    histogram.sorted = false;
    if (!allocate_colour_sets(sets, 0) || !histogram.word_ranks.resize(set_words) ||
        !histogram.words_used.resize(used_words)) {
        error = std::string(messages::out_of_memory);
        return false;
    }
    std::uint64_t* seen = sets.seen.get();
    // Only the words that hold a colour are ranked and read again: a small
    // picture's few colours reach a few of the set's 2^18 words.
    std::uint64_t* used = histogram.words_used.data();
    std::fill_n(used, used_words, 0);
    const SumRounding rounding(divisor);
    const bool marked = run_tasks(tasks, pieces.count, [&](std::size_t piece) {
        GunSums previous = ~GunSums{0};  // no sum has this value
        const std::span<const GunSums> sums = pieces[piece];
        std::size_t changes =
            0;  // sums unlike the one before: once they are many, the set's words are fetched
        for (std::size_t i = 0; i < sums.size(); ++i) {
            const GunSums sum = sums[i];
            if (sum == previous) continue;
            if (++changes * 4 > i && i + fetch_lead < sums.size())
                __builtin_prefetch(seen + rounding.colour(sums[i + fetch_lead]) / 64, 1);
            previous = sum;
            const std::uint32_t colour = rounding.colour(sum);
            const std::uint64_t bit = std::uint64_t{1} << (colour % 64);
            std::uint64_t& word = seen[colour / 64];
            if ((shared_load(word) & bit) != 0) continue;
            shared_or(word, bit);
            const std::uint64_t used_bit = std::uint64_t{1} << (colour / 64 % 64);
            std::uint64_t& used_word = used[colour / 4096];
            if ((shared_load(used_word) & used_bit) == 0) shared_or(used_word, used_bit);
        }
    });
    std::uint32_t* ranks = histogram.word_ranks.data();
    std::uint32_t total = 0;
    for_each_used_word(histogram, [&](std::size_t w) {
        ranks[w] = total;
        total += bits_set(seen[w]);
    });
    histogram.distinct = total;
    if (!marked) {
        clear_histogram_set(histogram, sets);
        return broken();
    }
    if (!histogram.colours.resize(total) || !histogram.counts.resize(total)) {
        clear_histogram_set(histogram, sets);
        error = std::string(messages::out_of_memory);
        return false;
    }
    std::uint32_t* colours = histogram.colours.data();
    std::size_t n = 0;
    for_each_used_word(histogram, [&](std::size_t w) {
        for (std::uint64_t bits = seen[w]; bits != 0; bits &= bits - 1)
            colours[n++] =
                static_cast<std::uint32_t>(w * 64) + static_cast<std::uint32_t>(__builtin_ctzll(bits));
    });
    if (!count_runs(pieces, divisor, seen, tasks, histogram)) {
        clear_histogram_set(histogram, sets);
        return broken();
    }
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
