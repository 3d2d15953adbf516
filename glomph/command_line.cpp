// Reading the command line and making the file jobs.
#include "command_line.h"

#include <unistd.h>

#include <spng.h>
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <thread>

namespace {

constexpr const char* description =
    "Reduces screen shots to two thirds (or, with --half, one half) of their width and height,\n"
    "in at most 256 colours, without blur: each output pixel is the exact weighted average of a\n"
    "block of input pixels (4-2-2-1 over 9 for 3:2, the 2 x 2 average for 2:1), rounded. A picture\n"
    "of at most 256 such colours comes out exact; otherwise its frequent colours are kept exact,\n"
    "the rest quantised, and each pixel gets its nearest entry (--shift clips instead).\n"
    "Inputs: PNG of any colour type and depth; BMP of 1, 4, 8, 24 or 32 bits, uncompressed.\n"
    "A transparent pixel is put on the background colour first (--background, white by default).\n"
    "Each output goes beside its input as NAME-glomph.png or NAME-glomph.bmp.";

constexpr const char* footer =
    "Exit status: 0 when every file was reduced, 1 when any failed, 2 for a bad command line.\n"
    "See glomph(1).";

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Folder scan of -r: every picture name below `root`, sorted, as jobs.
void scan_folder(const std::filesystem::path& root, const std::filesystem::path& output_directory,
                 CommandLine& command) {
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
        std::fprintf(stderr, "glomph: %s: %s\n", root.c_str(), error.message().c_str());
        ++command.scan_failures;
    }
    std::sort(found.begin(), found.end());
    for (fs::path& file : found) {
        fs::path directory;
        if (!output_directory.empty())
            directory = output_directory / file.parent_path().lexically_relative(root);
        command.jobs.push_back(FileJob{std::move(file), {}, directory.lexically_normal()});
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
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());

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
                                         "Output file for a single input; its .png or .bmp "
                                         "extension chooses the format")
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
    app.add_flag("-f,--force", command.settings.force, "Replace existing outputs");
    app.add_option("-j,--jobs", threads, "Files reduced at once (default: the number of cores)")
        ->check(CLI::Range(1u, 1024u))
        ->type_name("N");
    app.add_flag("--json", command.run.json, "Print one JSON object per file on standard output");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        command.exit_status = status == 0 ? 0 : 2;
        return command;
    }
    const auto colour = background_colour(background);
    if (!colour) {
        std::fprintf(stderr, "glomph: --background %s: not a colour (#RRGGBB, #RGB, white or black)\n",
                     background.c_str());
        command.exit_status = 2;
        return command;
    }
    command.settings.background = *colour;
    command.settings.reduction.engine = half ? Engine::two_to_one : Engine::three_to_two;
    PictureRequest& reduction = command.settings.reduction;
    reduction.clipping = !shift.empty();
    if (reduction.clipping && shift != "auto")
        reduction.shift = static_cast<std::int16_t>(std::stoi(shift));
    reduction.colours = static_cast<std::uint16_t>(colours);
    reduction.dither = dither;
    if (png) command.settings.format = OutputFormat::png;
    if (bmp) command.settings.format = OutputFormat::bmp;
    if (!output.empty() && files.size() != 1) {
        std::fprintf(stderr, "glomph: -o names the output of one FILE; use -d DIR for several\n");
        command.exit_status = 2;
        return command;
    }
    command.run.threads = threads;
    command.run.progress = isatty(STDERR_FILENO) != 0;

    for (const std::string& file : files) {
        std::error_code error;
        if (recursive && std::filesystem::is_directory(file, error)) {
            scan_folder(file, directory, command);
        } else {
            command.jobs.push_back(FileJob{file, output, directory});
        }
    }
    return command;
}
