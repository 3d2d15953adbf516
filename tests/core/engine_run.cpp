// Driving an engine over in-memory streams for the core tests.
#include "engine_run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace fixture {

namespace {

std::vector<std::uint32_t>* hook_log = nullptr;

void log_row(std::uint32_t row_number) { hook_log->push_back(row_number); }

}  // namespace

EngineRun run_engine_on_bytes(Engine engine, const Bytes& file, std::int16_t clip_shift) {
    EngineRun run{{}, {}, -1, std::make_unique<ReductionState>()};
    Bytes input_bytes = file;
    input_bytes.push_back(0);  // fmemopen wants a buffer of at least one byte
    std::FILE* input = fmemopen(input_bytes.data(), file.size() == 0 ? 1 : file.size(), "rb");
    if (input == nullptr) {
        ADD_FAILURE() << "fmemopen failed";
        return run;
    }
    BmpHeaderBlock block{};
    read_header_block(input, block);

    char* output_buffer = nullptr;
    std::size_t output_size = 0;
    std::FILE* output = open_memstream(&output_buffer, &output_size);

    ReductionState& state = *run.state;
    prepare_state(state, block);
    state.clip_shift = clip_shift;
    const auto width = static_cast<std::uint16_t>(block.info.bmiHeader.biWidth);
    RowSource source = file_row_source(input, block.file.bfOffBits, width);

    hook_log = &run.hook_rows;
    if (engine == Engine::reduce_3to2) {
        auto work = std::make_unique<Work3to2>();
        reduce_3to2(state, *work, source, block.info.bmiHeader.biHeight, width, output, log_row);
    } else {
        auto work = std::make_unique<Work2to1>();
        reduce_2to1(state, *work, source, block.info.bmiHeader.biHeight, width, output, log_row);
    }
    hook_log = nullptr;

    run.input_position = std::ftell(input);
    std::fclose(input);
    std::fclose(output);
    run.output.assign(output_buffer, output_buffer + output_size);
    std::free(output_buffer);
    return run;
}

EngineRun run_engine(Engine engine, const Picture& picture, std::int16_t clip_shift) {
    return run_engine_on_bytes(engine, bitmap_bytes(picture), clip_shift);
}

FileRun run_on_files(Engine engine, const char* input_name, const char* output_name,
                     std::int16_t clip_shift) {
    FileRun run;
    std::FILE* input = std::fopen(input_name, "rb");
    if (input == nullptr) {
        ADD_FAILURE() << "cannot open " << input_name;
        return run;
    }
    static BmpHeaderBlock block;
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
    prepare_state(*state, block);
    state->clip_shift = clip_shift;
    const BITMAPINFOHEADER& info = block.info.bmiHeader;
    const EngineSizes sizes = engine == Engine::reduce_3to2 ? sizes_3to2(info.biWidth, info.biHeight)
                                                            : sizes_2to1(info.biWidth, info.biHeight);
    EXPECT_TRUE(write_header_block(output, block));
    RowSource source = file_row_source(input, block.file.bfOffBits, sizes.input_width);
    if (engine == Engine::reduce_3to2) {
        auto work = std::make_unique<Work3to2>();
        reduce_3to2(*state, *work, source, info.biHeight, sizes.input_width, output, nullptr);
    } else {
        auto work = std::make_unique<Work2to1>();
        reduce_2to1(*state, *work, source, info.biHeight, sizes.input_width, output, nullptr);
    }
    std::fclose(input);
    std::fclose(output);
    run.overflow = state->palette_overflow != 0;
    if (run.overflow) return run;
    run.result = finalise_output(output_name, block, state->output_palette.colours, sizes.output_width,
                                 sizes.output_height, count_output_colours(*state));
    return run;
}

}  // namespace fixture
