// Bitmap files, GLOMPH32 runs, scratch directories and surface checks for
// the tests of File > Glomph.
#include "reduce_fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "model.h"
#include "wglomph.h"

extern char** environ;

namespace reduce_fixture {

namespace {

void put_u16(Bytes& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::size_t table_entries(std::uint16_t bit_count) {
    return bit_count == 1 ? 2 : bit_count == 4 ? 16 : 256;
}

// Bytes of one stored row in the file: ((width x bits + 31) div 32) x 4.
std::size_t file_row_bytes(std::int32_t width, std::uint16_t bit_count) {
    return (static_cast<std::size_t>(width) * bit_count + 31) / 32 * 4;
}

}  // namespace

std::uint16_t u16_at(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes.at(at) | (bytes.at(at + 1) << 8));
}

std::uint32_t u32_at(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(u16_at(bytes, at)) |
           (static_cast<std::uint32_t>(u16_at(bytes, at + 2)) << 16);
}

Picture scattered_picture(std::int32_t width, std::int32_t height, std::uint16_t bit_count,
                          std::uint16_t colour_count, std::uint32_t seed) {
    Picture p;
    p.width = width;
    p.height = height;
    p.bit_count = bit_count;
    for (std::uint32_t i = 0; i < colour_count; ++i) {
        // Odd multipliers keep every gun distinct across the 256 indices.
        p.colours.push_back({static_cast<std::uint8_t>(i * 167 + 13), static_cast<std::uint8_t>(i * 89 + 71),
                             static_cast<std::uint8_t>(i * 211 + 5)});
    }
    std::uint32_t x = seed;
    p.indices.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::uint8_t& index : p.indices) {
        x = x * 1664525u + 1013904223u;
        index = static_cast<std::uint8_t>((x >> 16) % colour_count);
    }
    return p;
}

Bytes bitmap_bytes(const Picture& p) {
    const std::size_t entries = table_entries(p.bit_count);
    const std::uint32_t off_bits =
        p.off_bits != 0 ? p.off_bits : static_cast<std::uint32_t>(54 + 4 * entries);
    const std::size_t row_bytes = file_row_bytes(p.width, p.bit_count);
    const std::size_t length = off_bits + row_bytes * static_cast<std::size_t>(p.height);
    Bytes b(std::max<std::size_t>(length, 54 + 4 * entries), 0);
    b[0] = 'B';
    b[1] = 'M';
    put_u32(b, offset::bfSize, static_cast<std::uint32_t>(length));
    put_u16(b, offset::bfReserved1, 0x1234);
    put_u16(b, offset::bfReserved1 + 2, 0x5678);
    put_u32(b, offset::bfOffBits, off_bits);
    put_u32(b, offset::biSize, 40);
    put_u32(b, offset::biWidth, static_cast<std::uint32_t>(p.width));
    put_u32(b, offset::biHeight, static_cast<std::uint32_t>(p.height));
    put_u16(b, 26, 1);
    put_u16(b, offset::biBitCount, p.bit_count);
    put_u32(b, offset::biSizeImage, static_cast<std::uint32_t>(row_bytes * static_cast<std::size_t>(p.height)));
    put_u32(b, 38, 2835);
    put_u32(b, 42, 2834);
    for (std::size_t i = 0; i < p.colours.size() && i < entries; ++i) {
        const std::size_t at = offset::colour_table + 4 * i;
        b[at] = p.colours[i].blue;
        b[at + 1] = p.colours[i].green;
        b[at + 2] = p.colours[i].red;
    }
    for (std::int32_t r = 0; r < p.height; ++r) {
        const std::size_t row = off_bits + row_bytes * static_cast<std::size_t>(r);
        for (std::int32_t c = 0; c < p.width; ++c) {
            const std::uint8_t index =
                p.indices[static_cast<std::size_t>(r) * static_cast<std::size_t>(p.width) +
                          static_cast<std::size_t>(c)];
            const std::size_t bit = static_cast<std::size_t>(c) * p.bit_count;
            const int shift = 8 - p.bit_count - static_cast<int>(bit % 8);
            b[row + bit / 8] = static_cast<std::uint8_t>(b[row + bit / 8] | (index << shift));
        }
    }
    return b;
}

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int run_glomph32(const std::string& input, const std::string& output, int shift) {
    const std::string shift_word = std::to_string(shift);
    char* const argv[] = {const_cast<char*>(GLOMPH32_PROGRAM), const_cast<char*>(input.c_str()),
                          const_cast<char*>(output.c_str()), const_cast<char*>(shift_word.c_str()),
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, GLOMPH32_PROGRAM, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::filesystem::path sample_picture() { return SAMPLE_PICTURE; }

std::uint32_t shown_colour(const Bytes& file, std::int32_t x, std::int32_t y) {
    const auto width = static_cast<std::int32_t>(u32_at(file, offset::biWidth));
    const auto height = static_cast<std::int32_t>(u32_at(file, offset::biHeight));
    const std::size_t stride = (static_cast<std::size_t>(width) + 3) / 4 * 4;
    const std::size_t stored_row = static_cast<std::size_t>(height - 1 - y);
    const std::uint8_t index = file.at(u32_at(file, offset::bfOffBits) + stored_row * stride +
                                       static_cast<std::size_t>(x));
    const std::size_t at = offset::colour_table + 4u * index;
    return (std::uint32_t{file[at + 2]} << 16) | (std::uint32_t{file[at + 1]} << 8) | file[at];
}

::testing::AssertionResult shows_picture(const SurfaceImage& surface, const Bytes& file) {
    const auto width = static_cast<std::int32_t>(u32_at(file, offset::biWidth));
    const auto height = static_cast<std::int32_t>(u32_at(file, offset::biHeight));
    if (surface.width < width || surface.height < height) {
        return ::testing::AssertionFailure() << "the surface is smaller than the picture";
    }
    for (std::int16_t y = 0; y < surface.height; ++y) {
        for (std::int16_t x = 0; x < surface.width; ++x) {
            const std::uint32_t expected = x < width && y < height ? shown_colour(file, x, y) : 0;
            if (surface.pixel(x, y) != expected) {
                return ::testing::AssertionFailure()
                       << "pixel " << x << ", " << y << " is " << std::hex << surface.pixel(x, y)
                       << ", not " << expected << " (picture " << std::dec << width << " x "
                       << height << ")";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult nothing_locked_behind(const ScriptedDesktop& desk) {
    auto locked = [](const std::vector<GlobalBlockView>& blocks) {
        for (const GlobalBlockView& block : blocks) {
            if (block.lock_count != 0) return true;
        }
        return false;
    };
    for (const BoxRecord& box : desk.boxes()) {
        if (locked(box.blocks)) return ::testing::AssertionFailure() << "locked behind box \"" << box.text << "\"";
    }
    for (const DialogRecord& dialog : desk.dialogs()) {
        if (locked(dialog.blocks)) {
            return ::testing::AssertionFailure() << "locked behind dialog \"" << dialog.title << "\"";
        }
    }
    return ::testing::AssertionSuccess();
}

void ScratchDirectory::SetUp() {
    reset_instance_state();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    here_ = std::filesystem::temp_directory_path() /
            ("wglomph_reduce_" + std::to_string(getpid()) + "_" + test->name());
    std::filesystem::remove_all(here_);
    std::filesystem::create_directories(here_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(here_);
}

void ScratchDirectory::TearDown() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(here_);
}

}  // namespace reduce_fixture
