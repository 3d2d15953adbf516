// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target for the reduction core. The input is a whole bitmap file held
// in memory. Its header block is read and tested as the console programs do;
// an accepted file then goes through the run of a reduction twice, once for
// each engine, over a FileRowSource, and each output is checked against the
// rules every reduction keeps, its pixel colours worked out again from the
// file's bytes; an output that did not overflow is then finalised by name
// (an in-memory file) and its rewritten header checked too. The 3:2 pass is
// run a second time over a MemoryRowSource holding the same rows, and must
// give the same bytes and state.
//
// The clipping shift comes from the low byte of bfReserved1 (file offset 6),
// which no header test reads: its low 4 bits pick one of `clip_shifts`. The
// fuzzer runs a picture whose rows lie almost all past the end of the file
// cut short (rows_to_run.h); the replay runs every row.
//
// A broken rule prints what broke and aborts.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "bmp_format.h"
#include "check_reduction.h"
#include "colour_mapping.h"
#include "engines.h"
#include "memory_file.h"
#include "row_source.h"
#include "rows_to_run.h"

using namespace glomph;

namespace {

// Negative shifts, every shift from 0 to 8, and shifts far above 8.
constexpr std::array<std::int16_t, 16> clip_shifts{0, 1,  2,      3, 4,  5,  6,    7,
                                                   8, -1, -32768, 9, 31, 32, 1000, 32767};

// The program-wide state of one run, as the console programs hold it.
ReductionState state;
ReductionState file_pass_state;
BmpHeaderBlock header_block;
ReductionWork work;
std::array<std::uint8_t, largest_output + 1> output_bytes;
std::array<std::uint8_t, largest_output + 1> memory_pass_bytes;
std::uint8_t empty_file[1];
std::array<std::uint8_t, std::size_t{max_input_width} * max_input_height> stored_rows;

// on_row: every number must be one more than the one before.
std::uint32_t rows_announced = 0;
bool announcements_in_order = true;

void count_announcement(void*, std::uint32_t row_number) {
    if (row_number != rows_announced + 1) announcements_in_order = false;
    rows_announced = row_number;
}

[[noreturn]] void stop(std::string_view pass, std::string_view what) {
    std::fprintf(stderr, "fuzz_reduce: %.*s: %.*s\n", static_cast<int>(pass.size()), pass.data(),
                 static_cast<int>(what.size()), what.data());
    std::abort();
}

void require(std::string_view pass, Broken broken) {
    if (broken != Broken::nothing) stop(pass, broken_name(broken));
}

// A stream over a fixed buffer; its length after the pass is what was written.
std::FILE* open_output(std::span<std::uint8_t> buffer) {
    std::FILE* output = fmemopen(buffer.data(), buffer.size(), "w+b");
    if (output == nullptr) stop("harness", "cannot open an in-memory output");
    return output;
}

std::span<const std::uint8_t> close_output(std::string_view pass, std::FILE* output,
                                           std::span<const std::uint8_t> buffer) {
    if (std::fflush(output) != 0) stop(pass, "in-memory output could not be flushed");
    const long length = std::ftell(output);
    std::fclose(output);
    if (length < 0 || static_cast<std::size_t>(length) > largest_output) {
        stop(pass, "output is longer than any accepted picture gives");
    }
    return buffer.first(static_cast<std::size_t>(length));
}

// The report of the last run.
ReductionReport report;

// One run as the console programs make it, over `source`, into `buffer`.
std::span<const std::uint8_t> run_pass(std::string_view pass, Engine engine, std::int16_t clip_shift,
                                       RowSource& source, std::span<std::uint8_t> buffer) {
    rows_announced = 0;
    announcements_in_order = true;
    std::FILE* output = open_output(buffer);
    report = run_reduction(
        {engine, header_block, source, output, clip_shift, {nullptr, count_announcement, nullptr}},
        state, work);
    if (report.writes_failed) stop(pass, "provisional header not written");
    if (report.outcome == RunOutcome::too_wide) stop(pass, "an accepted width refused by the engine");
    return close_output(pass, output, buffer);
}

// The output file of a run that did not overflow, finalised by name as the
// console programs do it, with what the run's report gives.
void check_finalise(std::string_view pass, Engine engine, std::span<const std::uint8_t> output,
                    std::span<const std::uint8_t> rows) {
    if (state.palette_overflow != 0) return;
    static MemoryFile file = make_memory_file("fuzz_reduce.bmp");
    rewrite(file, output);
    BmpHeaderBlock block = header_block;
    if (finalise_output(file.path.c_str(), block, state.output_palette.colours,
                        report.sizes.output_width, report.sizes.output_height,
                        report.output_colours) != FinaliseResult::done) {
        stop(pass, "the output could not be finalised");
    }
    require(pass, check_finalised(ReductionRun{engine, header_block, state, output, rows_announced,
                                               announcements_in_order, rows},
                                  read_whole(file)));
}

// The picture's stored rows as the file rules read them: row k from the
// 32-bit position bfOffBits + k x input_stride, bytes past the end 0.
std::span<const std::uint8_t> read_stored_rows(std::span<const std::uint8_t> file,
                                               std::uint32_t bfOffBits, const RunSizes& sizes,
                                               std::uint32_t height) {
    const std::span<std::uint8_t> rows(stored_rows.data(), std::size_t{height} * sizes.input_width);
    for (std::uint32_t k = 0; k < height; ++k) {
        const std::uint32_t position = bfOffBits + k * std::uint32_t{sizes.input_stride};
        for (std::uint16_t i = 0; i < sizes.input_width; ++i) {
            const std::uint64_t at = std::uint64_t{position} + i;
            rows[std::size_t{k} * sizes.input_width + i] = at < file.size() ? file[at] : 0;
        }
    }
    return rows;
}

void check_pass(std::string_view pass, Engine engine, std::span<const std::uint8_t> output,
                std::span<const std::uint8_t> rows) {
    require(pass, check_reduction(ReductionRun{engine, header_block, state, output, rows_announced,
                                               announcements_in_order, rows}));
}

bool same_state(const ReductionState& a, const ReductionState& b) {
    return a.output_palette.colours == b.output_palette.colours &&
           a.output_palette.counts == b.output_palette.counts && a.InputHistogram == b.InputHistogram &&
           a.palette_overflow == b.palette_overflow;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    // Read-only: fmemopen never writes to a buffer opened for reading.
    void* file_buffer = size == 0 ? empty_file : const_cast<std::uint8_t*>(data);
    std::FILE* input = fmemopen(file_buffer, size, "rb");
    if (input == nullptr) stop("harness", "cannot open the input in memory");

    header_block = BmpHeaderBlock{};
    read_header_block(input, header_block);
    require("header", check_header_read(header_block, file));
    const HeaderFailures failures = validate_header(header_block);
    require("header", check_header_tests(header_block, failures));
    if (failures != 0) {
        std::fclose(input);
        return 0;
    }

    const std::int16_t clip_shift = clip_shifts[header_block.file.bfReserved1 & 0x0Fu];
    const std::uint32_t bfOffBits = header_block.file.bfOffBits;
    BITMAPINFOHEADER& info = header_block.info.bmiHeader;
    info.biHeight = static_cast<std::int32_t>(
        rows_to_run(bfOffBits, run_sizes(Engine::three_to_two, info.biWidth, info.biHeight).input_stride,
                    static_cast<std::uint32_t>(info.biHeight), size));
    const std::int32_t biHeight = info.biHeight;
    const RunSizes sizes_32 = run_sizes(Engine::three_to_two, info.biWidth, biHeight);
    const std::uint16_t input_width = sizes_32.input_width;
    const auto rows = read_stored_rows(file, bfOffBits, sizes_32, static_cast<std::uint32_t>(biHeight));

    RowSource file_source = file_row_source(input, header_block);
    const auto file_3to2 =
        run_pass("3:2 file pass", Engine::three_to_two, clip_shift, file_source, output_bytes);
    check_pass("3:2 file pass", Engine::three_to_two, file_3to2, rows);
    check_finalise("3:2 file pass", Engine::three_to_two, file_3to2, rows);
    file_pass_state = state;

    // The same rows from memory. Only while the file position cannot wrap
    // past 32 bits do both sources read the same bytes.
    const std::uint64_t last_row_end =
        std::uint64_t{bfOffBits} + std::uint64_t{sizes_32.used_height} * sizes_32.input_stride;
    if (last_row_end <= UINT32_MAX) {
        const std::size_t rows_start = bfOffBits < size ? bfOffBits : size;
        RowSource memory_source = memory_row_source(
            data + rows_start, static_cast<std::uint32_t>(size - rows_start), input_width);
        const auto memory_3to2 = run_pass("3:2 memory pass", Engine::three_to_two, clip_shift,
                                          memory_source, memory_pass_bytes);
        if (memory_3to2.size() != file_3to2.size() ||
            std::memcmp(memory_3to2.data(), file_3to2.data(), file_3to2.size()) != 0) {
            stop("3:2 memory pass", "output differs from the file pass");
        }
        if (!same_state(state, file_pass_state))
            stop("3:2 memory pass", "state differs from the file pass");
    }

    file_source = file_row_source(input, header_block);
    const auto file_2to1 =
        run_pass("2:1 file pass", Engine::two_to_one, clip_shift, file_source, output_bytes);
    check_pass("2:1 file pass", Engine::two_to_one, file_2to1, rows);
    check_finalise("2:1 file pass", Engine::two_to_one, file_2to1, rows);

    std::fclose(input);
    return 0;
}
