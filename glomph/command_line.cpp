// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the command line and making the file plans.
#include "command_line.h"

#include <unistd.h>

#include <spng.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>

#include "byte_sizes.h"
#include "cpu_count.h"
#include "name_quoting.h"
#include "png_output.h"
#include "standard_streams.h"

using namespace glomph;

namespace {

// Turns the program's arguments into a CommandLine: either an exit status to end with, or checked
// settings and one plan per picture. read_command_line runs three steps in order:
// read_command_words lets CLI11 fill the CommandWords, check_command_words tests them against each
// other and converts them into settings, and plan_files makes the plans, walking folders with
// scan_folder under -r. The order matters, since the check may rewrite the output name that the
// planning then reads. A step that ends the run does so by an exit status of 0 or more, and no
// plan is made then. The helpers before them lay out --help and parse scales and colours.
constexpr const char* description =
    "Reduces screen shots to two thirds (or 1 / F with --scale F) of their width\n"
    "and height, in at most 256 colours, without blur: each output pixel is the\n"
    "exact area average of the input pixels it covers (4-2-2-1 over 9 at 1.5, the\n"
    "2 x 2 average at 2), rounded; the last column and row average what is left of\n"
    "the input, so no row or column is lost. A picture of at most 256 such colours\n"
    "comes out exact; otherwise its frequent colours are kept exact, the rest\n"
    "quantised, and each pixel gets its nearest entry, dithered only where the\n"
    "picture is smooth (photographs, gradients, shadows), never at text (--shift\n"
    "clips instead).\n"
    "Inputs: PNG of any colour type and depth; BMP of 1, 4, 8, 24 or 32 bits,\n"
    "uncompressed. A PNG output keeps transparency (colours averaged by their\n"
    "alpha, alpha averaged); a BMP output, --shift or --background puts\n"
    "transparent pixels on the background (white by default).\n"
    "Each output goes beside its input as NAME-glomph.png or NAME-glomph.bmp\n"
    "(another suffix with --suffix, or in place of the input with --in-place).\n"
    "A FILE of - is standard input, reduced to standard output unless -o names a\n"
    "file.";

// The first lines of --help, as the manual page's synopsis gives them.
constexpr const char* usage =
    "Usage: glomph [OPTION]... FILE...\n"
    "  or:  glomph [OPTION]... -r DIR...\n";

// refuse_command_line below sets the status 2 told here, so the two must change together.
constexpr const char* footer =
    "Exit status: 0 when every file was reduced or skipped, 1 when any failed, 2 for\n"
    "a bad command line, 3 when each file that failed fell below --min-psnr.\n"
    "See glomph(1).";

// The widest line of --help: one short of a terminal of 80 columns, so
// that no line ends in its last column. The option texts are broken to
// it; the description and footer above are written to it.
constexpr std::size_t help_width = 79;

// Each line of `text` broken at spaces into lines of at most `width`
// characters (a longer word is left whole).
std::string wrapped(std::string_view text, std::size_t width) {
    // A space at index `width` still counts as a cut, so a piece may be exactly `width` long: "aaa
    // bbb ccc" at width 7 is cut at index 7 into "aaa bbb" and "ccc".
    std::string out;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        // Remembered so that the output ends in a line break only if the text did; a last line
        // without one gets none.
        const bool broken = end < text.size();  // a line break ends it
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + (broken ? 1 : 0));
        while (line.size() > width) {
            std::size_t cut = line.rfind(' ', width);
            // With no space within the width the cut moves to the first one beyond it, so an
            // overlong word stays whole and the wrapping goes on after it. With no space left at
            // all the rest is appended as it is.
            if (cut == std::string_view::npos || cut == 0) cut = line.find(' ');
            if (cut == std::string_view::npos) break;
            out.append(line.substr(0, cut)) += '\n';
            // Drops the space at the cut too. At least one character goes each time round, which
            // is what ends the loop.
            line.remove_prefix(cut + 1);
        }
        out.append(line);
        if (broken) out += '\n';
    }
    return out;
}

// --help as the manual page has it: the usage lines first, then what the
// program does and its options; FILE is told in the usage and the text.
// Every line fits in help_width.
class HelpLayout : public CLI::Formatter {
public:
    std::string make_option_desc(const CLI::Option* option) const override {
        // The option text stands to the right of the column of names, so only what that column
        // leaves of help_width is available to it.
        return wrapped(CLI::Formatter::make_option_desc(option), help_width - get_column_width());
    }
    std::string make_usage(const CLI::App*, std::string) const override { return usage; }
    // Empty, which keeps CLI11's own section on FILE out of the help.
    std::string make_positionals(const CLI::App*) const override { return {}; }
    // The value's name alone ("-j N"): ranges and exclusions are in the text.
    std::string make_option_opts(const CLI::Option* option) const override {
        // CLI11 appends the descriptions of an option's checks to its type name after a colon;
        // cutting at the first colon leaves "N" or "N|auto". A flag has no type name and gets
        // nothing, not even the space.
        const std::string name = option->get_type_name();
        return name.empty() ? name : " " + name.substr(0, name.find(':'));
    }
    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override {
        // The `name` handed on is ignored, because make_usage returns the fixed usage text.
        return make_usage(app, name) + "\n" + make_description(app) + make_groups(app, mode) + "\n" +
               make_footer(app);
    }
};

// Each number of a --scale value: digits, with a decimal point in a decimal.
bool scale_number(std::string_view text, bool decimal, std::uint64_t& numerator,
                  std::uint64_t& denominator) {
    // The value comes back as a fraction, not as a floating-point number, so that no rounding
    // enters: "1.25" gives 125 over 100. It is not reduced here; scale_ratio does that.
    numerator = 0;
    denominator = 1;
    bool point = false;
    bool digits = false;
    for (const char c : text) {
        // Only the first point of a decimal is taken here. A second one, or one in a part of a P:Q
        // ratio, falls through to the digit test and is refused.
        if (c == '.' && decimal && !point) {
            point = true;
            continue;
        }
        // The size is tested before the next digit is added, so neither number can pass
        // 10,000,000,009. That leaves room in 64 bits for scale_ratio to multiply the denominator
        // by 16.
        if (c < '0' || c > '9' || numerator > 1'000'000'000 || denominator > 1'000'000'000) return false;
        numerator = numerator * 10 + std::uint64_t(c - '0');
        if (point) denominator *= 10;
        digits = true;
    }
    // An empty text or a lone point has no digit and is no number, while "2." and ".5" are read,
    // as 2 over 1 and 5 over 10.
    return digits;
}

// Reports a bad command line the way every such line ends: status 2.
void refuse_command_line(CommandLine& command, const std::string& what) {
    std::fprintf(stderr, "glomph: %s; see glomph --help\n", what.c_str());
    command.exit_status = 2;
}

// Gives 0 to 15, or -1 for a character that is no hex digit; background_colour must test for that
// before it combines two digits.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Folder scan of -r: every picture below `root`, sorted, as plans. A
// symbolic link to a file is taken (its output goes beside the link, which
// is never written through); one to a folder is not followed. Hidden
// folders and files (named .*), glomph's own outputs and the output folder
// are left out. With `verbose` each picture name or folder left out is
// told, with why.
void scan_folder(const std::filesystem::path& root, const std::filesystem::path& output_directory,
                 std::optional<PictureFormat> commanded, const OwnNaming& naming, bool verbose,
                 CommandLine& command) {
    namespace fs = std::filesystem;
    const auto skipped = [&](const fs::path& path, const char* why) {
        if (verbose) std::fprintf(stderr, "glomph: %s: %s\n", quoted_name(path.string()).c_str(), why);
    };
    std::vector<fs::path> found;
    std::error_code error;
    // The error_code forms are used throughout, so that a bad folder ends up as a counted failure
    // and not as an exception. Folders that may not be read are passed over without an error.
    fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, error);
    // `error` is tested before the iterator, so a root that cannot be opened never enters the
    // loop. A failed step ends the walk, but the pictures found until then are still planned.
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        const fs::path& path = walk->path();
        std::error_code status_error;
        // symlink_status looks at the link itself, so a link to a folder does not count as a
        // folder here. The separate status_error keeps trouble with one entry from ending the
        // whole walk.
        const fs::file_type type = walk->symlink_status(status_error).type();
        const bool folder = type == fs::file_type::directory;
        const bool picture_name = format_of_name(path).has_value();
        // Only entries below the root are tested, so a hidden folder given by name on the command
        // line is still scanned.
        if (path.filename().string().starts_with('.')) {
            if (folder) {
                // Without this the walk would go down into the hidden folder on its next step, as
                // `continue` passes over only the entry itself.
                walk.disable_recursion_pending();
                skipped(path, "a hidden folder, skipped");
            }
            if (picture_name) skipped(path, "a hidden file, skipped");
            continue;
        }
        if (folder) {
            // Compared as file system objects, not as text, so another spelling of the same folder
            // is recognised. If the output folder does not exist yet the call reports an error and
            // yields false, and the walk goes on.
            if (!output_directory.empty() && fs::equivalent(path, output_directory, status_error)) {
                walk.disable_recursion_pending();
                skipped(path, "the output folder, skipped");
            }
            continue;
        }
        const bool link = type == fs::file_type::symlink;
        // Only a link needs the second look, which follows it to its target; a broken link then
        // has no regular file behind it and is left out below.
        const fs::file_type target = link ? walk->status(status_error).type() : type;
        if (link && target == fs::file_type::directory) {
            skipped(path, "a symbolic link to a folder, not followed");
            continue;
        }
        // Other files are dropped without a word even under --verbose; the reasons below are told
        // only for names that look like pictures.
        if (!picture_name) continue;
        if (target != fs::file_type::regular) {
            skipped(path, link ? "a symbolic link to nothing or to no regular file, skipped"
                               : "not a regular file, skipped");
        } else if (!is_scanned_picture(path, naming.suffix)) {
            // Without this, a second run over the same folder would take the first run's outputs
            // as new inputs.
            skipped(path, "glomph's own output, skipped");
        } else if (link && naming.in_place) {
            skipped(path, "a symbolic link, not replaced in place");
        } else {
            found.push_back(path);
        }
    }
    if (error) {
        std::fprintf(stderr, "glomph: %s: %s\n", quoted_name(root.string()).c_str(),
                     error.message().c_str());
        // Counted apart from the plans, as a folder whose walk broke off has no plan of its own
        // that could fail.
        ++command.scan_failures;
    }
    // A directory walk has no specified order; sorting makes the order of the plans the same from
    // run to run.
    std::sort(found.begin(), found.end());
    for (fs::path& file : found) {
        fs::path directory;
        // Mirrors the subfolders below the output folder, so that equal names in different folders
        // do not collide: with root "shots" and -d out, shots/a/x.png goes to out/a. Left empty
        // without -d. It has to be worked out before `file` is moved from below.
        if (!output_directory.empty())
            directory = output_directory / file.parent_path().lexically_relative(root);
        // The empty second argument is the -o name, which the parse does not allow together with
        // -r. Normalising removes the "." that a file directly in the root gets as its relative
        // folder.
        command.plans.push_back(
            make_file_plan(std::move(file), {}, directory.lexically_normal(), commanded, naming));
    }
}

}  // namespace

std::optional<RgbTriple> background_colour(const std::string& text) {
    if (text == "white") return RgbTriple{255, 255, 255};
    if (text == "black") return RgbTriple{0, 0, 0};
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
    // Three digits count only after a #, six with or without it. text.front() is reached only when
    // three digits are there, so the text cannot be empty.
    const bool short_form = digits.size() == 3 && text.front() == '#';
    if (digits.size() != 6 && !short_form) return std::nullopt;
    std::uint8_t guns[3];
    for (int g = 0; g < 3; ++g) {
        // The short form uses each digit twice: "#f80" gives ff, 88 and 00, which is 255, 136 and
        // 0.
        const int high = hex_digit(digits[short_form ? g : 2 * g]);
        const int low = hex_digit(digits[short_form ? g : 2 * g + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        guns[g] = static_cast<std::uint8_t>(16 * high + low);
    }
    return RgbTriple{guns[0], guns[1], guns[2]};
}

// Returns the scale in lowest terms, or nothing with the reason in `why`, which is left alone on
// success. "1.5" is read as 15 over 10 and becomes 3:2.
std::optional<ScaleRatio> scale_ratio(const std::string& text, std::string& why) {
    const std::size_t colon = text.find(':');
    // `one` only takes up the denominators of the two whole numbers of a ratio, which stay 1. For
    // a decimal, q is a power of ten and so never zero; for a ratio zero is refused here.
    std::uint64_t p = 0, q = 1, one = 1;
    const bool read = colon == std::string::npos
                          ? scale_number(text, true, p, q)
                          : scale_number(std::string_view(text).substr(0, colon), false, p, one) &&
                                scale_number(std::string_view(text).substr(colon + 1), false, q, one) &&
                                q != 0;
    if (!read) {
        why = "not a scale (a decimal such as 1.25, or a ratio such as 4:3)";
        return std::nullopt;
    }
    // Tested by multiplication, so the limits are exact: 16 passes and 16.01 does not. It also
    // ensures p is at least q, and above zero, for the gcd.
    if (p < q || p > 16 * q) {
        why = "outside 1 to 16";
        return std::nullopt;
    }
    // The reduction must come before the limit on P: 1.25 is 125 over 100, with gcd 25, and passes
    // as 5:4, while 1.33 stays 133:100 and is refused.
    const std::uint64_t common = std::gcd(p, q);
    p /= common;
    q /= common;
    if (p > largest_scale_input) {
        why = "is " + std::to_string(p) + ":" + std::to_string(q) +
              " in lowest terms; glomph averages exactly only at P:Q with P at most " +
              std::to_string(largest_scale_input) + " (4:3, 7:4, 16:9 and the like)";
        return std::nullopt;
    }
    return ScaleRatio{static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(q)};
}

// Returns -1 to go on, or the exit status to end with. The options write straight into `words`,
// which must therefore outlive the parse; values such as --scale, --memory and --background stay
// text until check_command_words converts them.
int read_command_words(int argc, char** argv, CommandWords& words) {
    CLI::App app(description, "glomph");
    app.formatter(std::make_shared<HelpLayout>());
    app.footer(footer);
    app.set_version_flag("-V,--version", std::string("glomph ") + GLOMPH_VERSION + " (libspng " +
                                             spng_version_string() + ")");
    // Set before the parse so that it serves as the default and -j overwrites it.
    words.threads = usable_cpu_count();

    // Checked after the parse, so that an unknown option is named first.
    app.add_option("FILE", words.files, "Pictures to reduce (folders too, with -r)");
    auto* half_flag = app.add_flag("--half", words.half, "The same as --scale 2");
    app.add_option("--scale", words.scale,
                   "The input F times the output on each side: a decimal or a ratio P:Q "
                   "from 1 to 16, P at most 16 in lowest terms (default 1.5)")
        ->type_name("F")
        ->excludes(half_flag);
    auto* shift_option =
        app.add_option("--shift", words.shift,
                       "Clip instead: clear the N lowest bits of each gun (0 to 8), or with auto "
                       "the fewest at which the picture fits in 256 colours")
            ->check(CLI::Range(0, 8) | CLI::IsMember({"auto"}))
            ->type_name("N|auto");
    auto* colours_option = app.add_option("--colours,--colors", words.colours,
                                          "Palette entries at most, 2 to 256 (default 256)")
                               ->check(CLI::Range(2u, 256u))
                               ->type_name("N");
    auto* dither_flag = app.add_flag(
        "--dither", words.dither, "Diffuse the error of every pixel whose colour is not in the palette");
    auto* no_dither_flag = app.add_flag("--no-dither", words.no_dither,
                                        "Diffuse no error (by default only that of pixels not in "
                                        "the palette where the picture is smooth)");
    // CLI11 records an exclusion on both options, so each pair needs naming only once, whichever
    // option comes first on the command line.
    dither_flag->excludes(no_dither_flag);
    shift_option->excludes(colours_option);
    shift_option->excludes(dither_flag);
    shift_option->excludes(no_dither_flag);
    auto* background_option =
        app.add_option("--background", words.background,
                       "Put transparent pixels on this colour, in a PNG output too: #RRGGBB, "
                       "#RGB, white or black (white by default, for a BMP output or --shift)")
            ->type_name("COLOUR");
    auto* png_flag = app.add_flag("--png", words.png, "Write a palette PNG");
    auto* bmp_flag = app.add_flag("--bmp", words.bmp, "Write an 8-bit palette BMP");
    png_flag->excludes(bmp_flag);
    auto* output_option = app.add_option("-o,--output", words.output,
                                         "Output file for a single input, named .png or .bmp; "
                                         "- is standard output")
                              ->type_name("FILE");
    auto* directory_option =
        app.add_option("-d,--directory", words.directory, "Folder for the outputs (made if missing)")
            ->type_name("DIR");
    output_option->excludes(directory_option);
    auto* suffix_option =
        app.add_option("--suffix", words.naming.suffix,
                       "Text between the input's name and the output's extension (default -glomph); "
                       "empty only with -d or --in-place")
            ->type_name("TEXT");
    auto* recursive_flag =
        app.add_flag("-r,--recursive", words.recursive,
                     "Reduce every .bmp and .png below the folders given (links to files "
                     "too), except hidden ones and outputs (*-glomph.*)");
    output_option->excludes(recursive_flag);
    auto* force_flag = app.add_flag("-f,--force", words.settings.force, "Replace existing outputs");
    auto* skip_existing_flag =
        app.add_flag("--skip-existing", words.settings.skip_existing,
                     "Leave existing outputs alone and count their inputs as skipped")
            ->excludes(force_flag);
    // --skip-existing is excluded because in place each output's name is already taken by its
    // input. The - for standard input is not an option, so check_command_words has to refuse it.
    app.add_flag("--in-place", words.naming.in_place,
                 "Replace each input with its output, in the input's format; not with -o, -d, "
                 "--png, --bmp or -")
        ->excludes(output_option, directory_option, png_flag, bmp_flag, skip_existing_flag);
    app.add_option("-j,--jobs", words.threads,
                   "Files reduced at once (default: the CPUs glomph may run on)")
        ->check(CLI::Range(1u, 1024u))
        ->type_name("N");
    auto* memory_option =
        app.add_option(
               "--memory", words.memory,
               "Memory the files reduced at once may take together, as 512M, 2G and the like "
               "(default: half of physical memory or of the cgroup's limit, whichever is smaller); "
               "a file that needs more runs alone")
            ->type_name("SIZE");
    app.add_option("-O,--effort", words.settings.effort,
                   "Work on a PNG output's compression: 1 fastest, 3 smallest (default 2); "
                   "the pixels are the same")
        ->check(CLI::Range(png_effort_least, png_effort_most))
        ->type_name("N");
    app.add_option("--min-psnr", words.settings.min_psnr,
                   "Fail a file whose result has a PSNR below DB (dB), with exit status 3, "
                   "and do not write it")
        ->check(CLI::Range(0.0, 1000.0))
        ->type_name("DB");
    app.add_flag("--skip-if-larger", words.settings.skip_if_larger,
                 "Do not write an output that would not be smaller than its input; count it as "
                 "skipped");
    app.add_flag("--strip", words.settings.strip,
                 "Keep none of a PNG input's colour-space, text and pixel-size chunks");
    app.add_flag("--json", words.run.json,
                 "Print one JSON object per file on standard output, a line each (JSON Lines)");
    auto* quiet_flag = app.add_flag("-q,--quiet", words.quiet, "Report failures only");
    auto* verbose_flag =
        app.add_flag("-v,--verbose", words.verbose,
                     "Report the threads, every file and the summary, to a terminal or not");
    quiet_flag->excludes(verbose_flag);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 also throws for --help and --version, with exit code 0. Those are left to app.exit
        // to print; real errors go through refuse_command_line so that they get status 2 and not
        // CLI11's own codes.
        if (error.get_exit_code() == 0)
            return app.exit(error);  // --help or --version, on standard output
        CommandLine refused;
        refuse_command_line(refused, error.what());
        return refused.exit_status;
    }
    // The counts are known only after the parse. They tell an option given with an empty or
    // default value from one not given, which the value alone cannot show.
    words.suffix_given = suffix_option->count() > 0;
    words.memory_given = memory_option->count() > 0;
    words.background_given = background_option->count() > 0;
    return -1;
}

// Returns the reason for a refusal, or an empty string when all is well. `command` is filled along
// the way, so after a refusal it is only partly set and must not be run.
std::string check_command_words(CommandWords& words, const Terminals& terminals, CommandLine& command) {
    if (words.files.empty()) return "FILE is required";
    command.settings = words.settings;
    command.run = words.run;
    // Converted whether or not --background was given, so the default held in `words` must itself
    // be a valid colour.
    const auto colour = background_colour(words.background);
    if (!colour)
        return "--background " + words.background + ": not a colour (#RRGGBB, #RGB, white or black)";
    command.settings.background = *colour;
    // Only an option actually given flattens a PNG output; the default white must not take away
    // its transparency.
    command.settings.flattens = words.background_given;
    if (words.memory_given) {  // given, if only as ""
        const std::optional<std::uint64_t> size = parse_size(words.memory);
        if (!size)
            return "--memory " + (words.memory.empty() ? std::string("''") : words.memory) +
                   ": not a size (like 512M or 2G)";
        command.run.memory = *size;
    }
    PictureRequest& reduction = command.settings.reduction;
    // --half and --scale cannot both be set, as the parse excludes that. With neither, the scale
    // PictureRequest starts with stands.
    if (words.half) reduction.scale = ScaleRatio{2, 1};
    if (!words.scale.empty()) {
        std::string why;
        const std::optional<ScaleRatio> ratio = scale_ratio(words.scale, why);
        if (!ratio) return "--scale " + words.scale + ": " + why;
        reduction.scale = *ratio;
    }
    reduction.clipping = !words.shift.empty();
    // Works on the reduced ratio, so 1.5, 3:2 and 6:4 all pass as 3:2, and --half passes as 2:1.
    if (reduction.clipping && !(reduction.scale == ScaleRatio{3, 2}) &&
        !(reduction.scale == ScaleRatio{2, 1}))
        return "--shift clips as the console programs do, at --scale 1.5 or 2 only";
    // "auto" leaves `shift` at its initial value; stoi must not see that word, as it would throw.
    if (reduction.clipping && words.shift != "auto")
        reduction.shift = static_cast<std::int16_t>(std::stoi(words.shift));
    reduction.colours = static_cast<std::uint16_t>(words.colours);
    reduction.dither = words.dither      ? Dithering::every
                       : words.no_dither ? Dithering::none
                                         : Dithering::smooth;

    const std::vector<std::string>& files = words.files;
    std::string& output = words.output;
    if (!output.empty() && files.size() != 1)
        return "-o names the output of one FILE; use -d DIR for several";
    // Rewritten in `words` itself, so that the checks below and later plan_files see one spelling
    // of standard output.
    if (output == "/dev/stdout") output = standard_stream_name;
    const bool to_standard_output = is_standard_stream(output);
    if (std::count(files.begin(), files.end(), standard_stream_name) > 1)
        return "- (standard input) can be read only once";
    const bool from_standard_input =
        std::find(files.begin(), files.end(), standard_stream_name) != files.end();
    if (from_standard_input && words.naming.in_place)
        return "- (standard input) cannot be replaced in place";
    if (from_standard_input && output.empty() && !words.directory.empty())
        return "- (standard input) has no name for an output in -d " + words.directory +
               "; name it with -o FILE";
    // Two ways lead there: -o naming standard output, or standard input read without any -o. The
    // three refusals that follow hold for both.
    const bool picture_to_standard_output =
        to_standard_output || (from_standard_input && output.empty());
    if (picture_to_standard_output && command.run.json)
        return "--json and the picture cannot both go to standard output";
    // A skipped picture would leave whatever reads the output with nothing at all.
    if (picture_to_standard_output && command.settings.skip_if_larger)
        return "--skip-if-larger cannot leave standard output without a picture";
    if (picture_to_standard_output && terminals.standard_output)
        return "standard output is a terminal; redirect it or name the output with -o FILE";
    if (!output.empty() && !to_standard_output) {
        // The name's ending decides the format of a named file, so an ending that is neither is
        // refused, as is a --png or --bmp that says otherwise.
        const std::optional<PictureFormat> named = format_of_name(output);
        if (!named) return "-o " + output + ": the name must end in .png or .bmp";
        if (words.png && *named != PictureFormat::png)
            return "-o " + output + ": the name contradicts --png";
        if (words.bmp && *named != PictureFormat::bmp)
            return "-o " + output + ": the name contradicts --bmp";
    }
    // A slash would turn the suffix into part of a path and move the output to another folder.
    if (words.naming.suffix.find('/') != std::string::npos)
        return "--suffix " + words.naming.suffix + ": a suffix cannot hold a /";
    // suffix_given is needed because the default suffix is not empty and would otherwise be
    // refused here. An empty --suffix agrees with --in-place and passes.
    if (words.naming.in_place && words.suffix_given && !words.naming.suffix.empty())
        return "--suffix " + words.naming.suffix + ": --in-place keeps each input's name";
    // Without a suffix and beside its input, an output of the same format would have the input's
    // own name. A folder, a named output or --in-place each settles that.
    if (words.naming.suffix.empty() && words.directory.empty() && output.empty() &&
        !words.naming.in_place)
        return "--suffix '' gives each output its input's name; put the outputs elsewhere with -d DIR";

    command.run.threads = words.threads;
    command.run.terminal = terminals.standard_error;
    if (words.quiet) command.run.verbosity = Verbosity::quiet;
    if (words.verbose) command.run.verbosity = Verbosity::verbose;
    return {};
}

// Expects words that check_command_words has accepted. Plans follow the order of the command line,
// with each scanned folder's pictures sorted among themselves.
void plan_files(const CommandWords& words, CommandLine& command) {
    std::optional<PictureFormat> commanded;  // --png or --bmp
    if (words.png) commanded = PictureFormat::png;
    if (words.bmp) commanded = PictureFormat::bmp;
    for (const std::string& file : words.files) {
        std::error_code error;
        // The error_code form makes a missing name count as no folder, so it gets a plan like any
        // file. Under -r a file named directly is planned without the tests of scan_folder, even
        // if it is hidden.
        if (words.recursive && std::filesystem::is_directory(file, error)) {
            scan_folder(file, words.directory, commanded, words.naming, words.verbose, command);
        } else {
            // Standard input's output goes to standard output unless -o names one.
            const bool piped = file == standard_stream_name && words.output.empty();
            command.plans.push_back(
                make_file_plan(file, piped ? std::string(standard_stream_name) : words.output,
                               words.directory, commanded, words.naming));
        }
    }
}

// The caller must look at exit_status first: 0 or more means that the run is over and there are no
// plans, while -1 means that the settings and plans are ready.
CommandLine read_command_line(int argc, char** argv) {
    CommandLine command;
    CommandWords words;
    command.exit_status = read_command_words(argc, argv, words);
    if (command.exit_status >= 0) return command;
    // Asked here and handed over as plain values, so that check_command_words does not depend on
    // the real streams.
    const Terminals terminals{isatty(STDOUT_FILENO) != 0, isatty(STDERR_FILENO) != 0};
    if (const std::string refused = check_command_words(words, terminals, command); !refused.empty()) {
        refuse_command_line(command, refused);
        return command;
    }
    plan_files(words, command);
    return command;
}
