// SPDX-License-Identifier: GPL-3.0-or-later
// Bitmap files, GLOMPH32 runs, scratch directories and surface checks for
// the tests of File > Glomph.
#include "reduce_fixture.h"

#include "model.h"
#include "program_run.h"
#include "wglomph.h"

namespace reduce_fixture {

namespace {

// Meant for depths of 1, 4 and 8 bits; a depth other than 1 or 4 gets 256 entries instead of a
// power of two of its own.
std::size_t table_entries(std::uint16_t bit_count) {
    return bit_count == 1 ? 2 : bit_count == 4 ? 16 : 256;
}

}  // namespace

// Equal arguments give equal pictures, so a failing test can be repeated from its seed. Indices
// are kept one to a byte whatever the bit count. colour_count must not be 0 for a picture with
// pixels, since the index is a remainder by it.
Bitmap scattered_picture(std::int32_t width, std::int32_t height, std::uint16_t bit_count,
                         std::uint16_t colour_count, std::uint32_t seed) {
    Bitmap p;
    p.width = width;
    p.height = height;
    p.bit_count = bit_count;
    for (std::uint32_t i = 0; i < colour_count; ++i) {
        // Odd multipliers keep every gun distinct across the 256 indices.
        p.colours.push_back({static_cast<std::uint8_t>(i * 167 + 13),
                             static_cast<std::uint8_t>(i * 89 + 71),
                             static_cast<std::uint8_t>(i * 211 + 5)});
    }
    std::uint32_t x = seed;
    p.indices.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::uint8_t& index : p.indices) {
        // The sequence wraps modulo 2^32. The index comes from the upper 16 bits because the low
        // bits of such a generator repeat after short periods.
        x = x * 1664525u + 1013904223u;
        index = static_cast<std::uint8_t>((x >> 16) % colour_count);
    }
    return p;
}

// Pads a copy, so the caller's picture keeps its short list. A 4-bit picture with 3 colours gains
// 13 entries; a list longer than the table would be cut.
Bytes full_table_file(const Bitmap& picture) {
    Bitmap full = picture;
    full.colours.resize(table_entries(picture.bit_count));
    return fixture::bitmap_file(full);
}

// Starts in the current directory, so relative names mean the test's scratch directory.
int run_glomph32(const std::string& input, const std::string& output, int shift) {
    return cli_test::run_program(cli_test::glomph32_program(), {input, output, std::to_string(shift)},
                                 std::filesystem::current_path())
        .status;
}

std::filesystem::path sample_picture() { return SAMPLE_PICTURE; }

::testing::AssertionResult shows_picture(const SurfaceImage& surface, const Bytes& file) {
    const auto width = static_cast<std::int32_t>(u32_at(file, offset::biWidth));
    const auto height = static_cast<std::int32_t>(u32_at(file, offset::biHeight));
    if (surface.width < width || surface.height < height) {
        return ::testing::AssertionFailure() << "the surface is smaller than the picture";
    }
    // Walks the whole surface, not just the picture, so pixels left over to the right or below
    // fail the check unless they are black.
    for (std::int16_t y = 0; y < surface.height; ++y) {
        for (std::int16_t x = 0; x < surface.width; ++x) {
            const std::uint32_t expected = x < width && y < height ? shown_colour(file, x, y) : 0;
            if (surface.pixel(x, y) != expected) {
                return ::testing::AssertionFailure()
                       << "pixel " << x << ", " << y << " is " << std::hex << surface.pixel(x, y)
                       << ", not " << expected << " (picture " << std::dec << width << " x " << height
                       << ")";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult nothing_locked_behind(const ScriptedDesktop& desk) {
    // Looks at every block recorded with the box or dialog. A session that opened neither passes,
    // so a test must check separately that the one it expects appeared.
    auto locked = [](const std::vector<GlobalBlockView>& blocks) {
        for (const GlobalBlockView& block : blocks) {
            if (block.lock_count != 0) return true;
        }
        return false;
    };
    for (const BoxRecord& box : desk.boxes()) {
        if (locked(box.blocks))
            return ::testing::AssertionFailure() << "locked behind box \"" << box.text << "\"";
    }
    for (const DialogRecord& dialog : desk.dialogs()) {
        if (locked(dialog.blocks)) {
            return ::testing::AssertionFailure() << "locked behind dialog \"" << dialog.title << "\"";
        }
    }
    return ::testing::AssertionSuccess();
}

// The instance state is global and outlives a test. here_ is constructed before SetUp runs, and a
// derived fixture with its own SetUp has to call this one.
void ScratchDirectory::SetUp() { reset_instance_state(); }

}  // namespace reduce_fixture
