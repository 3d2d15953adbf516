// Packing 1-, 4- and 8-bit test bitmaps and the colours they must show.
#include "image_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include <unistd.h>

namespace image_fixture {

namespace {

void put_u16(Bytes& bytes, std::size_t at, std::uint32_t value) {
    bytes.at(at) = static_cast<std::uint8_t>(value);
    bytes.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<RgbTriple> distinct_colours(std::size_t count, std::uint8_t seed) {
    std::mt19937 generator(seed);
    std::set<std::uint32_t> seen{0};
    std::vector<RgbTriple> colours;
    while (colours.size() < count) {
        const std::uint32_t c = generator() & 0xFFFFFFu;
        if (!seen.insert(c).second) continue;
        colours.push_back({static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                           static_cast<std::uint8_t>(c)});
    }
    return colours;
}

std::size_t file_row_bytes(std::int32_t width, std::uint16_t bit_count) {
    return (static_cast<std::size_t>(width) * bit_count + 31) / 32 * 4;
}

Bytes bitmap_file(const Bitmap& b) {
    const std::size_t table_end = colour_table_offset + 4 * b.colours.size();
    const std::size_t off_bits = b.off_bits != 0 ? b.off_bits : table_end;
    const std::size_t width = b.width > 0 ? static_cast<std::size_t>(b.width) : 0;
    const bool packable = b.bit_count == 1 || b.bit_count == 2 || b.bit_count == 4 || b.bit_count == 8;
    const std::size_t height =
        b.height > 0 && !b.indices.empty() && packable ? static_cast<std::size_t>(b.height) : 0;
    const std::size_t row_bytes = file_row_bytes(static_cast<std::int32_t>(width), b.bit_count);
    const std::size_t end = std::max(table_end, off_bits + height * row_bytes);

    Bytes bytes(end, 0xEE);
    bytes[0] = static_cast<std::uint8_t>(b.type[0]);
    bytes[1] = static_cast<std::uint8_t>(b.type[1]);
    put_u32(bytes, 2, static_cast<std::uint32_t>(end));
    put_u16(bytes, 6, 0x1234);
    put_u16(bytes, 8, 0x5678);
    put_u32(bytes, 10, static_cast<std::uint32_t>(off_bits));
    put_u32(bytes, 14, 40);
    put_u32(bytes, 18, static_cast<std::uint32_t>(b.width));
    put_u32(bytes, 22, static_cast<std::uint32_t>(b.height));
    put_u16(bytes, 26, b.planes);
    put_u16(bytes, 28, b.bit_count);
    put_u32(bytes, 30, b.compression);
    put_u32(bytes, 34, b.size_image);
    put_u32(bytes, 38, 2835);
    put_u32(bytes, 42, 2834);
    put_u32(bytes, 46, b.clr_used);
    put_u32(bytes, 50, b.clr_important);
    for (std::size_t i = 0; i < b.colours.size(); ++i) {
        const std::size_t at = colour_table_offset + 4 * i;
        bytes[at] = b.colours[i].blue;
        bytes[at + 1] = b.colours[i].green;
        bytes[at + 2] = b.colours[i].red;
        bytes[at + 3] = 0;
    }
    for (std::size_t r = 0; r < height; ++r) {
        // Fill bits are set, so an expansion that shows them cannot pass for zeros.
        std::uint8_t* row = bytes.data() + off_bits + r * row_bytes;
        std::memset(row, 0xFF, row_bytes);
        std::size_t bit = 0;
        for (std::size_t c = 0; c < width; ++c, bit += b.bit_count) {
            const std::uint8_t index = b.indices[r * width + c];
            const std::size_t byte = bit / 8;
            const unsigned shift = 8 - b.bit_count - (bit % 8);
            const auto mask = static_cast<std::uint8_t>(((1u << b.bit_count) - 1u) << shift);
            row[byte] = static_cast<std::uint8_t>((row[byte] & ~mask) | ((index << shift) & mask));
        }
    }
    return bytes;
}

std::uint32_t rgb(RgbTriple colour) {
    return (std::uint32_t{colour.red} << 16) | (std::uint32_t{colour.green} << 8) | colour.blue;
}

std::uint32_t shown_colour(const Bitmap& b, std::int32_t x, std::int32_t y) {
    const std::uint8_t index = b.indices.at(static_cast<std::size_t>(b.height - 1 - y) *
                                                static_cast<std::size_t>(b.width) +
                                            static_cast<std::size_t>(x));
    return rgb(b.colours.at(index));
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TempDir::TempDir() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "wglomph-image-" + std::to_string(::getpid());
    if (test != nullptr) name += std::string("-") + test->test_suite_name() + "-" + test->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    root_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

}  // namespace image_fixture
