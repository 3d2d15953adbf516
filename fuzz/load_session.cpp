// The session that fuzz_load and fuzz_reduce_command play for each input (see
// load_session.h): the input is a whole file, handed to WGLOMPH by path (an
// in-memory file under /proc/self/fd), and loaded twice:
//
// - by the load rules alone (image_rules.h): the header records, the header
//   check and, for an accepted header, the pixel rows read into a heap area
//   of exactly image_block's 480,800 bytes through a heap row buffer of
//   exactly 832 bytes, so a read or write past either is caught, the bytes
//   to be read filled with a byte of their own beforehand;
// - by load_bitmap itself, through File > Open of a scripted session, on the
//   layer's image_block, which starts with other bytes and, in the ordinary
//   build, moves on every last unlock (in a fuzz build it is poisoned while
//   unlocked instead), so a pointer kept past GlobalUnlock is caught.
//
// Both must agree: the failure box or none, the header records, and every
// byte the rows were read into. Since the two areas started with different
// bytes, agreement also shows that bytes the file does not hold read as 0,
// never as what the block held before. While the program waits after the
// load nothing may be locked.
//
// With File > Glomph, after an accepted load the session chooses the
// command, names a file, and answers Yes to every question for fewer
// colours. The file written must be, byte for byte, what the console
// programs' steps (run_reduction, then finalise_output by name) make of the
// rules' picture from shift 4 up, with one question for each shift that
// overflowed; and the picture then shown must be that file's.
//
// Once the window is gone nothing may be left of what the program took. The
// fuzzer runs a picture whose rows lie almost all past the end of the file
// with a smaller biHeight (rows_to_run.h); the replay runs every row.
//
// A broken rule prints what broke and aborts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image_load.h"
#include "load_session.h"
#include "memory_file.h"
#include "model.h"
#include "reduce_command.h"
#include "reduction_run.h"
#include "row_source.h"
#include "rows_to_run.h"
#include "scripted_desktop.h"

namespace {

constexpr std::uint8_t rules_block_byte = 0x5A;
constexpr std::uint8_t rules_row_byte = 0x66;

[[noreturn]] void stop(std::string_view what) {
    std::fprintf(stderr, "load session: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

void require(bool holds, std::string_view what) {
    if (!holds) stop(what);
}

// The file the program opens: one in-memory file, rewritten for each input.
MemoryFile& input_file() {
    static MemoryFile file = make_memory_file("fuzz_load.bmp");
    return file;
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
        const bool read = read_pixel_rows(
            file, load.file_header, load.info, load.layout, std::span(rules_block(), image_block_size),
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
    case HeaderVerdict::too_large: return box_row(load_failure_boxes, LoadFailure::too_large).text;
    case HeaderVerdict::accepted: break;
    }
    return nullptr;
}

// ---- File > Glomph ----

// The name File > Glomph is given, in a folder of the target's own whose path
// holds no '.', since the command ends the name at its first '.'; and the
// name the command makes of it.
struct GlomphNames {
    std::string folder;
    std::string chosen;
    std::string forced;
};

// Where the folders are made: TMPDIR (fuzz/run points it into its own
// temporary folder, removed at the end, so even a session that stopped on
// an input leaves nothing), else /dev/shm, else /tmp; the first that can be
// written and whose path has no '.'.
std::string folder_base() {
    const char* tmpdir = std::getenv("TMPDIR");
    for (const char* base : {tmpdir, "/dev/shm", "/tmp"}) {
        if (base != nullptr && *base != '\0' && std::strchr(base, '.') == nullptr &&
            access(base, W_OK) == 0) {
            return base;
        }
    }
    stop("harness: no folder without a '.' in its path to write File > Glomph's file in");
}

// A folder made for one session's File > Glomph and removed, with the file
// written, at the end of it (libFuzzer ends its process without running
// destructors, so nothing outlives the session).
class GlomphFolder {
public:
    GlomphFolder() {
        std::string folder = folder_base() + "/fuzz_reduce_command_XXXXXX";
        if (mkdtemp(folder.data()) == nullptr) stop("harness: cannot make a folder for File > Glomph");
        names_ = GlomphNames{folder, folder + "/out", folder + "/out.BMP"};
    }
    ~GlomphFolder() {
        std::remove(names_.forced.c_str());
        rmdir(names_.folder.c_str());
    }
    GlomphFolder(const GlomphFolder&) = delete;
    GlomphFolder& operator=(const GlomphFolder&) = delete;
    const GlomphNames& names() const { return names_; }

private:
    GlomphNames names_;
};

// What the console programs' steps make of the rules' picture, reduced 3:2
// from shift 4 up as File > Glomph retries it: the bytes of the finished
// file and how many runs overflowed first.
struct ConsoleReduction {
    std::uint32_t overflows = 0;
    std::span<const std::uint8_t> bytes;
};

ConsoleReduction reduce_by_console_steps(const RulesLoad& rules) {
    static MemoryFile output = make_memory_file("fuzz_load_console.bmp");
    static ReductionState state;
    static ReductionWork work;
    BmpHeaderBlock header{rules.file_header, rules.info};
    const auto input_width = static_cast<std::uint16_t>(header.info.bmiHeader.biWidth);
    ConsoleReduction result;
    // From shift 6 on each gun keeps two bits, at most 64 colours: no overflow.
    for (std::int16_t shift = 4; shift <= 6; ++shift) {
        std::FILE* stream = std::fopen(output.path.c_str(), "wb");
        if (stream == nullptr) stop("harness: cannot create the console's output");
        RowSource source = memory_row_source(rules_block(), image_block_size, input_width);
        const ReductionReport report =
            run_reduction({Engine::three_to_two, header, source, stream, shift, {}}, state, work);
        std::fclose(stream);
        if (report.outcome == RunOutcome::too_wide)
            stop("harness: the console's engine refused an accepted width");
        if (report.outcome == RunOutcome::overflow) {
            ++result.overflows;
            continue;
        }
        if (finalise_output(output.path.c_str(), header, state.output_palette.colours,
                            report.sizes.output_width, report.sizes.output_height,
                            report.output_colours) != FinaliseResult::done) {
            stop("harness: the console's output could not be finalised");
        }
        result.bytes = read_whole(output);
        return result;
    }
    stop("harness: shift 6 overflowed");
}

// Every byte of the file File > Glomph wrote.
std::span<const std::uint8_t> glomph_output(const GlomphNames& names) {
    static std::vector<std::uint8_t> bytes;
    const int fd = open(names.forced.c_str(), O_RDONLY);
    if (fd < 0) stop("program: File > Glomph left no file under the forced name");
    read_all(fd, bytes);
    close(fd);
    return bytes;
}

bool same_bytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// ---- The session ----

// The program's load, checked against the rules' while the program waits;
// after an accepted load, File > Glomph when asked, whose file must be the
// console steps' byte for byte and is then the picture shown.
void load_by_program(const RulesLoad& rules, AfterLoad after_load) {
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
    ConsoleReduction console;
    std::optional<GlomphFolder> glomph;
    if (after_load == AfterLoad::glomph && rules.verdict == HeaderVerdict::accepted) {
        const GlomphNames& names = glomph.emplace().names();  // a new folder: no overwrite question
        console = reduce_by_console_steps(rules);
        desk.answer_dialog(names.chosen);
        desk.choose(cmd_reduce);
        for (std::uint32_t i = 0; i < console.overflows; ++i) desk.answer_box(IDYES);
        desk.call([&] {
            const std::span<const std::uint8_t> written = glomph_output(glomph->names());
            require(same_bytes(written, console.bytes),
                    "program: File > Glomph wrote other bytes than the console steps");
            require(image_shown == 1, "program: the reduced picture is not shown");
            require(std::memcmp(&image_file_header, written.data(), sizeof image_file_header) == 0 &&
                        std::memcmp(&image_info, written.data() + sizeof image_file_header,
                                    header_block_size - sizeof image_file_header) == 0,
                    "program: the picture shown is not the file File > Glomph wrote");
            for (const GlobalBlockView& block : global_blocks()) {
                require(block.lock_count == 0, "program: a block stays locked after File > Glomph");
            }
        });
    }
    desk.close();
    if (run_program(desk) != 0) stop("program: the exit code is not 0");

    require(desk.script_faults().empty() && !desk.script_ran_out(),
            "harness: the session did not go as scripted");
    const char* text = expected_box_text(rules.verdict);
    if (text == nullptr) {
        const BoxText& question = box_row(reduce_boxes, ReduceBox::too_many_colours);
        bool only_questions = desk.boxes().size() == console.overflows;
        for (const BoxRecord& box : desk.boxes()) {
            only_questions =
                only_questions && box.text == question.text && box.caption == glomph->names().forced;
        }
        require(only_questions, "program: other boxes than one question for each overflow");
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
    const std::uint32_t rows =
        rows_to_run(block.file.bfOffBits, layout.file_row_bytes, layout.height, input.size());
    if (rows == layout.height) return input;

    static std::vector<std::uint8_t> cut;
    cut.assign(input.begin(), input.end());
    const auto height = static_cast<std::int32_t>(rows);
    std::memcpy(cut.data() + height_offset, &height, sizeof height);
    return cut;
}

}  // namespace

void run_load_session(std::span<const std::uint8_t> input, AfterLoad after_load) {
    rewrite(input_file(), input_to_run(input));
    const RulesLoad rules = load_by_rules();
    load_by_program(rules, after_load);
}
