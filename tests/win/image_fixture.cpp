// The loader tests' colours, the colours a picture must show, and their
// scratch directories.
#include "image_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include <unistd.h>

namespace image_fixture {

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

std::uint32_t rgb(RgbTriple colour) {
    return (std::uint32_t{colour.red} << 16) | (std::uint32_t{colour.green} << 8) | colour.blue;
}

std::uint32_t shown_colour(const fixture::Bitmap& b, std::int32_t x, std::int32_t y) {
    const std::uint8_t index = b.indices.at(static_cast<std::size_t>(b.height - 1 - y) *
                                                static_cast<std::size_t>(b.width) +
                                            static_cast<std::size_t>(x));
    return rgb(b.colours.at(index));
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
