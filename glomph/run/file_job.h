// SPDX-License-Identifier: GPL-3.0-or-later
// One input file from start to end: open it (any file that can be read
// front to back, a FIFO too) unless its plan holds it open, tell its
// format, check its size, settle the output's format and name in the plan
// if they waited on the input, refuse an output that exists or is the
// input itself, reduce, and write through a temporary (temp_outputs.h)
// that is given the output's name when complete, or copied out whole to
// standard output. Every failure ends the job with one message and leaves
// no file behind. With --skip-existing an output that exists ends the job
// as skipped; so, with --skip-if-larger, does an output that would not be
// smaller than its input. With --min-psnr a result of a lower PSNR fails
// the job before it is written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "file_plan.h"
#include "picture_report.h"
#include "png_output.h"
#include "reduction.h"

struct JobSettings {
    glomph::PictureRequest reduction;
    glomph::RgbTriple background{255, 255, 255};
    bool flattens = false;  // --background: transparent pixels put on it in a PNG output too
    bool force = false;
    bool skip_existing = false;  // an output that exists is left alone and the job counted as skipped
    bool strip = false;          // a PNG output keeps no chunk of a PNG input (png_metadata.h)
    int effort = glomph::png_effort_default;  // a PNG output's --effort (png_output.h)
    std::optional<double> min_psnr;   // a result of a lower PSNR fails and is not written
    bool skip_if_larger = false;      // an output not smaller than its input is not written: skipped
    // Descriptor 1 was closed when glomph started (and holds /dev/null): a
    // picture for standard output fails as a write to it would.
    bool standard_output_closed = false;
};

struct JobResult {
    std::string name;    // the input as given
    std::string output;  // empty until known
    std::uint64_t size_in = 0;
    std::uint64_t size_out = 0;
    std::optional<std::uint32_t> colours;
    std::optional<glomph::PaletteReport> palette;  // none until known; its text is palette_text's
    std::optional<double> psnr;            // against the averaged colours; none without error
    bool ok = false;
    bool skipped = false;         // ok, but its output existed and was left alone (--skip-existing), or
                                  // would not have been smaller (--skip-if-larger)
    bool below_min_psnr = false;  // failed, its PSNR below --min-psnr
    std::string message;          // why it failed or was skipped; empty when written
    // The damaged ancillary chunks of a PNG input that its reduction went
    // without: "eXIf (empty), tEXt (bad CRC)"; empty when none.
    std::string dropped_chunks;
};

struct OutputClaims;
struct MemoryHold;

// Reduces the job's input; with `claims`, its output is first claimed for
// job number `index` of the run, and the job refused when another has it;
// with `memory`, the worker's hold on the run's budget is set to what the
// file needs before anything is allocated for it (memory_budget.h).
// The job reads on from the input its plan holds open, and settles the
// plan's output from the input's format if that is still to do.
JobResult run_file_job(FilePlan& plan, const JobSettings& settings, glomph::PictureWork& work,
                       OutputClaims* claims = nullptr, std::size_t index = 0,
                       MemoryHold* memory = nullptr);

// The job's reduction and output, from an open source to an open output
// stream, which it flushes and closes.
bool reduce_and_write(glomph::PictureSource& source, const JobSettings& settings,
                      glomph::PictureFormat format, std::FILE* output, glomph::PictureWork& work,
                      JobResult& result);
