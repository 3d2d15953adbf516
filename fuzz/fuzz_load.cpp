// Fuzz target for WGLOMPH's loader. The input is a whole file, handed to the
// program by path (an in-memory file under /proc/self/fd), and loaded twice:
//
// - by the load rules alone (image_rules.h): the header records, the header
//   check and, for an accepted header, the pixel rows read into a heap area
//   of exactly image_block's 480,800 bytes through a heap row buffer of
//   exactly 832 bytes, both filled with bytes of their own beforehand, so a
//   read or write past either is caught;
// - by load_bitmap itself, through File > Open of a scripted session, on the
//   layer's image_block, which starts with other bytes and moves on every
//   last unlock, so a pointer kept past GlobalUnlock is caught.
//
// Both must agree: the failure box or none, the header records, and every
// byte the rows were read into. Since the two areas started with different
// bytes, agreement also shows that bytes the file does not hold read as 0,
// never as what the block held before. While the program waits after the
// load nothing may be locked, and once the window is gone nothing may be
// left of what the program took.
//
// A broken rule prints what broke and aborts.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image_load.h"
#include "model.h"
#include "rows_to_run.h"
#include "scripted_desktop.h"

namespace {

constexpr std::uint8_t rules_block_byte = 0x5A;
constexpr std::uint8_t rules_row_byte = 0x66;

[[noreturn]] void stop(std::string_view what) {
    std::fprintf(stderr, "fuzz_load: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

void require(bool holds, std::string_view what) {
    if (!holds) stop(what);
}

// The file the program opens: one in-memory file, rewritten for each input.
struct InputFile {
    int fd = -1;
    std::string path;
};

const InputFile& input_file() {
    static const InputFile file = [] {
        InputFile f;
        f.fd = memfd_create("fuzz_load.bmp", 0);
        if (f.fd < 0) stop("harness: cannot create the in-memory file");
        f.path = "/proc/self/fd/" + std::to_string(f.fd);
        return f;
    }();
    return file;
}

void write_input(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* data = bytes.data();
    const std::size_t size = bytes.size();
    const InputFile& f = input_file();
    if (ftruncate(f.fd, 0) != 0) stop("harness: cannot empty the in-memory file");
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(f.fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) stop("harness: cannot write the in-memory file");
        done += static_cast<std::size_t>(n);
    }
}

// What the load rules alone make of the file.
struct RulesLoad {
    BITMAPFILEHEADER file_header;
    BITMAPINFO info;
    HeaderVerdict verdict;
    PixelLayout layout;
    std::uint32_t extent;  // bytes of the block the rows were read into
};

std::uint8_t* rules_block() {
    static const std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[image_block_size]);
    return block.get();
}

std::uint8_t* rules_row_buffer() {
    static const std::unique_ptr<std::uint8_t[]> row(new std::uint8_t[row_buffer_size]);
    return row.get();
}

RulesLoad load_by_rules() {
    RulesLoad load{};
    std::FILE* file = std::fopen(input_file().path.c_str(), "rb");
    if (file == nullptr) stop("harness: cannot open the in-memory file");
    read_header_records(file, load.file_header, load.info);
    load.verdict = check_bitmap_header(load.file_header, load.info.bmiHeader);
    if (load.verdict == HeaderVerdict::accepted) {
        load.layout = pixel_layout(load.info.bmiHeader);
        load.extent = written_extent(load.layout);
        std::memset(rules_block(), rules_block_byte, load.extent);  // the bytes compared
        std::memset(rules_row_buffer(), rules_row_byte, row_buffer_size);
        const bool read = read_pixel_rows(file, load.file_header, load.info, load.layout,
                                          std::span(rules_block(), image_block_size),
                                          std::span<std::uint8_t, row_buffer_size>(rules_row_buffer(), row_buffer_size));
        require(read, "rules: an accepted header does not fit the block");
        if (load.layout.bit_count != 8) rewrite_to_8bit(load.info.bmiHeader, load.layout);
    }
    std::fclose(file);
    return load;
}

const char* expected_box_text(HeaderVerdict verdict) {
    switch (verdict) {
    case HeaderVerdict::format_not_supported:
        return box_row(load_failure_boxes, LoadFailure::format_not_supported).text;
    case HeaderVerdict::too_large:
        return box_row(load_failure_boxes, LoadFailure::too_large).text;
    case HeaderVerdict::accepted:
        break;
    }
    return nullptr;
}

// The program's load, checked against the rules' while the program waits.
void load_by_program(const RulesLoad& rules) {
    reset_instance_state();
    ScriptedDesktop desk;
    desk.set_screen({16, 16});
    desk.answer_dialog(input_file().path);
    desk.choose(cmd_open);
    desk.call([&] {
        const bool accepted = rules.verdict == HeaderVerdict::accepted;
        require(image_shown == (accepted ? 1 : 0), "program: image_shown does not follow the verdict");
        require(std::memcmp(&image_file_header, &rules.file_header, sizeof rules.file_header) == 0,
                "program: image_file_header differs from the file's");
        require(std::memcmp(&image_info, &rules.info, sizeof rules.info) == 0,
                "program: image_info differs from the rules' reading");
        require(live_objects().palettes == (accepted ? 1 : 0), "program: palettes left after the load");
        for (const GlobalBlockView& block : global_blocks()) {
            require(block.lock_count == 0, "program: a block stays locked after the load");
        }
        if (!accepted) return;
        const auto* block = static_cast<const std::uint8_t*>(GlobalLock(image_block));
        require(block != nullptr, "harness: the block cannot be locked");
        const bool same = std::memcmp(block, rules_block(), rules.extent) == 0;
        GlobalUnlock(image_block);
        require(same, "program: the block's rows differ from the rules' reading");
    });
    desk.close();
    if (run_program(desk) != 0) stop("program: the exit code is not 0");

    require(desk.script_faults().empty() && !desk.script_ran_out(), "harness: the session did not go as scripted");
    const char* text = expected_box_text(rules.verdict);
    if (text == nullptr) {
        require(desk.boxes().empty(), "program: a box after an accepted header");
    } else {
        require(desk.boxes().size() == 1 && desk.boxes()[0].text == text &&
                    desk.boxes()[0].caption == input_file().path,
                "program: not the failure box of the verdict");
    }
    const LiveObjects left = live_objects();
    require(left.windows == 0 && left.device_contexts == 0 && left.brushes == 0 && left.palettes == 0 &&
                left.global_blocks == 0,
            "program: objects left after the window was destroyed");
}

// The input, or a copy of it whose accepted header has a smaller biHeight
// when most of its rows lie past the end of the file (rows_to_run.h).
std::span<const std::uint8_t> input_to_run(std::span<const std::uint8_t> input) {
    constexpr std::size_t height_offset = 22;
    BmpHeaderBlock block{};
    if (input.size() < height_offset + sizeof block.info.bmiHeader.biHeight) return input;
    std::memcpy(&block, input.data(), std::min<std::size_t>(input.size(), sizeof block));
    const BITMAPINFOHEADER& info = block.info.bmiHeader;
    if (check_bitmap_header(block.file, info) != HeaderVerdict::accepted) return input;
    const PixelLayout layout = pixel_layout(info);
    const std::uint32_t rows = rows_to_run(block.file.bfOffBits, layout.file_row_bytes, layout.height, input.size());
    if (rows == layout.height) return input;

    static std::vector<std::uint8_t> cut;
    cut.assign(input.begin(), input.end());
    const auto height = static_cast<std::int32_t>(rows);
    std::memcpy(cut.data() + height_offset, &height, sizeof height);
    return cut;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    write_input(input_to_run(std::span(data, size)));
    const RulesLoad rules = load_by_rules();
    load_by_program(rules);
    return 0;
}
