// SPDX-License-Identifier: GPL-3.0-or-later
// Colour clipping and the first-fit output palette, checked against a
// plain linear scan of the 256 entries written here, and the state reset.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bitmap_fixture.h"
#include "colour_mapping.h"

using namespace glomph;

namespace {

// The palette rule spelled out: clip, then the first entry that is free
// (count, read as signed, at most 0) or holds the same colour.
struct ReferencePalette {
    // Compared whole with the state's palette at the end of a sequence, so unclaimed entries must
    // be black in both.
    std::array<RgbTriple, 256> colours{};
    // Zeroed here, so a new palette starts with 256 free entries. Claiming sets a count to 1 and
    // each later match adds one.
    std::array<std::uint32_t, 256> counts{};
    bool overflow = false;
};

// Shifting right and back drops the low bits: 0x81 at shift 4 becomes 8, then 0x80. The two early
// returns also keep counts such as -3 or 100 away from the shift operators, where they would be
// undefined.
std::uint8_t reference_clip(std::uint8_t gun, int shift) {
    if (shift <= 0) return gun;
    if (shift >= 8) return 0;
    return static_cast<std::uint8_t>((gun >> shift) << shift);
}

// Entries are claimed from the front and not released, so the first free one marks the end of
// those in use. Stopping there cannot miss a match further on.
std::optional<std::uint8_t> reference_map(ReferencePalette& palette, RgbTriple colour, int shift) {
    const RgbTriple clipped{reference_clip(colour.red, shift), reference_clip(colour.green, shift),
                            reference_clip(colour.blue, shift)};
    for (std::size_t j = 0; j < 256; ++j) {
        // A free entry is taken whatever colour it holds, and its count restarts at 1 instead of
        // being incremented.
        if (static_cast<std::int32_t>(palette.counts[j]) <= 0) {
            palette.colours[j] = clipped;
            palette.counts[j] = 1;
            return static_cast<std::uint8_t>(j);
        }
        if (palette.colours[j] == clipped) {
            ++palette.counts[j];
            return static_cast<std::uint8_t>(j);
        }
    }
    // Only the flag changes when no entry fits. The palette stays usable, so a later colour that
    // is already in it still gets its index.
    palette.overflow = true;
    return std::nullopt;
}

// Colour sequences of several kinds: few colours, just under, at and over
// 256, many more, and repeats of early colours after the palette is full.
std::vector<RgbTriple> colour_sequence(int kind, std::mt19937& random) {
    // Drawn as int because the standard distribution does not accept 8-bit types. The range 0 to
    // 255 makes the casts below lossless.
    std::uniform_int_distribution<int> byte(0, 255);
    // Braced initialisers are evaluated left to right, so red, green and blue take their draws in
    // a fixed order.
    auto any_colour = [&] {
        return RgbTriple{static_cast<std::uint8_t>(byte(random)),
                         static_cast<std::uint8_t>(byte(random)),
                         static_cast<std::uint8_t>(byte(random))};
    };
    std::vector<RgbTriple> pool;
    switch (kind) {
    case 0: pool.push_back(any_colour()); break;
    // The pool sizes are upper bounds on the distinct colours: random draws may repeat, and
    // clipping can merge more.
    case 1:
        for (int i = 0; i < 255; ++i) pool.push_back(any_colour());
        break;
    case 2:
        for (int i = 0; i < 256; ++i) pool.push_back(any_colour());
        break;
    case 3:
        for (int i = 0; i < 257; ++i) pool.push_back(any_colour());
        break;
    case 4: {  // guns from a few values that clipping merges: 343 colours, black among them
        // At shift 0 the 343 colours are distinct and overflow the palette. At shift 4 the guns
        // fall to 0, 16, 128 and 240, which leaves 64 colours and no overflow.
        const std::uint8_t guns[] = {0, 1, 15, 16, 17, 128, 255};
        for (auto r : guns)
            for (auto g : guns)
                for (auto b : guns) pool.push_back({r, g, b});
        break;
    }
    default:
        for (int i = 0; i < 2000; ++i) pool.push_back(any_colour());
        break;
    }
    std::vector<RgbTriple> sequence;
    const std::size_t length = 1500;
    // Both bounds are inclusive, hence the minus one. The switch puts at least one colour in the
    // pool, so this cannot wrap below zero.
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
    for (std::size_t i = 0; i < length; ++i) {
        // A first stretch in pool order (so every pool colour is met), then picks
        // from the pool, early ones favoured so that known colours recur.
        if (i < pool.size() && i < 600) {
            sequence.push_back(pool[i]);
        } else if (i % 3 == 0) {
            // The remainder is never larger than the pick itself, so the index stays valid even
            // for a pool of one colour.
            sequence.push_back(pool[pick(random) % 8]);
        } else {
            sequence.push_back(pool[pick(random)]);
        }
        // This also fires at i = 0 and adds 16 entries in all, so a sequence holds 1516 colours.
        if (i % 97 == 0) sequence.push_back(sequence.back());  // a run of one colour
    }
    return sequence;
}

TEST(MapColour, SameIndicesAsFirstFitLinearScan) {
    const int shifts[] = {-3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 31, 100};
    auto state = std::make_unique<ReductionState>();
    const BmpHeaderBlock block{};
    // The seed is fixed, but the generator runs on through all the loops. Adding, removing or
    // reordering a case changes the sequences of those after it.
    std::mt19937 random(20240601);
    for (const int shift : shifts) {
        for (int kind = 0; kind < 6; ++kind) {
            for (int seed = 0; seed < 3; ++seed) {
                SCOPED_TRACE("shift " + std::to_string(shift) + ", kind " + std::to_string(kind) +
                             ", sequence " + std::to_string(seed));
                const std::vector<RgbTriple> sequence = colour_sequence(kind, random);
                // One state serves every sequence: prepare_state must reset it all.
                prepare_state(*state, block);
                state->clip_shift = static_cast<std::int16_t>(shift);
                // Made anew for each sequence, to match the state that was just reset.
                ReferencePalette reference;
                std::size_t mismatches = 0;
                for (std::size_t i = 0; i < sequence.size(); ++i) {
                    // An index depends on the colours mapped before it, so both sides must see the
                    // same colours in the same order, one call each.
                    const auto expected = reference_map(reference, sequence[i], shift);
                    const auto got = map_colour(*state, sequence[i]);
                    // Comparing the flag after each colour also checks the moment it is raised,
                    // not just its final value.
                    if (got != expected || (state->palette_overflow != 0) != reference.overflow) {
                        // Only the first four differences are printed. The total is checked after
                        // the loop.
                        if (++mismatches < 5) ADD_FAILURE() << "colour " << i << " mapped differently";
                    }
                }
                EXPECT_EQ(mismatches, 0u);
                EXPECT_EQ(state->output_palette.colours, reference.colours);
                EXPECT_EQ(state->output_palette.counts, reference.counts);
                EXPECT_EQ(state->clip_shift, shift);
            }
        }
    }
}

TEST(MapColour, OverflowOnlyAtThe257thColourAndKnownColoursStillMap) {
    auto state = std::make_unique<ReductionState>();
    prepare_state(*state, BmpHeaderBlock{});
    state->clip_shift = 0;
    // With no clipping the 256 reds stay distinct, so red i must claim entry i.
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(map_colour(*state, RgbTriple{static_cast<std::uint8_t>(i), 0, 0}), i);
        ASSERT_EQ(state->palette_overflow, 0);
    }
    EXPECT_EQ(map_colour(*state, RgbTriple{0, 1, 0}), std::nullopt);
    EXPECT_NE(state->palette_overflow, 0);
    EXPECT_EQ(map_colour(*state, RgbTriple{200, 0, 0}), 200);
    EXPECT_EQ(map_colour(*state, RgbTriple{0, 1, 0}), std::nullopt);
    EXPECT_NE(state->palette_overflow, 0);  // stays raised
    // One for the claim in the loop and one for the repeat after the overflow.
    EXPECT_EQ(state->output_palette.counts[200], 2u);
    // The refused colour must not have displaced an entry.
    EXPECT_EQ(count_output_colours(*state), 256u);
}

TEST(ClipColour, ClearsTheLowBits) {
    struct Case {
        int shift;
        RgbTriple expected;
    } const cases[] = {
        {-3, {0xFF, 0x81, 0x0F}}, {0, {0xFF, 0x81, 0x0F}}, {1, {0xFE, 0x80, 0x0E}},
        {4, {0xF0, 0x80, 0x00}},  {7, {0x80, 0x80, 0x00}}, {8, {0, 0, 0}},
        {9, {0, 0, 0}},           {31, {0, 0, 0}},         {100, {0, 0, 0}},
        {32767, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("shift " + std::to_string(c.shift));
        EXPECT_EQ(clip_colour(RgbTriple{0xFF, 0x81, 0x0F}, static_cast<std::int16_t>(c.shift)),
                  c.expected);
    }
}

TEST(PrepareState, TakesColourTableAndResetsEverythingButTheShift) {
    fixture::Picture picture = fixture::filled_picture(1, 1);
    for (std::size_t i = 0; i < 256; ++i) {
        // The casts keep the low eight bits: entry 100 gets red 300 - 256 = 44, green 200 and blue
        // 100. Blue equals the index, so no two entries are alike.
        picture.colours[i] = RgbTriple{static_cast<std::uint8_t>(3 * i),
                                       static_cast<std::uint8_t>(2 * i), static_cast<std::uint8_t>(i)};
    }
    const fixture::Bytes bytes = fixture::bitmap_bytes(picture);
    BmpHeaderBlock block{};
    std::memcpy(&block, bytes.data(), sizeof block);

    auto state = std::make_unique<ReductionState>();
    // The state is dirtied before the reset, so that a field left over from an earlier run would
    // show up below.
    state->clip_shift = 6;
    state->InputHistogram.fill(5);
    state->output_palette.counts.fill(9);
    state->output_palette.colours.fill(RgbTriple{1, 1, 1});
    state->palette_overflow = 1;
    prepare_state(*state, block);

    EXPECT_EQ(state->InputColourTable, picture.colours);
    EXPECT_EQ(count_input_colours(*state), 0u);
    EXPECT_EQ(count_output_colours(*state), 0u);
    for (const RgbTriple& colour : state->output_palette.colours)
        EXPECT_EQ(colour, (RgbTriple{0, 0, 0}));
    EXPECT_EQ(state->palette_overflow, 0);
    EXPECT_EQ(state->clip_shift, 6);
    // The kept shift of 6 clips this colour to black, which then claims the first free entry.
    EXPECT_EQ(map_colour(*state, RgbTriple{1, 1, 1}), 0);  // entry 0 free again
}

}  // namespace
