// SPDX-License-Identifier: GPL-3.0-or-later
// The programs' screens as their users must read them, written out here
// rather than taken from the programs' own tables, so that a changed letter
// in a program fails the tests.
#include "console_fixture.h"

#include <bit>

using namespace glomph;

namespace cli_test {

// Holds the expected texts and the small tools with which the tests compare them. Each program is
// a function-local static, built on the first call and returned by reference, so tests can tell
// the programs apart by address. screen joins a banner with one of the line tables; white_picture
// and shift_seen work as a pair, one making an input whose output colour depends on the shift
// alone, the other turning that colour back into the shift.
const Program& glomph32() {
    static const Program program{
        "GLOMPH32",
        glomph32_program,
        "GLOMPH32 v1.0 - 3:2 detail-preserving reduction of 256 color bitmaps",
        {
            "Usage is : \"GLOMPH32 [BMP256.IN] [BMP256.OUT] (optional-shift (1-8))\"",
            "For Automatic name generation...",
            "Usage is : \"GLOMPH32 [BMP256.BMP] (optional-shift (1-8))\"",
            "Output is: \"[BMP256.BMW]\"",
            "For Help : \"GLOMPH32 ?\"",
            "Returns  : 0 = Success, 1 = Invalid, 2 - 8 = Failure (suggested shift)",
        },
        {
            "Scale a 256 color bitmap to a 3:2 ratio of its original size",
            "using color averaging and a user defined color clipping ratio.",
            "The Color Scaling Algorithm applies the following convolution",
            "to the RGB gun values in the image to scale the image:",
            "",
            " Multiplier X RGB  - Sum - Divide by 9 = Average Color",
            " PIXEL                            PIXEL",
            "    _______________                  _______________",
            " R  | 4  | 2  | 4 |               R  |4+2+2+|2+4+1+|",
            " A  |____|____|___|               A  |1 /9  |2 /9  |",
            " S  | 2  | 1  | 2 |     To        S  |______|______|",
            " T  |____|____|___|               T  |2+1+4+|1+2+2+|",
            " E  | 4  | 2  | 4 |               E  |2 /9  |4 /9  |",
            " R  |____|____|___|               R  |______|______|",
            "",
            " Typically the color resolution of the result will be greater than the",
            " palette even with the fixed scale reduction. A color loss algorithm is",
            " applied to the RGB gun values after scaling. Color resolution is lost",
            " by 2's compliments, by shifting the gun value right then left.",
            " This value is set to 4 by default but is user definable.",
        },
    };
    return program;
}

// The same object comes back on every call, so a pointer to it stays valid and comparable for the
// whole test run. The members are filled by position: name, path function, banner, usage lines,
// help lines.
const Program& glomph25() {
    static const Program program{
        "GLOMPH25",
        glomph25_program,
        "GLOMPH25 v1.0 - 2:1 averaging reduction of 256 color bitmaps",
        {
            "Usage is : \"GLOMPH25 [BMP256.IN] [BMP256.OUT] (optional-shift (1-8))\"",
            "For Help : \"GLOMPH25 ?\"",
        },
        {
            "Scale a 256 color bitmap to half its original size using color averaging",
            "and optionally (if requested) a user defined color clipping ratio.",
            "The Color Scaling Algorithm applies the following average sum to the RGB",
            "gun values in the image to scale the image:",
            "",
            " Sum - Divide by 4 = Average Color",
            " R  PIXEL",
            " A  -------|-------",
            " S  | RGB  +  RGB |",
            " T  ---+---|---+---     /4  = RGB",
            " E  | RGB  +  RGB |",
            " R  -------|-------",
            "",
            " Typically the color resolution of the result will be greater than the",
            " palette even with the fixed scale reduction. A color loss algorithm can be",
            " applied to the RGB gun values after scaling. Color resolution is lost by",
            " 2's compliments, by shifting the gun value right then left.",
            " This value is set to 0 by default but is user definable.",
        },
    };
    return program;
}

// An empty string among the lines becomes a blank line, which is how the gaps in the help screens
// are written.
std::string screen(const Program& program, const std::vector<std::string>& lines) {
    std::string text = program.banner + "\n";
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// A side of 6 divides by both 3 and 2, so each program sees whole blocks only. Every block is
// uniform, so both averages give exactly 255 before the shift is applied: 9 x 255 / 9 and 4 x 255
// / 4.
fixture::Picture white_picture() {
    fixture::Picture picture = fixture::filled_picture(6, 6, 1);
    picture.colours[1] = RgbTriple{255, 255, 255};
    return picture;
}

// Returns -1 for anything that white clipped by a shift cannot give: a file shorter than the
// header, a colour that is not grey, or a grey with the wrong bits set.
int shift_seen(const fixture::Bytes& output) {
    if (output.size() < fixture::header_size) return -1;
    const RgbTriple colour = fixture::palette_entry(output, 0);
    if (colour.red != colour.green || colour.red != colour.blue) return -1;
    // Must come before the bit count: for 0 it would give 32, and shifting an int of 32 bits by
    // that much is undefined.
    if (colour.red == 0) return all_black;
    const int shift = std::countr_zero(static_cast<unsigned>(colour.red));
    // The trailing zeros alone are not proof. 240 has four and equals 255 >> 4 << 4, so it gives
    // 4; 208 also has four but is not 240, so it gives -1.
    return (0xFF >> shift << shift) == colour.red ? shift : -1;
}

namespace {

// The length counts bytes of the source text, so the result can be longer once newlines become two
// characters. The range is cut at the end of the text, and a start beyond it gives an empty
// string.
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
    // Ends at the first differing byte, or at the length of the shorter text when that one is a
    // prefix of the other.
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    // Starts 40 bytes before the difference to give some context. The test on 40 keeps the
    // unsigned subtraction from wrapping: a difference at byte 10 starts at 0, one at byte 100
    // starts at 60.
    const std::size_t from = at < 40 ? 0 : at - 40;
    return ::testing::AssertionFailure()
           << "texts differ at byte " << at << " (lengths " << actual.size() << " and "
           << expected.size() << ")\n  printed:  \"" << visible(actual, from, 160)
           << "\"\n  expected: \"" << visible(expected, from, 160) << "\"";
}

}  // namespace cli_test
