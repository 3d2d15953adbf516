// SPDX-License-Identifier: GPL-3.0-or-later
// What fuzz_load and fuzz_reduce_command play for each input (see
// load_session.h): the input is a whole file, handed to WGLOMPH by path (an
// in-memory file under /proc/self/fd), and loaded twice:
//
// - by the load rules alone (image_rules.h): the header records, the header
//   check and, for an accepted header, the pixel rows read into a heap area
//   of exactly image_block's 480,800 bytes through a heap row buffer of
//   exactly 832 bytes, so a read or write past either is caught, the bytes
//   to be read filled with a byte of their own beforehand;
// - by load_bitmap itself, through File > Open on a scripted desktop, on the
//   layer's image_block, whose bytes to be read are filled with another byte
//   beforehand and which, in the ordinary build, moves on every last unlock
//   (in a fuzz build it is poisoned while unlocked instead), so a pointer
//   kept past GlobalUnlock is caught.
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
// After every input the program must have shown just the Open dialog (and
// File > Glomph's) and the boxes above, and its window must hold exactly
// what it held when it was made, plus the palette of a picture shown. The
// window is kept from input to input: the fuzzer closes it after a fixed
// number of inputs (inputs_per_window) and when the process ends, the
// replay after every input; once it is gone nothing may be left of what the
// program took. The fuzzer runs a picture whose rows lie almost all past the
// end of the file with a smaller biHeight (rows_to_run.h); the replay runs
// every row.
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
#include "side_stack.h"

using namespace glomph;

namespace {

constexpr std::uint8_t rules_block_byte = 0x5A;
constexpr std::uint8_t rules_row_byte = 0x66;
constexpr std::uint8_t program_block_byte = 0xA5;  // the program's block before each load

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
    std::FILE* file = open_for_reading(input_file());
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

// ---- One input on the window ----

// An input as the program plays it: what it is checked against, and File >
// Glomph's folder while the input lasts.
struct InputPlay {
    const RulesLoad* rules = nullptr;
    AfterLoad after_load = AfterLoad::nothing;
    ConsoleReduction console;
    std::optional<GlomphFolder> glomph;

    bool accepted() const { return rules->verdict == HeaderVerdict::accepted; }
    bool glomph_played() const { return glomph.has_value(); }
};

// The picture block as a window that has just been made holds it, in the
// bytes the rules' load will write: a byte of its own, like a new block's,
// so that no input sees what an earlier one left there.
void fill_block_as_new(const RulesLoad& rules) {
    if (rules.verdict != HeaderVerdict::accepted) return;
    auto* block = static_cast<std::uint8_t*>(GlobalLock(instance_state.image_block));
    require(block != nullptr, "harness: the block cannot be locked");
    std::memset(block, program_block_byte, rules.extent);
    GlobalUnlock(instance_state.image_block);
}

void require_nothing_locked(std::string_view what) {
    for (const GlobalBlockView& block : global_blocks()) require(block.lock_count == 0, what);
}

// While the program waits after File > Open: its records and block against
// the rules' load.
void check_load(const RulesLoad& rules) {
    const bool accepted = rules.verdict == HeaderVerdict::accepted;
    require(instance_state.image_shown == (accepted ? 1 : 0),
            "program: image_shown does not follow the verdict");
    require(std::memcmp(&instance_state.image_file_header, &rules.file_header,
                        sizeof rules.file_header) == 0,
            "program: image_file_header differs from the file's");
    require(std::memcmp(&instance_state.image_info, &rules.info, sizeof rules.info) == 0,
            "program: image_info differs from the rules' reading");
    require(live_objects().palettes == (accepted ? 1 : 0), "program: palettes left after the load");
    require_nothing_locked("program: a block stays locked after the load");
    if (!accepted) return;
    const auto* block = static_cast<const std::uint8_t*>(GlobalLock(instance_state.image_block));
    require(block != nullptr, "harness: the block cannot be locked");
    const bool same = std::memcmp(block, rules_block(), rules.extent) == 0;
    GlobalUnlock(instance_state.image_block);
    require(same, "program: the block's rows differ from the rules' reading");
}

// While the program waits after File > Glomph: the file it wrote against the
// console steps', and the picture it then shows.
void check_glomph(const InputPlay& play) {
    const std::span<const std::uint8_t> written = glomph_output(play.glomph->names());
    require(same_bytes(written, play.console.bytes),
            "program: File > Glomph wrote other bytes than the console steps");
    require(instance_state.image_shown == 1, "program: the reduced picture is not shown");
    require(std::memcmp(&instance_state.image_file_header, written.data(),
                        sizeof instance_state.image_file_header) == 0 &&
                std::memcmp(&instance_state.image_info,
                            written.data() + sizeof instance_state.image_file_header,
                            header_block_size - sizeof instance_state.image_file_header) == 0,
            "program: the picture shown is not the file File > Glomph wrote");
    require_nothing_locked("program: a block stays locked after File > Glomph");
}

// The boxes and dialogs the program showed for one input: the Open dialog
// and the failure box of the verdict, or, after an accepted load, File >
// Glomph's dialog and one question for each shift that overflowed.
void check_shown(const ScriptedDesktop& desk, const InputPlay& play) {
    require(desk.script_faults().empty(), "harness: the input did not go as scripted");
    require(desk.dialogs().size() == (play.glomph_played() ? 2u : 1u),
            "program: not one dialog for each command");
    const char* text = expected_box_text(play.rules->verdict);
    if (text != nullptr) {
        require(desk.boxes().size() == 1 && desk.boxes()[0].text == text &&
                    desk.boxes()[0].caption == input_file().path,
                "program: not the failure box of the verdict");
        return;
    }
    require(desk.boxes().size() == play.console.overflows,
            "program: other boxes than one question for each overflow");
    const BoxText& question = box_row(reduce_boxes, ReduceBox::too_many_colours);
    for (const BoxRecord& box : desk.boxes()) {
        require(play.glomph_played() && box.text == question.text &&
                    box.caption == play.glomph->names().forced,
                "program: other boxes than one question for each overflow");
    }
}

// ---- The window kept from input to input ----
//
// The program runs on a stack of its own (side_stack.h), one window (one
// run of the program) after another, and the fuzzer's loop hands it one
// input at a time: the program's message loop then plays the input and
// leaves its stack while it waits for the next. A broken rule aborts while
// the input that broke it is the fuzzer's current one.
//
// The fuzzer keeps a window for many inputs, since making and destroying
// one costs more than a load; the replay makes one for every input, so
// that each input it replays meets the checks of a whole window alone.
#if defined(GLOMPH_LIBFUZZER)
constexpr std::uint32_t inputs_per_window = 100;
#else
constexpr std::uint32_t inputs_per_window = 1;
#endif

// The program's stack: WinMain and what it calls, under the sanitizers.
constexpr std::size_t program_stack_bytes = std::size_t{8} << 20;

enum class Request : std::uint8_t { input, end };

// What the fuzzer's loop hands the program: the next input, or the end.
struct Handoff {
    Request request = Request::input;
    const RulesLoad* rules = nullptr;
    AfterLoad after_load = AfterLoad::nothing;
};

Handoff& handoff() {
    static Handoff h;
    return h;
}

// The program's stack, made with the first input, and the exit handler
// that closes the last window (both below).
SideStack& program_stack();
void close_at_exit();

// One window and the inputs played on it, each step a call of the script.
class StandingWindow {
public:
    explicit StandingWindow(ScriptedDesktop& desk) : desk_(desk) {}

    // The first step: what the new window holds, then the input handed over.
    void start() {
        window_alone_ = live_objects();
        require(window_alone_.windows == 1 && window_alone_.device_contexts == 1 &&
                    window_alone_.palettes == 0 && window_alone_.global_blocks == 1 &&
                    instance_state.image_block != 0,
                "program: the new window does not hold its device context and block");
        desk_.forget_shown();
        close_at_exit();
        play();
    }

    // False when the window was closed because the end was asked for.
    bool ended_by_schedule() const { return !ended_by_request_; }

private:
    // Plays the input handed over.
    void play() {
        play_.rules = handoff().rules;
        play_.after_load = handoff().after_load;
        play_.console = {};
        fill_block_as_new(*play_.rules);
        desk_.answer_dialog(input_file().path);
        desk_.choose(cmd_open);
        desk_.call([this] { after_open(); });
    }

    void after_open() {
        check_load(*play_.rules);
        if (play_.after_load != AfterLoad::glomph || !play_.accepted()) {
            finish();
            return;
        }
        const GlomphNames& names =
            play_.glomph.emplace().names();  // a new folder: no overwrite question
        play_.console = reduce_by_console_steps(*play_.rules);
        desk_.answer_dialog(names.chosen);
        desk_.choose(cmd_reduce);
        for (std::uint32_t i = 0; i < play_.console.overflows; ++i) desk_.answer_box(IDYES);
        desk_.call([this] {
            check_glomph(play_);
            finish();
        });
    }

    // The input's end: what it showed, what the window holds; then the next
    // input, or the window closed.
    void finish() {
        check_shown(desk_, play_);
        require(instance_state.image_shown == (play_.accepted() ? 1 : 0),
                "program: image_shown does not follow the verdict");
        LiveObjects expected = window_alone_;
        expected.palettes = play_.accepted() ? 1 : 0;
        require(live_objects() == expected,
                "program: the window holds other objects than its picture's");
        const std::vector<GlobalBlockView> blocks = global_blocks();
        require(blocks.size() == 1 && blocks[0].handle == instance_state.image_block &&
                    blocks[0].size == image_block_size && blocks[0].lock_count == 0,
                "program: the window holds other blocks than image_block");
        desk_.forget_shown();
        play_.glomph.reset();
        if (++played_ == inputs_per_window) {
            desk_.close();
            return;
        }
        program_stack().leave();
        if (handoff().request == Request::end) {
            ended_by_request_ = true;
            desk_.close();
            return;
        }
        play();
    }

    ScriptedDesktop& desk_;
    LiveObjects window_alone_{};
    InputPlay play_;
    std::uint32_t played_ = 0;
    bool ended_by_request_ = false;
};

// One run of the program with its window, from the input handed over until
// the window closes; then nothing may be left. False when the end was
// asked for.
bool run_window() {
    reset_instance_state();
    ScriptedDesktop desk;
    desk.set_screen({16, 16});
    StandingWindow window(desk);
    desk.call([&window] { window.start(); });
    if (run_program(desk) != 0) stop("program: the exit code is not 0");
    require(desk.script_faults().empty() && !desk.script_ran_out(),
            "harness: the window did not close as scripted");
    require(desk.boxes().empty() && desk.dialogs().empty(), "program: boxes shown as the window closed");
    require(live_objects() == LiveObjects{}, "program: objects left after the window was destroyed");
    return window.ended_by_schedule();
}

// What runs on the program's stack: windows, one after another, until the
// end is asked for.
void run_windows() {
    while (handoff().request != Request::end && run_window()) program_stack().leave();
    program_stack().leave_for_good();
}

// Hands the program a request, and runs it until it is done.
void hand(Request request, const RulesLoad* rules, AfterLoad after_load) {
    Handoff& h = handoff();
    h.request = request;
    h.rules = rules;
    h.after_load = after_load;
    program_stack().enter();
}

// Made with the first input, and never destroyed.
SideStack& program_stack() {
    static SideStack* const stack = new SideStack(run_windows, program_stack_bytes);
    return *stack;
}

// When the process ends, the standing window is closed and checked. Asked
// for once the first window stands: exit handlers run in the reverse order
// of their registration, the destruction of statics among them, so the
// layer's state, made with that window, is still there then.
void close_at_exit() {
    static const bool asked = std::atexit([] { hand(Request::end, nullptr, AfterLoad::nothing); }) == 0;
    require(asked, "harness: cannot ask for the window to be closed at exit");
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
    hand(Request::input, &rules, after_load);
}
