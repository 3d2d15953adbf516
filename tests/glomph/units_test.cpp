// SPDX-License-Identifier: GPL-3.0-or-later
// glomph's units that need no process: the shift search against counting
// clipped colours one shift at a time and the size of its lists, the
// nearest-entry search and the rounded colours' histogram against trying
// and counting every one, the names of temporaries, JSON strings,
// background colours, output names and the CPUs a control group's quota
// allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "colour_mapping.h"
#include "command_line.h"
#include "cpu_count.h"
#include "json_report.h"
#include "large_area.h"
#include "output_names.h"
#include "palette_histogram.h"
#include "palette_nearest.h"
#include "shift_search.h"
#include "temp_outputs.h"
#include "work_array.h"

using namespace glomph;

namespace {

// The distinct colours after clip_colour at each shift, counted directly.
FittingShift counted_fitting_shift(const std::vector<std::uint32_t>& colours) {
    for (std::int16_t shift = 0; shift <= 8; ++shift) {
        std::set<std::uint32_t> distinct;
        for (std::uint32_t c : colours) {
            const RgbTriple clipped =
                clip_colour(RgbTriple{static_cast<std::uint8_t>(c >> 16),
                                      static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)},
                            shift);
            distinct.insert(palette_key(clipped));
        }
        if (distinct.size() <= 256)
            return FittingShift{shift, static_cast<std::uint32_t>(distinct.size())};
    }
    return FittingShift{-1, 0};
}

TEST(ShiftSearch, AgreesWithCountingEachShift) {
    std::uint32_t seed = 7;
    const auto random = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    const struct {
        const char* name;
        std::vector<std::uint32_t> colours;
    } cases[] = {
        {"none", {}},
        {"one", {0x123456}},
        {"256 greys",
         [] {
             std::vector<std::uint32_t> v;
             for (std::uint32_t g = 0; g < 256; ++g) v.push_back(g * 0x010101);
             return v;
         }()},
        {"257 colours: one more than fits",
         [] {
             std::vector<std::uint32_t> v;
             for (std::uint32_t g = 0; g < 256; ++g) v.push_back(g * 0x010101);
             v.push_back(0xFF0000);
             return v;
         }()},
        {"random, all bits",
         [&] {
             std::vector<std::uint32_t> v;
             for (int i = 0; i < 50000; ++i) v.push_back(random() & 0xFFFFFF);
             return v;
         }()},
        {"random, top bits of red only",
         [&] {
             std::vector<std::uint32_t> v;
             for (int i = 0; i < 5000; ++i) v.push_back(random() & 0xF80000);
             return v;
         }()},
        {"corners and repeats", {0xFFFFFF, 0, 0xFFFFFF, 0x010101, 0xFEFEFE}},
    };
    ColourSets sets;
    ASSERT_TRUE(allocate_colour_sets(sets, 50000));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FittingShift expected = counted_fitting_shift(c.colours);
        const FittingShift found = search_fitting_shift(c.colours, sets);
        EXPECT_EQ(found.shift, expected.shift);
        EXPECT_EQ(found.colours, expected.colours);
    }
}

// A picture of 2^34 pixels still has at most 2^24 distinct colours: the
// lists are sized for those, not for one colour a pixel (64 GiB each).
TEST(ShiftSearch, ListsHoldAtMostEveryColourWhateverThePixels) {
    ColourSets sets;
    ASSERT_TRUE(allocate_colour_sets(sets, std::size_t{1} << 34));
    for (const std::vector<std::uint32_t>* list : {&sets.current, &sets.next}) {
        EXPECT_GE(list->capacity(), std::size_t{1} << 24);
        EXPECT_LT(list->capacity(), std::size_t{2} << 24);
    }
}

// ".NAME.XXXXXX" in the output's folder, NAME cut (never inside a UTF-8
// character) so that the whole fits in 255 bytes.
// Palettes of one, two, a few and 256 entries, some grey (equal sums of
// guns), queries at a level's scale and finer, some beyond the entries.
TEST(NearestEntry, AgreesWithTryingEveryEntry) {
    std::mt19937 random(7);
    for (const std::size_t size : {1u, 2u, 17u, 256u}) {
        for (const std::int32_t scale : {1, 4, 9}) {
            std::vector<RgbTriple> palette;
            for (std::size_t i = 0; i < size; ++i) {
                const auto level = [&] { return static_cast<std::uint8_t>(random() % 256); };
                const std::uint8_t grey = level();
                palette.push_back(i % 3 == 0 ? RgbTriple{grey, grey, grey}
                                             : RgbTriple{level(), level(), level()});
            }
            NearestPalette nearest;
            prepare_nearest(nearest, palette, scale);
            for (int query = 0; query < 2000; ++query) {
                const auto lane = [&] {
                    return static_cast<std::int32_t>(random() % (300 * scale)) - 20 * scale;
                };
                const std::int32_t r = lane(), g = lane(), b = lane();
                std::int64_t best = INT64_MAX;
                for (const RgbTriple c : palette) {
                    const std::int64_t dr = r - c.red * scale, dg = g - c.green * scale,
                                       db = b - c.blue * scale;
                    best = std::min(best, dr * dr + dg * dg + db * db);
                }
                const NearestEntry found = nearest_entry(nearest, r, g, b);
                const RgbTriple c = palette[found.index];
                const std::int64_t dr = r - c.red * scale, dg = g - c.green * scale,
                                   db = b - c.blue * scale;
                ASSERT_EQ(found.distance, best) << size << " entries at scale " << scale;
                ASSERT_EQ(dr * dr + dg * dg + db * db, best);
            }
        }
    }
}

// The grid a palette of many entries gets for many searches must find the
// very entry the sorted search finds, ties included: palettes on a lattice
// of 32 levels (colours half way between entries are equally near several),
// with entries twice, queries at lattice points, half way between and
// anywhere, some beyond the cube; a transparent palette or colour keeps the
// sorted search.
TEST(NearestEntry, TheGridFindsWhatTheSortedSearchFinds) {
    std::mt19937 random(5);
    struct Case {
        const char* name;
        std::size_t size;
        int step, top;  // the entries' levels: multiples of step up to top
        bool transparent;
    };
    const Case cases[] = {
        {"lattice", 64, 32, 255, false},      {"full lattice", 256, 32, 255, false},
        {"fine lattice", 200, 8, 255, false}, {"anywhere", 256, 1, 255, false},
        {"crowded", 256, 2, 40, false},       {"transparent", 256, 32, 255, true},
    };
    for (const Case& c : cases) {
        // 121 and 256 (11:Q and 16:Q) are past the scan in 32 bits.
        for (const std::int32_t scale : {1, 4, 9, 49, 121, 256}) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            std::vector<RgbTriple> palette;
            std::vector<std::uint8_t> transparency;
            const auto level = [&] {
                return static_cast<std::uint8_t>(random() % (c.top / c.step + 1) * c.step);
            };
            for (std::size_t i = 0; i < c.size; ++i) {
                palette.push_back(i % 16 == 15 ? palette[i / 2] : RgbTriple{level(), level(), level()});
                transparency.push_back(c.transparent && i % 2 ? level() : 0);
            }
            NearestPalette sorted, gridded;
            prepare_nearest(sorted, palette, scale, transparency);
            prepare_nearest(gridded, palette, scale, transparency, UINT32_MAX);
            ASSERT_FALSE(sorted.gridded);
            ASSERT_EQ(gridded.gridded, !c.transparent);
            for (int query = 0; query < 20000; ++query) {
                const auto lane = [&]() -> std::int32_t {
                    switch (query % 3) {
                    case 0: return level() * scale;
                    case 1: return (level() * scale + std::min(255, level() + c.step) * scale) / 2;
                    default: return static_cast<std::int32_t>(random() % (270 * scale)) - 5 * scale;
                    }
                };
                const std::int32_t r = lane(), g = lane(), b = lane();
                const std::int32_t t = query % 5 == 0 ? lane() : 0;
                if (t < 0) continue;
                std::int64_t best = INT64_MAX;
                for (std::size_t i = 0; i < palette.size(); ++i) {
                    const std::int64_t dr = r - palette[i].red * scale,
                                       dg = g - palette[i].green * scale,
                                       db = b - palette[i].blue * scale,
                                       dt = t - transparency[i] * scale;
                    best = std::min(best, dr * dr + dg * dg + db * db + dt * dt);
                }
                const NearestEntry expected = nearest_entry(sorted, r, g, b, t);
                const NearestEntry found = nearest_entry(gridded, r, g, b, t);
                ASSERT_EQ(expected.distance, best) << r << " " << g << " " << b << " " << t;
                ASSERT_EQ(found.index, expected.index) << r << " " << g << " " << b << " " << t;
                ASSERT_EQ(found.distance, expected.distance);
            }
        }
    }
}

// A cell's answer must be what the search finds for every colour of it
// (its corners the likeliest to stray), with and without transparency and
// the grid (its cells hold few of 40 scattered entries); palettes of close
// entries leave many cells without one answer.
TEST(NearestEntry, ACellsEntryIsTheNearestToEachOfItsColours) {
    std::mt19937 random(11);
    for (const std::size_t size : {1u, 2u, 17u, 40u, 256u}) {
        for (const std::int32_t scale : {1, 2, 4, 9}) {
            for (const bool with_transparency : {false, true}) {
                for (const std::uint32_t searches : {0u, UINT32_MAX}) {
                    std::vector<RgbTriple> palette;
                    std::vector<std::uint8_t> transparency;
                    for (std::size_t i = 0; i < size; ++i) {
                        const auto level = [&] { return static_cast<std::uint8_t>(random() % 256); };
                        palette.push_back(RgbTriple{level(), level(), level()});
                        transparency.push_back(with_transparency && i % 2 ? level() : 0);
                    }
                    NearestPalette nearest;
                    prepare_nearest(nearest, palette, scale, transparency, searches);
                    const std::int32_t half = scale / 2;
                    int answered = 0;
                    for (int query = 0; query < 300; ++query) {
                        const auto centre = [&] {
                            return static_cast<std::int32_t>(random() % 256) * scale;
                        };
                        const std::int32_t r = centre(), g = centre(), b = centre();
                        const std::int32_t t = with_transparency && query % 2 ? centre() : 0;
                        const std::optional<std::uint8_t> entry =
                            nearest_entry_of_cell(nearest, r, g, b, t, half);
                        if (!entry) continue;
                        ++answered;
                        for (std::int32_t dr = -half; dr <= half; ++dr)
                            for (std::int32_t dg = -half; dg <= half; ++dg)
                                for (std::int32_t db = -half; db <= half; ++db)
                                    for (const std::int32_t dt : {-half, 0, half}) {
                                        if (t + dt < 0) continue;
                                        ASSERT_EQ(
                                            nearest_entry(nearest, r + dr, g + dg, b + db, t + dt).index,
                                            *entry)
                                            << size << " entries at scale " << scale;
                                    }
                    }
                    // Random entries lie far apart: most cells have one answer.
                    if (size <= 17) {
                        EXPECT_GT(answered, 150) << size << " entries at scale " << scale;
                    } else {
                        EXPECT_GT(answered, 0) << size << " entries at scale " << scale;
                    }
                }
            }
        }
    }
}

// Runs of one sum and scattered sums, over 9 and over 4, with halves
// rounded up; the set is left clear for the next picture.
TEST(ColourHistogram, CountsEveryRoundedColour) {
    std::mt19937 random(3);
    ColourSets sets;
    ColourHistogram histogram;
    for (const std::uint16_t divisor : {std::uint16_t{9}, std::uint16_t{4}}) {
        std::vector<GunSums> sums;
        for (int i = 0; i < 5000; ++i) {
            // Any sum of the kernel: red and blue anywhere, green on few levels.
            const std::uint32_t top = 255u * divisor + 1;
            const GunSums sum = GunSums{random() % top} |
                                GunSums{random() % 4 * divisor + divisor / 2} << 16 |
                                GunSums{random() % top} << 32;
            sums.insert(sums.end(), 1 + random() % 3, sum);
        }
        std::map<std::uint32_t, std::uint32_t> expected;
        for (const GunSums sum : sums) {
            std::uint32_t key = 0;
            for (unsigned lane = 0; lane < 3; ++lane) {
                const std::uint32_t total = (sum >> (16 * lane)) & 0xFFFF;
                key |= ((2 * total + divisor) / (2 * divisor)) << (16 - 8 * lane);
            }
            ++expected[key];
        }
        std::string error;
        ASSERT_TRUE(count_rounded_colours(sums, divisor, TaskHook{}, sets, histogram, error)) << error;
        ASSERT_EQ(histogram.distinct, expected.size());
        std::uint32_t n = 0;
        for (const auto& [colour, count] : expected) {
            EXPECT_EQ(histogram.colours.data()[n], colour);
            EXPECT_EQ(histogram.counts.data()[n], count);
            EXPECT_EQ(colour_number(histogram, sets.seen.get(), colour), n);
            ++n;
        }
        clear_histogram_set(histogram, sets);
        for (std::size_t w = 0; w < (std::size_t{1} << 24) / 64; ++w) ASSERT_EQ(sets.seen[w], 0u);
    }
}

// The multiplications give the quotients and levels of the divisions for
// every divisor a kernel of side 1 to 16 has, at every sum it can reach.
TEST(SumRounding, DividesAsTheDivisionsDo) {
    for (std::uint32_t side = 1; side <= 16; ++side) {
        const auto divisor = static_cast<std::uint16_t>(side * side);
        const SumRounding rounding(divisor);
        SCOPED_TRACE(divisor);
        for (std::uint32_t n = 0; n <= 255u * divisor + divisor / 2u; ++n)
            ASSERT_EQ(rounding.quotient(n), n / divisor) << n;
        const GunSums sum = GunSums{255u * divisor} | GunSums{divisor / 2u} << 16 |
                            GunSums{divisor - 1u} << 32 | GunSums{3u * divisor + divisor / 2u} << 48;
        EXPECT_EQ(rounding.colour(sum), rounded_colour(sum, divisor));
    }
}

// Areas of every kind of size, small and mapped on their own, held at
// once: each aligned, a cleared one all zeros, and each keeping the bytes
// written to it whatever is written to the others; then given back (a
// wrong size given back unmaps a neighbour, and the next write crashes).
TEST(WorkAreas, EachHoldsItsOwnBytes) {
    const std::size_t huge = std::size_t{2} << 20;
    const std::vector<std::size_t> sizes{
        0, 1, 4095, large_area_bytes - 1, large_area_bytes, large_area_bytes + 1, 3 * huge + 12345};
    for (const bool cleared : {false, true}) {
        std::vector<std::uint8_t*> areas;
        for (const std::size_t bytes : sizes) {
            auto* area = static_cast<std::uint8_t*>(allocate_area(bytes, cleared));
            ASSERT_NE(area, nullptr) << bytes;
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(area) % alignof(std::max_align_t), 0u) << bytes;
            if (cleared) {
                EXPECT_EQ(std::count(area, area + bytes, std::uint8_t{0}),
                          static_cast<std::ptrdiff_t>(bytes))
                    << bytes;
            }
            areas.push_back(area);
        }
        for (std::size_t i = 0; i < sizes.size(); ++i)
            std::fill_n(areas[i], sizes[i], static_cast<std::uint8_t>(i + 1));
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            EXPECT_EQ(std::count(areas[i], areas[i] + sizes[i], static_cast<std::uint8_t>(i + 1)),
                      static_cast<std::ptrdiff_t>(sizes[i]))
                << sizes[i];
            free_area(areas[i], sizes[i]);
        }
    }
    // An area that grows past the mapped size keeps working, and so do
    // the rows of a picture in a vector of such areas.
    WorkArray<std::uint64_t> array;
    for (const std::size_t count :
         {std::size_t{10}, large_area_bytes / 8 + 1, std::size_t{5}, 3 * huge / 8}) {
        ASSERT_TRUE(array.resize(count));
        std::fill_n(array.data(), count, std::uint64_t{count});
        EXPECT_EQ(std::count(array.data(), array.data() + count, std::uint64_t{count}),
                  static_cast<std::ptrdiff_t>(count));
    }
    AreaBytes rows(large_area_bytes + 7, 9);
    rows.resize(2 * large_area_bytes);
    EXPECT_EQ(std::count(rows.begin(), rows.begin() + large_area_bytes + 7, std::uint8_t{9}),
              static_cast<std::ptrdiff_t>(large_area_bytes + 7));
}

TEST(TempNames, FitTheLongestNameAndKeepItsStart) {
    const auto e_acute = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += "\xc3\xa9";
        return text;
    };
    const struct {
        const char* name;
        std::string file;
        std::string expected;
    } cases[] = {
        {"short", "a-glomph.png", ".a-glomph.png.XXXXXX"},
        {"just fits", std::string(247, 'x'), "." + std::string(247, 'x') + ".XXXXXX"},
        {"one byte over", std::string(248, 'x'), "." + std::string(247, 'x') + ".XXXXXX"},
        {"the longest", std::string(255, 'x'), "." + std::string(247, 'x') + ".XXXXXX"},
        {"a cut inside a character goes before it", e_acute(124) + "z", "." + e_acute(123) + ".XXXXXX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(temp_name_pattern(std::filesystem::path("shots") / c.file),
                  (std::filesystem::path("shots") / c.expected).string());
    }
}

TEST(JsonString, EscapesWhatJsonCannotHoldAndKeepsUtf8) {
    const struct {
        std::string text;
        const char* json;
    } cases[] = {
        {"plain.png", "\"plain.png\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"tab\tnew\nline\x01\x7f", "\"tab\\tnew\\nline\\u0001\\u007f\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"bad\xff", "\"bad\\udcff\""},
        {"cut\xc3", "\"cut\\udcc3\""},
        {"overlong\xc0\xaf", "\"overlong\\udcc0\\udcaf\""},
        {"surrogate\xed\xa0\x80", "\"surrogate\\udced\\udca0\\udc80\""},
        {"too high\xf4\x90\x80\x80", "\"too high\\udcf4\\udc90\\udc80\\udc80\""},
    };
    for (const auto& c : cases) {
        std::string out;
        append_json_string(out, c.text);
        EXPECT_EQ(out, c.json);
    }
}

// The report's "shift" and "palette" come from the palette record alone;
// a clip at shift 0 is still a shift.
TEST(JsonLine, ShiftAndPaletteFromThePaletteRecord) {
    const auto record = [](glomph::PaletteKind kind, std::uint32_t kept, std::uint32_t quantised, int shift,
                           int fitting_shift) {
        glomph::Report report;
        report.palette_kind = kind;
        report.kept = kept;
        report.quantised = quantised;
        report.shift = shift;
        report.fitting_shift = fitting_shift;
        return report;
    };
    const struct {
        std::optional<glomph::Report> palette;
        const char* fields;
    } cases[] = {
        {std::nullopt, "\"shift\": null, \"colours\": null, \"palette\": null,"},
        {glomph::Report{}, "\"shift\": null, \"colours\": null, \"palette\": \"exact\","},
        {record(glomph::PaletteKind::kept_and_quantised, 27, 228, -1, -1),
         "\"shift\": null, \"colours\": null, \"palette\": \"kept 27 + quantised 228\","},
        {record(glomph::PaletteKind::clipped, 0, 0, 0, 0),
         "\"shift\": 0, \"colours\": null, \"palette\": \"shift 0\","},
        {record(glomph::PaletteKind::clipped, 0, 0, 5, 3),
         "\"shift\": 5, \"colours\": null, \"palette\": \"shift 5\","},
    };
    for (const auto& c : cases) {
        JobResult result;
        result.palette = c.palette;
        const std::string line = json_line(result);
        EXPECT_NE(line.find(c.fields), std::string::npos) << line;
    }
}

TEST(BackgroundColour, ReadsTheFormsItOffers) {
    EXPECT_EQ(background_colour("white"), (glomph::Rgb{255, 255, 255}));
    EXPECT_EQ(background_colour("black"), (glomph::Rgb{0, 0, 0}));
    EXPECT_EQ(background_colour("#1a2B3c"), (glomph::Rgb{0x1A, 0x2B, 0x3C}));
    EXPECT_EQ(background_colour("1a2b3c"), (glomph::Rgb{0x1A, 0x2B, 0x3C}));
    EXPECT_EQ(background_colour("#f08"), (glomph::Rgb{0xFF, 0x00, 0x88}));
    for (const char* bad : {"", "#", "f08", "#12345", "#1234567", "#gg0000", "pink"}) {
        EXPECT_FALSE(background_colour(bad)) << bad;
    }
}

TEST(OutputNames, OwnNamesAndWhatAScanTakes) {
    EXPECT_EQ(own_output_name("shots/a.b.PNG", "", glomph::Format::png), "shots/a.b-glomph.png");
    EXPECT_EQ(own_output_name("a.bmp", "", glomph::Format::png), "a-glomph.png");
    EXPECT_EQ(own_output_name("shots/a.png", "out", glomph::Format::bmp), "out/a-glomph.bmp");
    const struct {
        const char* name;
        bool scanned;
    } cases[] = {{"a.png", true},         {"a.PNG", true},         {"b.Bmp", true},
                 {"a.jpg", false},        {"png", false},          {"a-glomph.png", false},
                 {"a-GLOMPH.bmp", false}, {"a-glomphs.png", true}, {".a.png.x1Y2z3", false}};
    for (const auto& c : cases) EXPECT_EQ(is_scanned_picture(c.name), c.scanned) << c.name;
}

}  // namespace

TEST(CpuQuota, RoundsUpAndIgnoresWhatIsNoQuota) {
    const struct {
        const char* line;
        std::optional<unsigned> cpus;
    } cases[] = {
        {"max 100000", std::nullopt}, {"-1 100000", std::nullopt}, {"", std::nullopt},
        {"100000", std::nullopt},     {"0 100000", std::nullopt},  {"100000 0", std::nullopt},
        {"x 100000", std::nullopt},   {"100000 100000", 1u},       {"150000 100000", 2u},
        {"50000 100000", 1u},         {"400000 100000\n", 4u},     {"200001 100000", 3u},
    };
    for (const auto& c : cases) EXPECT_EQ(cpus_of_quota(c.line), c.cpus) << '"' << c.line << '"';
}
