// GLOMPH25: reduces a 256-colour bitmap to half its width and height.
//
//   GLOMPH25                         usage screen, status 1
//   GLOMPH25 ?...                    help screen, status 0
//   GLOMPH25 IN                      usage screen, status 1; nothing opened
//   GLOMPH25 IN OUT                  shift 0 (no clipping)
//   GLOMPH25 IN OUT SHIFT            the decimal value of SHIFT
//   GLOMPH25 IN OUT A B ...          shift 0; the words after OUT are ignored
#include "console_run.h"
#include "screens.h"

namespace {

void run_2to1(ReductionState& state, RowSource& source, std::int32_t biHeight,
              std::uint16_t input_width, std::FILE* output, RowHook on_row) {
    static Work2to1 work;
    reduce_2to1(state, work, source, biHeight, input_width, output, on_row);
}

ConsoleCommand read_glomph25_words(std::span<const char* const> words) {
    ConsoleCommand command{ConsoleCommand::Action::usage, {}, {}, 0};
    if (words.size() == 1 && words[0][0] == '?') {
        command.action = ConsoleCommand::Action::help;
        return command;
    }
    if (words.size() < 2) return command;
    command.action = ConsoleCommand::Action::reduce;
    command.input_name = words[0];
    command.output_name = words[1];
    if (words.size() == 3) command.clip_shift = usable_shift(decimal_value(words[2]));
    return command;
}

}  // namespace

int main(int argc, char** argv) {
    const ConsoleProgram glomph25{
        "GLOMPH25", glomph25_banner, glomph25_usage_lines, glomph25_help_lines,
        read_glomph25_words, sizes_2to1, run_2to1,
    };
    return run_console(glomph25, std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
}
