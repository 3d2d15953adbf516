// SPDX-License-Identifier: GPL-3.0-or-later
// One input's plan, made from the command line before the run: the file it
// reads, the file its output goes to (or standard output) and the output's
// format. The claims, the job and the report all read the output from
// here; it is settled once, by settle_output:
// - when the plan is made, if --png, --bmp or the name -o gives fixes the
//   format;
// - before the run, from the input's first bytes, where the claims need to
//   know it (output_claims.h); the input then stays open for the job;
// - else by the job, once it has opened the input and read its format.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <glomph/glomph.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output_names.h"

// How an input's own output is named when -o does not name it.
struct OwnNaming {
    std::string suffix{own_output_suffix};  // --suffix: NAME + suffix + the format's extension
    bool in_place = false;                  // --in-place: the input's own name, in its own format
};

// An input file open for reading, and the library's reading of it.
struct OpenInput {
    static constexpr std::size_t buffer_size = 64 * 1024;
    // The stream's buffer (the C library takes a size only with a buffer),
    // freed once the destructor has closed the stream.
    std::unique_ptr<char[]> buffer;
    std::FILE* file = nullptr;  // closed with it
    std::optional<glomph::Input> input;

    OpenInput() = default;
    OpenInput(const OpenInput&) = delete;
    OpenInput& operator=(const OpenInput&) = delete;
    ~OpenInput();
};

// Opens `name` for reading ("-" is standard input, through a stream of its
// own); a directory, or anything that cannot be opened, gives null and the
// reason in `error`.
std::unique_ptr<OpenInput> open_input_file(const std::string& name, std::string& error);

struct FilePlan {
    std::filesystem::path input;
    std::filesystem::path named_output;      // -o FILE, or - for standard output; empty: the own name
    std::filesystem::path output_directory;  // where the own name goes; empty: beside the input
    OwnNaming naming;
    std::optional<glomph::Format> commanded;  // --png or --bmp
    std::optional<glomph::Format> format;     // the output's, once settled
    std::filesystem::path output;             // the output, or -; empty until settled
    std::unique_ptr<OpenInput> opened;        // the input with its first bytes read, for the job
};

// The plan for `input`, its output settled when nothing but the input's
// format is left to wait for.
FilePlan make_file_plan(std::filesystem::path input, std::filesystem::path named_output,
                        std::filesystem::path output_directory, std::optional<glomph::Format> commanded,
                        OwnNaming naming = {});

// Whether the output's format is the input's own, known only from its first
// bytes: no --png or --bmp, no -o.
bool waits_on_input_format(const FilePlan& plan);

// Settles the output for an input of `input_format`: --png or --bmp, else
// the extension of -o when it is .png or .bmp, else the input's own; the
// output is -o, else the input itself (--in-place), else the own output
// name in that format.
void settle_output(FilePlan& plan, glomph::Format input_format);

// Opens a regular input and reads its first bytes, keeping it open in
// `plan.opened`; settles the output when they show a picture format. False
// (the input left for the job to open) for anything else.
bool settle_from_first_bytes(FilePlan& plan);

bool writes_standard_output(const FilePlan& plan);

// The files the plan's output may be: none for standard output; its output
// once settled, and the input itself in place; else its own name in both
// formats, while it waits on its input.
std::vector<std::filesystem::path> candidate_outputs(const FilePlan& plan);
