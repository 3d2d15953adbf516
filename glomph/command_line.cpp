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
#include "standard_streams.h"

namespace {

constexpr const char* description =
    "Reduces screen shots to two thirds (or 1 / F with --scale F) of their width and height, in\n"
    "at most 256 colours, without blur: each output pixel is the exact area average of the input\n"
    "pixels it covers (4-2-2-1 over 9 at 1.5, the 2 x 2 average at 2), rounded; the last column\n"
    "and row average what is left of the input, so no row or column is lost. A picture\n"
    "of at most 256 such colours comes out exact; otherwise its frequent colours are kept exact,\n"
    "the rest quantised, and each pixel gets its nearest entry, dithered only where the picture\n"
    "is smooth (photographs, gradients, shadows), never at text (--shift clips instead).\n"
    "Inputs: PNG of any colour type and depth; BMP of 1, 4, 8, 24 or 32 bits, uncompressed.\n"
    "A PNG output keeps transparency (colours averaged by their alpha, alpha averaged); a BMP\n"
    "output, --shift or --background puts transparent pixels on the background (white by default).\n"
    "Each output goes beside its input as NAME-glomph.png or NAME-glomph.bmp.\n"
    "A FILE of - is standard input, reduced to standard output unless -o names a file.";

// The first lines of --help, as the manual page's synopsis gives them.
constexpr const char* usage =
    "Usage: glomph [OPTION]... FILE...\n"
    "  or:  glomph [OPTION]... -r DIR...\n";

constexpr const char* footer =
    "Exit status: 0 when every file was reduced or skipped, 1 when any failed, 2 for a bad command\n"
    "line.\n"
    "See glomph(1).";

// --help as the manual page has it: the usage lines first, then what the
// program does and its options; FILE is told in the usage and the text.
class HelpLayout : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App*, std::string) const override { return usage; }
    std::string make_positionals(const CLI::App*) const override { return {}; }
    // The value's name alone ("-j N"): ranges and exclusions are in the text.
    std::string make_option_opts(const CLI::Option* option) const override {
        const std::string name = option->get_type_name();
        return name.empty() ? name : " " + name.substr(0, name.find(':'));
    }
    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override {
        return make_usage(app, name) + "\n" + make_description(app) + make_groups(app, mode) + "\n" +
               make_footer(app);
    }
};

// Each number of a --scale value: digits, with a decimal point in a decimal.
bool scale_number(std::string_view text, bool decimal, std::uint64_t& numerator,
                  std::uint64_t& denominator) {
    numerator = 0;
    denominator = 1;
    bool point = false;
    bool digits = false;
    for (const char c : text) {
        if (c == '.' && decimal && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9' || numerator > 1'000'000'000 || denominator > 1'000'000'000) return false;
        numerator = numerator * 10 + std::uint64_t(c - '0');
        if (point) denominator *= 10;
        digits = true;
    }
    return digits;
}

// Reports a bad command line the way every such line ends: status 2.
void refuse_command_line(CommandLine& command, const std::string& what) {
    std::fprintf(stderr, "glomph: %s; see glomph --help\n", what.c_str());
    command.exit_status = 2;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Folder scan of -r: every picture name below `root`, sorted, as plans.
void scan_folder(const std::filesystem::path& root, const std::filesystem::path& output_directory,
                 std::optional<PictureFormat> commanded, CommandLine& command) {
    namespace fs = std::filesystem;
    std::vector<fs::path> found;
    std::error_code error;
    fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        std::error_code status_error;
        if (walk->symlink_status(status_error).type() == fs::file_type::regular &&
            is_scanned_picture(walk->path())) {
            found.push_back(walk->path());
        }
    }
    if (error) {
        std::fprintf(stderr, "glomph: %s: %s\n", quoted_name(root.string()).c_str(),
                     error.message().c_str());
        ++command.scan_failures;
    }
    std::sort(found.begin(), found.end());
    for (fs::path& file : found) {
        fs::path directory;
        if (!output_directory.empty())
            directory = output_directory / file.parent_path().lexically_relative(root);
        command.plans.push_back(
            make_file_plan(std::move(file), {}, directory.lexically_normal(), commanded));
    }
}

}  // namespace

std::optional<RgbTriple> background_colour(const std::string& text) {
    if (text == "white") return RgbTriple{255, 255, 255};
    if (text == "black") return RgbTriple{0, 0, 0};
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
    const bool short_form = digits.size() == 3 && text.front() == '#';
    if (digits.size() != 6 && !short_form) return std::nullopt;
    std::uint8_t guns[3];
    for (int g = 0; g < 3; ++g) {
        const int high = hex_digit(digits[short_form ? g : 2 * g]);
        const int low = hex_digit(digits[short_form ? g : 2 * g + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        guns[g] = static_cast<std::uint8_t>(16 * high + low);
    }
    return RgbTriple{guns[0], guns[1], guns[2]};
}

std::optional<ScaleRatio> scale_ratio(const std::string& text, std::string& why) {
    const std::size_t colon = text.find(':');
    std::uint64_t p = 0, q = 1;
    if (colon == std::string::npos) {
        if (!scale_number(text, true, p, q)) {
            why = "not a scale (a decimal such as 1.25, or a ratio such as 4:3)";
            return std::nullopt;
        }
    } else {
        std::uint64_t one = 1;
        if (!scale_number(std::string_view(text).substr(0, colon), false, p, one) ||
            !scale_number(std::string_view(text).substr(colon + 1), false, q, one) || q == 0) {
            why = "not a scale (a decimal such as 1.25, or a ratio such as 4:3)";
            return std::nullopt;
        }
    }
    if (p < q || p > 16 * q) {
        why = "outside 1 to 16";
        return std::nullopt;
    }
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

CommandLine read_command_line(int argc, char** argv) {
    CommandLine command;
    CLI::App app(description, "glomph");
    app.formatter(std::make_shared<HelpLayout>());
    app.footer(footer);
    app.set_version_flag("-V,--version", std::string("glomph ") + GLOMPH_VERSION + " (libspng " +
                                             spng_version_string() + ")");

    std::vector<std::string> files;
    bool half = false;
    std::string scale;
    std::string shift;
    unsigned colours = 256;
    bool dither = false;
    bool no_dither = false;
    std::string background = "white";
    bool png = false;
    bool bmp = false;
    std::string output;
    std::string directory;
    bool recursive = false;
    unsigned threads = usable_cpu_count();
    std::string memory;

    app.add_option("FILE", files, "Pictures to reduce (folders too, with -r)")->required();
    auto* half_flag = app.add_flag("--half", half, "The same as --scale 2");
    app.add_option("--scale", scale,
                   "The input F times the output on each side: a decimal or a ratio P:Q from 1 to "
                   "16, P at most 16 in lowest terms (default 1.5)")
        ->type_name("F")
        ->excludes(half_flag);
    auto* shift_option =
        app.add_option("--shift", shift,
                       "Clip instead: clear the N lowest bits of each gun (0 to 8), or with auto "
                       "the fewest at which the picture fits in 256 colours")
            ->check(CLI::Range(0, 8) | CLI::IsMember({"auto"}))
            ->type_name("N|auto");
    auto* colours_option =
        app.add_option("--colours", colours, "Palette entries at most, 2 to 256 (default 256)")
            ->check(CLI::Range(2u, 256u))
            ->type_name("N");
    auto* dither_flag = app.add_flag(
        "--dither", dither, "Diffuse the error of every pixel whose colour is not in the palette");
    auto* no_dither_flag = app.add_flag(
        "--no-dither", no_dither,
        "Diffuse no error (by default only that of pixels not in the palette where the picture is smooth)");
    dither_flag->excludes(no_dither_flag);
    shift_option->excludes(colours_option);
    shift_option->excludes(dither_flag);
    shift_option->excludes(no_dither_flag);
    auto* background_option =
        app.add_option("--background", background,
                       "Put transparent pixels on this colour, in a PNG output too: #RRGGBB, "
                       "#RGB, white or black (white by default, for a BMP output or --shift)")
            ->type_name("COLOUR");
    auto* png_flag = app.add_flag("--png", png, "Write a palette PNG");
    auto* bmp_flag = app.add_flag("--bmp", bmp, "Write an 8-bit palette BMP");
    png_flag->excludes(bmp_flag);
    auto* output_option = app.add_option("-o,--output", output,
                                         "Output file for a single input, named .png or .bmp; "
                                         "- is standard output")
                              ->type_name("FILE");
    auto* directory_option =
        app.add_option("-d,--directory", directory, "Folder for the outputs (made if missing)")
            ->type_name("DIR");
    output_option->excludes(directory_option);
    auto* recursive_flag =
        app.add_flag("-r,--recursive", recursive,
                     "Reduce every .bmp and .png below the folders given, except outputs "
                     "named *-glomph.*");
    output_option->excludes(recursive_flag);
    auto* force_flag = app.add_flag("-f,--force", command.settings.force, "Replace existing outputs");
    app.add_flag("--skip-existing", command.settings.skip_existing,
                 "Leave existing outputs alone and count their inputs as skipped")
        ->excludes(force_flag);
    app.add_option("-j,--jobs", threads, "Files reduced at once (default: the CPUs glomph may run on)")
        ->check(CLI::Range(1u, 1024u))
        ->type_name("N");
    app.add_option("--memory", memory,
                   "Memory the files reduced at once may take together, as 512M, 2G and the like "
                   "(default: half of physical memory or of the cgroup's limit, whichever is smaller); "
                   "a file that needs more runs alone")
        ->type_name("SIZE");
    app.add_flag("--strip", command.settings.strip,
                 "Keep none of a PNG input's colour-space, text and pixel-size chunks");
    app.add_flag("--json", command.run.json, "Print one JSON object per file on standard output");
    bool quiet = false;
    bool verbose = false;
    auto* quiet_flag = app.add_flag("-q,--quiet", quiet, "Report failures only");
    auto* verbose_flag = app.add_flag(
        "-v,--verbose", verbose, "Report the threads, every file and the summary, to a terminal or not");
    quiet_flag->excludes(verbose_flag);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) {
            command.exit_status = app.exit(error);  // --help or --version, on standard output
        } else {
            refuse_command_line(command, error.what());
        }
        return command;
    }
    const auto colour = background_colour(background);
    if (!colour) {
        refuse_command_line(
            command, "--background " + background + ": not a colour (#RRGGBB, #RGB, white or black)");
        return command;
    }
    command.settings.background = *colour;
    command.settings.flattens = background_option->count() != 0;
    if (!memory.empty()) {
        const std::optional<std::uint64_t> size = parse_size(memory);
        if (!size) {
            refuse_command_line(command, "--memory " + memory + ": not a size (like 512M or 2G)");
            return command;
        }
        command.run.memory = *size;
    }
    PictureRequest& reduction = command.settings.reduction;
    if (half) reduction.scale = ScaleRatio{2, 1};
    if (!scale.empty()) {
        std::string why;
        const std::optional<ScaleRatio> ratio = scale_ratio(scale, why);
        if (!ratio) {
            refuse_command_line(command, "--scale " + scale + ": " + why);
            return command;
        }
        reduction.scale = *ratio;
    }
    reduction.clipping = !shift.empty();
    if (reduction.clipping && !(reduction.scale == ScaleRatio{3, 2}) &&
        !(reduction.scale == ScaleRatio{2, 1})) {
        refuse_command_line(command,
                            "--shift clips as the console programs do, at --scale 1.5 or 2 only");
        return command;
    }
    if (reduction.clipping && shift != "auto")
        reduction.shift = static_cast<std::int16_t>(std::stoi(shift));
    reduction.colours = static_cast<std::uint16_t>(colours);
    reduction.dither = dither ? Dithering::every : no_dither ? Dithering::none : Dithering::smooth;
    std::optional<PictureFormat> commanded;  // --png or --bmp
    if (png) commanded = PictureFormat::png;
    if (bmp) commanded = PictureFormat::bmp;
    if (!output.empty() && files.size() != 1) {
        refuse_command_line(command, "-o names the output of one FILE; use -d DIR for several");
        return command;
    }
    if (output == "/dev/stdout") output = standard_stream_name;
    const bool to_standard_output = is_standard_stream(output);
    if (std::count(files.begin(), files.end(), standard_stream_name) > 1) {
        refuse_command_line(command, "- (standard input) can be read only once");
        return command;
    }
    const bool from_standard_input =
        std::find(files.begin(), files.end(), standard_stream_name) != files.end();
    if (from_standard_input && output.empty() && !directory.empty()) {
        refuse_command_line(command, "- (standard input) has no name for an output in -d " + directory +
                                         "; name it with -o FILE");
        return command;
    }
    const bool picture_to_standard_output =
        to_standard_output || (from_standard_input && output.empty());
    if (picture_to_standard_output && command.run.json) {
        refuse_command_line(command, "--json and the picture cannot both go to standard output");
        return command;
    }
    if (picture_to_standard_output && isatty(STDOUT_FILENO) != 0) {
        refuse_command_line(
            command, "standard output is a terminal; redirect it or name the output with -o FILE");
        return command;
    }
    if (!output.empty() && !to_standard_output) {
        const std::optional<PictureFormat> named = format_of_name(output);
        if (!named) {
            refuse_command_line(command, "-o " + output + ": the name must end in .png or .bmp");
            return command;
        }
        if (commanded && *commanded != *named) {
            refuse_command_line(command,
                                "-o " + output + ": the name contradicts " + (png ? "--png" : "--bmp"));
            return command;
        }
    }
    command.run.threads = threads;
    command.run.terminal = isatty(STDERR_FILENO) != 0;
    if (quiet) command.run.verbosity = Verbosity::quiet;
    if (verbose) command.run.verbosity = Verbosity::verbose;

    for (const std::string& file : files) {
        std::error_code error;
        if (recursive && std::filesystem::is_directory(file, error)) {
            scan_folder(file, directory, commanded, command);
        } else {
            // Standard input's output goes to standard output unless -o names one.
            const bool piped = file == standard_stream_name && output.empty();
            command.plans.push_back(make_file_plan(
                file, piped ? std::string(standard_stream_name) : output, directory, commanded));
        }
    }
    return command;
}
