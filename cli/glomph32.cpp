// SPDX-License-Identifier: GPL-3.0-or-later
// GLOMPH32: reduces a 256-colour bitmap to two thirds of its width and height.
//
//   GLOMPH32                         usage screen, status 1
//   GLOMPH32 ?...                    help screen, status 0
//   GLOMPH32 IN                      output IN cut at its first '.' + ".bmw", shift 4
//   GLOMPH32 IN 1..8                 derived output name, that shift
//   GLOMPH32 IN OUT                  output OUT, shift 4
//   GLOMPH32 IN OUT SHIFT            output OUT, the decimal value of SHIFT
//   four or more words               usage screen, status 1
#include "console_run.h"
#include "glomph32_names.h"
#include "screens.h"

using namespace glomph;

namespace {

ConsoleCommand read_glomph32_words(std::span<const char* const> words) {
    ConsoleCommand command{ConsoleCommand::Action::usage, {}, {}, glomph32_default_shift};
    if (words.empty() || words.size() > 3) return command;
    command.action = ConsoleCommand::Action::reduce;
    command.input_name = words[0];
    if (words.size() == 3) {
        command.output_name = words[1];
        command.clip_shift = usable_shift(decimal_value(words[2]));
        return command;
    }
    const char* shift_candidate = words.size() == 2 ? words[1] : glomph32_default_shift_text;
    if (is_shift_word(shift_candidate)) {
        command.clip_shift = decimal_value(shift_candidate);
        command.output_name = derived_output_name(command.input_name);
    } else {
        command.output_name = words[1];
    }
    return command;
}

constexpr ConsoleProgram glomph32{"GLOMPH32",          glomph32_banner,      glomph32_usage_lines,
                                  glomph32_help_lines, Engine::three_to_two, read_glomph32_words};

}  // namespace

int main(int argc, char** argv) { return console_main(glomph32, argc, argv); }
