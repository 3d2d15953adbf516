// SPDX-License-Identifier: GPL-3.0-or-later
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

using namespace glomph;

namespace {

ConsoleCommand read_glomph25_words(std::span<const char* const> words) {
    if (words.size() < 2) return ConsoleCommand{ConsoleCommand::Action::usage, {}, {}, 0};
    const std::int16_t clip_shift = words.size() == 3 ? usable_shift(decimal_value(words[2])) : 0;
    return ConsoleCommand{ConsoleCommand::Action::reduce, words[0], words[1], clip_shift};
}

constexpr ConsoleProgram glomph25{"GLOMPH25",          glomph25_banner,    glomph25_usage_lines,
                                  glomph25_help_lines, Engine::two_to_one, read_glomph25_words};

}  // namespace

int main(int argc, char** argv) { return console_main(glomph25, argc, argv); }
