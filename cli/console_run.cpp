// SPDX-License-Identifier: GPL-3.0-or-later
// The console run shared by GLOMPH32 and GLOMPH25.
#include "console_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bmp_format.h"
#include "input_stream.h"
#include "same_file.h"
#include "screens.h"
#include "standard_descriptors.h"

using namespace glomph;

namespace {

// The program-wide state of one run.
ReductionState state;
BmpHeaderBlock header_block;
ReductionWork work;
// Stream buffers: a whole picture passes in a few reads and writes.
constexpr std::size_t stream_buffer_size = 64 * 1024;
char input_buffer[stream_buffer_size];
char output_buffer[stream_buffer_size];

void print_line(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

void print_lines(std::span<const std::string_view> lines) {
    for (std::string_view line : lines) {
        if (!line.empty() && line.front() == help_end_marker.front()) break;
        print_line(line);
    }
}

// What the progress lines of one run need: the progress hooks' context.
struct RunLines {
    const ConsoleCommand& command;
    bool to_terminal;  // standard output is a terminal: each row number is shown at once
};

// Before the pass: the input's name, the rows that will be read, its width.
void print_run_start(void* context, const EngineSizes& sizes) {
    const RunLines& lines = *static_cast<const RunLines*>(context);
    std::printf(reading_format, lines.command.input_name.c_str());
    std::printf(height_format, static_cast<long>(sizes.used_height));
    std::printf(width_format, static_cast<long>(header_block.info.bmiHeader.biWidth));
    std::fputs(scanline_prompt, stdout);
}

void print_row_number(void* context, std::uint32_t row_number) {
    std::printf(row_number_format, static_cast<int>(row_number));
    if (static_cast<const RunLines*>(context)->to_terminal) std::fflush(stdout);
}

// The refusal of a header: the messages of the tests it failed, in order.
void print_header_refusal(HeaderFailures failures) {
    print_line(header_refused_line);
    for (std::size_t i = 0; i < header_tests.size(); ++i) {
        if ((failures & (1u << i)) != 0) print_line(header_tests[i].message);
    }
    print_line(header_exiting_line);
}

// Reports a file problem as the system describes it; gives status 1.
int report_file_error(const std::string& name, int error) {
    std::fflush(stdout);
    if (name.empty()) {
        std::fprintf(stderr, empty_name_error_format, std::strerror(error));
        return 1;
    }
    errno = error;
    std::perror(name.c_str());
    return 1;
}

// Removes an output that is not to be kept; only a regular file, never a
// device or FIFO the output name designates.
void discard_output(const std::string& name) {
    if (struct stat status{}; stat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        std::remove(name.c_str());
    }
}

// Closes the output after the pass; gives 0, or the error of a write or the close that failed.
int close_output(std::FILE* output) {
    int error = 0;
    if (std::fflush(output) != 0 || std::ferror(output) != 0) error = errno != 0 ? errno : EIO;
    if (std::fclose(output) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    return error;
}

int reduce_file(const ConsoleProgram& program, const ConsoleCommand& command) {
    std::FILE* input = open_input_file(command.input_name.c_str());
    if (input == nullptr) return report_file_error(command.input_name, errno);
    std::setvbuf(input, input_buffer, _IOFBF, stream_buffer_size);

    read_header_block(input, header_block);
    if (const HeaderFailures failures = validate_header(header_block); failures != 0) {
        print_header_refusal(failures);
        std::fclose(input);
        return 1;
    }

    if (names_open_file(input, command.output_name.c_str())) {
        std::printf(same_file_format, command.output_name.c_str());
        std::fclose(input);
        return 1;
    }
    std::FILE* output = std::fopen(command.output_name.c_str(), "wb");
    if (output == nullptr) {
        const int error = errno;
        std::fclose(input);
        return report_file_error(command.output_name, error);
    }
    std::setvbuf(output, output_buffer, _IOFBF, stream_buffer_size);

    RowSource source = file_row_source(input, header_block);
    RunLines lines{command, isatty(fileno(stdout)) != 0};
    const ReductionReport report = run_reduction({program.engine,
                                                  header_block,
                                                  source,
                                                  output,
                                                  command.clip_shift,
                                                  {print_run_start, print_row_number, &lines}},
                                                 state, work);
    std::fputc('\n', stdout);
    std::fclose(input);
    if (const int error = close_output(output); error != 0) {
        return report_file_error(command.output_name, error);
    }

    // The header tests admit no width the engines cannot hold; should one
    // come through, it is refused as the width test refuses it.
    if (report.outcome == RunOutcome::too_wide) {
        print_header_refusal(header_width_failure);
        discard_output(command.output_name);
        return 1;
    }
    if (report.outcome == RunOutcome::row_unreachable) {
        std::printf(unreachable_rows_format, command.input_name.c_str());
        discard_output(command.output_name);
        return 1;
    }
    std::printf(input_colours_format, static_cast<long>(report.input_colours));
    if (report.outcome == RunOutcome::overflow) {
        const int suggested_shift = command.clip_shift + 1;
        print_line(overflow_line);
        print_line(retry_line);
        std::printf(suggestion_format, std::string(program.name).c_str(), command.input_name.c_str(),
                    command.output_name.c_str(), suggested_shift);
        discard_output(command.output_name);
        return suggested_shift;
    }

    const std::uint32_t colours = report.output_colours;
    switch (finalise_output(command.output_name.c_str(), header_block, state.output_palette.colours,
                            report.sizes.output_width, report.sizes.output_height, colours)) {
    case FinaliseResult::done: break;
    case FinaliseResult::cannot_reopen:
    case FinaliseResult::write_failed:
        return report_file_error(command.output_name, errno != 0 ? errno : EIO);
    }
    std::printf(created_format, command.output_name.c_str());
    std::printf(output_colours_format, static_cast<long>(colours));
    std::printf(height_format, static_cast<long>(header_block.info.bmiHeader.biHeight));
    std::printf(width_format, static_cast<long>(header_block.info.bmiHeader.biWidth));
    return 0;
}

}  // namespace

std::int16_t decimal_value(const char* word) {
    return static_cast<std::int16_t>(std::strtol(word, nullptr, 10));
}

std::int16_t usable_shift(std::int16_t value) { return value < 0 ? std::int16_t{0} : value; }

int run_console(const ConsoleProgram& program, std::span<const char* const> words) {
    print_line(program.banner);
    const bool asks_for_help = words.size() == 1 && words[0][0] == '?';
    const ConsoleCommand command = asks_for_help
                                       ? ConsoleCommand{ConsoleCommand::Action::help, {}, {}, 0}
                                       : program.read_command_line(words);
    switch (command.action) {
    case ConsoleCommand::Action::usage: print_lines(program.usage_lines); return 1;
    case ConsoleCommand::Action::help: print_lines(program.help_lines); return 0;
    case ConsoleCommand::Action::reduce: break;
    }
    return reduce_file(program, command);
}

int console_main(const ConsoleProgram& program, int argc, char** argv) {
    if (!hold_standard_descriptors()) return 1;
    return run_console(program,
                       std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
}
