// SPDX-License-Identifier: GPL-3.0-or-later
// Driving an engine over in-memory streams for the core tests.
#include "engine_run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include <gtest/gtest.h>

using namespace glomph;

namespace fixture {

namespace {

// The progress hook: the row numbers go into the run's hook_rows.
void log_row(void* context, std::uint32_t row_number) {
    // The context must be the address of a vector of row numbers, as the hook set up in
    // run_engine_on_bytes passes it.
    static_cast<std::vector<std::uint32_t>*>(context)->push_back(row_number);
}

}  // namespace

// The header is not validated here, so an engine can also be run over fields that run_on_files
// would refuse. An input_position of -1 means the pass did not take place.
EngineRun run_engine_on_bytes(Engine engine, const Bytes& file, std::int16_t clip_shift) {
    EngineRun run{{}, {}, -1, std::make_unique<ReductionState>(), {}};
    Bytes input_bytes = file;
    input_bytes.push_back(0);  // fmemopen wants a buffer of at least one byte
    // The length leaves out the added byte, except for an empty file, which is read as a single
    // zero byte. The stream works on input_bytes directly, so that buffer must outlive it.
    std::FILE* input = fmemopen(input_bytes.data(), file.size() == 0 ? 1 : file.size(), "rb");
    if (input == nullptr) {
        ADD_FAILURE() << "fmemopen failed";
        return run;
    }
    BmpHeaderBlock block{};
    read_header_block(input, block);

    char* output_buffer = nullptr;
    std::size_t output_size = 0;
    // The buffer address and size are brought up to date only when the stream is flushed or
    // closed, so neither may be used before the fclose below.
    std::FILE* output = open_memstream(&output_buffer, &output_size);

    RowSource source = file_row_source(input, block);
    auto work = std::make_unique<ReductionWork>();
    run.report =
        run_reduction({engine, block, source, output, clip_shift, {nullptr, log_row, &run.hook_rows}},
                      *run.state, *work);

    // The position has to be taken while the stream is still open.
    run.input_position = std::ftell(input);
    std::fclose(input);
    std::fclose(output);
    // The pass's bytes: what follows the provisional header.
    if (output_size >= header_block_size) {
        run.output.assign(output_buffer + header_block_size, output_buffer + output_size);
    } else {
        ADD_FAILURE() << "the provisional header was not written";
    }
    // The buffer was allocated by open_memstream and is the caller's to free once the stream is
    // closed.
    std::free(output_buffer);
    return run;
}

EngineRun run_engine(Engine engine, const Picture& picture, std::int16_t clip_shift) {
    return run_engine_on_bytes(engine, bitmap_bytes(picture), clip_shift);
}

// On each early return the result keeps its default, cannot_reopen. Callers should look at
// failures and overflow before they read anything into it.
FileRun run_on_files(Engine engine, const char* input_name, const char* output_name,
                     std::int16_t clip_shift) {
    FileRun run;
    std::FILE* input = std::fopen(input_name, "rb");
    if (input == nullptr) {
        ADD_FAILURE() << "cannot open " << input_name;
        return run;
    }
    static BmpHeaderBlock block;
    // The static block keeps its contents between calls, and a short file fills only part of it.
    // Clearing it stops fields of the previous input from showing through.
    block = BmpHeaderBlock{};
    read_header_block(input, block);
    run.failures = validate_header(block);
    if (run.failures != 0) {
        std::fclose(input);
        return run;
    }
    std::FILE* output = std::fopen(output_name, "wb");
    if (output == nullptr) {
        ADD_FAILURE() << "cannot create " << output_name;
        std::fclose(input);
        return run;
    }
    auto state = std::make_unique<ReductionState>();
    auto work = std::make_unique<ReductionWork>();
    RowSource source = file_row_source(input, block);
    const ReductionReport report =
        run_reduction({engine, block, source, output, clip_shift, {}}, *state, *work);
    EXPECT_FALSE(report.writes_failed);
    // Both streams are closed before finalise_output opens the output by name, so that buffered
    // rows have reached the file by then.
    std::fclose(input);
    std::fclose(output);
    run.overflow = report.outcome == RunOutcome::overflow;
    if (run.overflow) return run;
    run.result =
        finalise_output(output_name, block, state->output_palette.colours, report.sizes.output_width,
                        report.sizes.output_height, report.output_colours);
    return run;
}

// For n = 3 this gives 1, 2, 3. For n = 0 it gives an empty list.
std::vector<std::uint32_t> one_to(std::uint32_t n) {
    std::vector<std::uint32_t> rows(n);
    std::iota(rows.begin(), rows.end(), 1u);
    return rows;
}

// Non-fatal checks, so one call reports all the sizes that differ.
void expect_sizes(const EngineSizes& sizes, const EngineSizes& expected) {
    EXPECT_EQ(sizes.input_width, expected.input_width);
    EXPECT_EQ(sizes.input_stride, expected.input_stride);
    EXPECT_EQ(sizes.output_width, expected.output_width);
    EXPECT_EQ(sizes.output_stride, expected.output_stride);
    EXPECT_EQ(sizes.used_height, expected.used_height);
    EXPECT_EQ(sizes.output_height, expected.output_height);
}

Picture overflow_picture(std::int32_t block) {
    // For block 3 the picture is 780 x 9 pixels and for block 2 it is 520 x 6, both within the
    // header limits of 800 x 600.
    const std::int32_t width = 260 * block;
    Picture picture = filled_picture(width, 3 * block, 0);
    for (int i = 0; i < 255; ++i)
        picture.colours[static_cast<std::size_t>(i)] = RgbTriple{static_cast<std::uint8_t>(i), 0, 0};
    picture.colours[255] = RgbTriple{0, 0, 255};
    for (int r = 0; r < 2 * block; ++r) {
        for (int col = 0; col < width; ++col) {
            // Integer division gives the block a column lies in. With block 3, columns 765 to 767
            // are block 255, and columns 768 onwards get entry 9.
            const int t = col / block;
            picture.at(col, r) = static_cast<std::uint8_t>(t < 256 ? t : 9);
        }
    }
    // Overwrites blocks 256 and 257 in the second group only. With block 3, columns 768 and 769
    // become entry 0, column 770 becomes entry 255 and columns 771 to 773 become entry 5.
    for (int r = block; r < 2 * block; ++r) {
        for (int col = 256 * block; col < 257 * block; ++col) picture.at(col, r) = 0;
        picture.at(257 * block - 1, r) = 255;
        for (int col = 257 * block; col < 258 * block; ++col) picture.at(col, r) = 5;
    }
    for (int col = 0; col < width; ++col) picture.at(col, 2 * block) = 77;
    return picture;
}

}  // namespace fixture
