// SPDX-License-Identifier: GPL-3.0-or-later
// Settling each input's output once.
#include "file_plan.h"

#include <sys/stat.h>

#include "output_names.h"
#include "standard_streams.h"

using namespace glomph;

FilePlan make_file_plan(std::filesystem::path input, std::filesystem::path named_output,
                        std::filesystem::path output_directory, std::optional<PictureFormat> commanded,
                        OwnNaming naming) {
    FilePlan plan;
    plan.input = std::move(input);
    plan.named_output = std::move(named_output);
    plan.output_directory = std::move(output_directory);
    plan.commanded = commanded;
    plan.naming = std::move(naming);
    // With the format fixed by the command line, the input's own is never
    // asked for.
    if (plan.commanded || format_of_name(plan.named_output)) settle_output(plan, PictureFormat::png);
    return plan;
}

bool waits_on_input_format(const FilePlan& plan) { return plan.named_output.empty() && !plan.commanded; }

void settle_output(FilePlan& plan, PictureFormat input_format) {
    const std::optional<PictureFormat> named = format_of_name(plan.named_output);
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
    if (stat(plan.input.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    auto source = std::make_unique<PictureSource>();
    std::string error;
    if (!open_picture_stream(source->stream, plan.input.string(), error) || !read_magic(*source, error))
        return false;
    const std::optional<PictureFormat> format = format_of_magic(source->magic, source->magic_size);
    plan.opened = std::move(source);
    if (!format) return false;
    settle_output(plan, *format);
    return true;
}

bool writes_standard_output(const FilePlan& plan) { return is_standard_stream(plan.named_output); }

std::vector<std::filesystem::path> candidate_outputs(const FilePlan& plan) {
    if (writes_standard_output(plan)) return {};
    if (plan.format) return {plan.output};
    if (plan.naming.in_place) return {plan.input};
    std::vector<std::filesystem::path> both;
    for (PictureFormat format : {PictureFormat::png, PictureFormat::bmp})
        both.push_back(own_output_name(plan.input, plan.output_directory, format, plan.naming.suffix));
    return both;
}
