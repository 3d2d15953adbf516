// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the command line and making the file plans.
#include "command_line.h"

#include <unistd.h>

#include <spng.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "byte_sizes.h"
#include "cpu_count.h"
#include "name_quoting.h"
#include "png_output.h"
#include "standard_streams.h"

namespace {

constexpr const char* description =
    "Reduces screen shots to two thirds (or, with --half, one half) of their width and height,\n"
    "in at most 256 colours, without blur: each output pixel is the exact weighted average of a\n"
    "block of input pixels (4-2-2-1 over 9 for 3:2, the 2 x 2 average for 2:1), rounded. A picture\n"
    "of at most 256 such colours comes out exact; otherwise its frequent colours are kept exact,\n"
    "the rest quantised, and each pixel gets its nearest entry (--shift clips instead).\n"
    "Inputs: PNG of any colour type and depth; BMP of 1, 4, 8, 24 or 32 bits, uncompressed.\n"
    "A transparent pixel is put on the background colour first (--background, white by default).\n"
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

CommandLine read_command_line(int argc, char** argv) {
    CommandLine command;
    CLI::App app(description, "glomph");
    app.formatter(std::make_shared<HelpLayout>());
    app.footer(footer);
    app.set_version_flag("-V,--version", std::string("glomph ") + GLOMPH_VERSION + " (libspng " +
                                             spng_version_string() + ")");

    std::vector<std::string> files;
    bool half = false;
    std::string shift;
    unsigned colours = 256;
    bool dither = false;
    std::string background = "white";
    bool png = false;
    bool bmp = false;
    std::string output;
    std::string directory;
    bool recursive = false;
    unsigned threads = usable_cpu_count();
    std::string memory;

    app.add_option("FILE", files, "Pictures to reduce (folders too, with -r)")->required();
    app.add_flag("--half", half, "Reduce 2:1 (the 2 x 2 average) instead of 3:2");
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
        "--dither", dither, "Diffuse the error of the pixels whose colour is not in the palette");
    shift_option->excludes(colours_option);
    shift_option->excludes(dither_flag);
    app.add_option("--background", background,
                   "Colour a transparent pixel is put on: #RRGGBB, #RGB, white "
                   "or black (default white)")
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
    app.add_option("-O,--effort", command.settings.effort,
                   "Work on a PNG output's compression: 1 fastest, 3 smallest (default 2); "
                   "the pixels are the same")
        ->check(CLI::Range(png_effort_least, png_effort_most))
        ->type_name("N");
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
    if (!memory.empty()) {
        const std::optional<std::uint64_t> size = parse_size(memory);
        if (!size) {
            refuse_command_line(command, "--memory " + memory + ": not a size (like 512M or 2G)");
            return command;
        }
        command.run.memory = *size;
    }
    command.settings.reduction.engine = half ? Engine::two_to_one : Engine::three_to_two;
    PictureRequest& reduction = command.settings.reduction;
    reduction.clipping = !shift.empty();
    if (reduction.clipping && shift != "auto")
        reduction.shift = static_cast<std::int16_t>(std::stoi(shift));
    reduction.colours = static_cast<std::uint16_t>(colours);
    reduction.dither = dither;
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
