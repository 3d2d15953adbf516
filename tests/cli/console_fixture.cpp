// The programs' tables and texts for the console tests, taken from the
// programs' own screen constants.
#include "console_fixture.h"

#include <bit>

#include "screens.h"

namespace cli_test {

namespace {

template <std::size_t N>
std::vector<std::string> lines_before_marker(const std::array<std::string_view, N>& table) {
    std::vector<std::string> lines;
    for (std::string_view line : table) {
        if (!line.empty() && line.front() == '!') break;
        lines.emplace_back(line);
    }
    return lines;
}

}  // namespace

const Program& glomph32() {
    static const Program program{"GLOMPH32", glomph32_program, std::string(glomph32_banner),
                                 lines_before_marker(glomph32_usage_lines), lines_before_marker(glomph32_help_lines)};
    return program;
}

const Program& glomph25() {
    static const Program program{"GLOMPH25", glomph25_program, std::string(glomph25_banner),
                                 lines_before_marker(glomph25_usage_lines), lines_before_marker(glomph25_help_lines)};
    return program;
}

std::string screen(const Program& program, const std::vector<std::string>& lines) {
    std::string text = program.banner + "\n";
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

fixture::Picture white_picture() {
    fixture::Picture picture = fixture::filled_picture(6, 6, 1);
    picture.colours[1] = RgbTriple{255, 255, 255};
    return picture;
}

int shift_seen(const fixture::Bytes& output) {
    if (output.size() < fixture::header_size) return -1;
    const RgbTriple colour = fixture::palette_entry(output, 0);
    if (colour.red != colour.green || colour.red != colour.blue) return -1;
    if (colour.red == 0) return all_black;
    const int shift = std::countr_zero(static_cast<unsigned>(colour.red));
    return (0xFF >> shift << shift) == colour.red ? shift : -1;
}

namespace {

std::string visible(const std::string& text, std::size_t from, std::size_t length) {
    std::string shown;
    for (std::size_t i = from; i < text.size() && i < from + length; ++i) {
        switch (text[i]) {
        case '\n': shown += "\\n"; break;
        case '\r': shown += "\\r"; break;
        case '\t': shown += "\\t"; break;
        default: shown += text[i];
        }
    }
    return shown;
}

}  // namespace

::testing::AssertionResult same_text(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    const std::size_t from = at < 40 ? 0 : at - 40;
    return ::testing::AssertionFailure()
           << "texts differ at byte " << at << " (lengths " << actual.size() << " and " << expected.size()
           << ")\n  printed:  \"" << visible(actual, from, 160) << "\"\n  expected: \""
           << visible(expected, from, 160) << "\"";
}

}  // namespace cli_test
