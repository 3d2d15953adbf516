// SPDX-License-Identifier: GPL-3.0-or-later
// Settling each input's output once.
#include "file_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "output_names.h"
#include "standard_streams.h"

// Opens inputs and decides, per input, which format its output has and where it goes.
// make_file_plan settles the output at once if the command line fixes the format; otherwise
// settle_from_first_bytes, or a later call of settle_output, does so from the input's format.
// settle_output sets `format` and `output` together, so a `format` with a value tells the other
// functions that `output` can be read. An input opened early stays in the plan, which owns it
// until it is moved out.
OpenInput::~OpenInput() {
    input.reset();  // the library's reading first: it leaves the stream open
    if (file != nullptr) std::fclose(file);
}

std::unique_ptr<OpenInput> open_input_file(const std::string& name, std::string& error) {
    auto opened = std::make_unique<OpenInput>();
    if (is_standard_stream(name)) {
        // The stream gets a duplicate descriptor, so closing it leaves descriptor 0 open.
        opened->file = fdopen(dup(STDIN_FILENO), "rb");
    } else if ((opened->file = std::fopen(name.c_str(), "rb")) != nullptr) {
        std::error_code unknown;
        // On Linux fopen can open a directory for reading and only the reads fail, hence this
        // check. errno is set after fclose, which may change it.
        if (std::filesystem::is_directory(name, unknown)) {
            std::fclose(opened->file);
            opened->file = nullptr;
            errno = EISDIR;
        }
    }
    if (opened->file == nullptr) {
        error = errno == EISDIR ? "is a directory (-r reduces the pictures below it)" : std::strerror(errno);
        return nullptr;
    }
    // 64 KiB reads rather than the C library's 4 KiB (an 800 x 600 BMP took
    // 120 reads).
    opened->buffer.reset(new (std::nothrow) char[OpenInput::buffer_size]);
    // setvbuf has to come before the first read of the stream. If the buffer could not be
    // allocated, the stream keeps its default one.
    if (opened->buffer) std::setvbuf(opened->file, opened->buffer.get(), _IOFBF, OpenInput::buffer_size);
    glomph::Result<glomph::Input> input = glomph::open_input(opened->file);
    if (!input) {
        error = input.error().message;
        // Dropping `opened` here also closes the stream.
        return nullptr;
    }
    opened->input.emplace(std::move(input).value());
    return opened;
}

FilePlan make_file_plan(std::filesystem::path input, std::filesystem::path named_output,
                        std::filesystem::path output_directory, std::optional<glomph::Format> commanded,
                        OwnNaming naming) {
    FilePlan plan;
    plan.input = std::move(input);
    plan.named_output = std::move(named_output);
    plan.output_directory = std::move(output_directory);
    plan.commanded = commanded;
    plan.naming = std::move(naming);
    // With the format fixed by the command line, the input's own is never
    // asked for.
    if (plan.commanded || format_of_name(plan.named_output)) settle_output(plan, glomph::Format::png);
    return plan;
}

bool waits_on_input_format(const FilePlan& plan) { return plan.named_output.empty() && !plan.commanded; }

void settle_output(FilePlan& plan, glomph::Format input_format) {
    const std::optional<glomph::Format> named = format_of_name(plan.named_output);
    // The command wins over the extension: --png with -o x.bmp writes a PNG under the name x.bmp.
    // When make_file_plan calls, one of the first two has a value, so the format it passes is not
    // used.
    plan.format = plan.commanded ? *plan.commanded : named.has_value() ? *named : input_format;
    if (!plan.named_output.empty()) {
        plan.output = plan.named_output;
    } else if (plan.naming.in_place) {
        plan.output = plan.input;
    } else {
        plan.output =
            own_output_name(plan.input, plan.output_directory, *plan.format, plan.naming.suffix);
    }
}

bool settle_from_first_bytes(FilePlan& plan) {
    if (plan.opened) return plan.format.has_value();  // looked at before
    struct stat status {};
    // Checked before opening, because opening a FIFO can block until a writer comes, and bytes
    // read from it cannot be read again.
    if (stat(plan.input.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    std::string error;
    std::unique_ptr<OpenInput> opened = open_input_file(plan.input.string(), error);
    if (!opened) return false;
    const glomph::Result<glomph::Format> format = opened->input->read_format();
    // A failed read is met again, and told, by the job.
    if (!format && format.error().status == glomph::Status::read_failed) return false;
    // Kept even when the bytes show no known format: the result is then false, but the job goes on
    // from this open input, and a second call returns the same answer without reading again.
    plan.opened = std::move(opened);
    if (!format) return false;
    settle_output(plan, *format);
    return true;
}

bool writes_standard_output(const FilePlan& plan) { return is_standard_stream(plan.named_output); }

std::vector<std::filesystem::path> candidate_outputs(const FilePlan& plan) {
    if (writes_standard_output(plan)) return {};
    if (plan.format) return {plan.output};
    // In place the name is known before the format is, so there is a single candidate.
    if (plan.naming.in_place) return {plan.input};
    std::vector<std::filesystem::path> both;
    for (glomph::Format format : {glomph::Format::png, glomph::Format::bmp})
        both.push_back(own_output_name(plan.input, plan.output_directory, format, plan.naming.suffix));
    return both;
}
