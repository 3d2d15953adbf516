// SPDX-License-Identifier: GPL-3.0-or-later
// The job of one input file.
#include "file_job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "byte_sizes.h"
#include "memory_budget.h"
#include "messages.h"
#include "name_quoting.h"
#include "output_claims.h"
#include "same_file.h"
#include "standard_streams.h"
#include "temp_outputs.h"

using namespace glomph;

namespace {

bool fail(JobResult& result, std::string message) {
    result.message = std::move(message);
    return false;
}

// Ends the job as skipped, its output left to whoever wrote it: nothing of
// it (sizes, colours) is counted.
bool skip(JobResult& result, std::string message) {
    JobResult skipped;
    skipped.name = std::move(result.name);
    skipped.output = std::move(result.output);
    skipped.skipped = true;
    skipped.message = std::move(message);
    result = std::move(skipped);
    return true;
}

// A regular file's length; for a FIFO what was read of it.
std::uint64_t input_size(const glomph::Input& input) { return input.file_size().value_or(input.bytes_read()); }

// The reduction's options for an output in `format`: a PNG output keeps
// the transparency of the palette step; a BMP output, clipping and
// --background put it on the background. A BMP output carries no chunk of
// the input, which is then not read for them.
glomph::Options file_options(const JobSettings& settings, glomph::Format format) {
    glomph::Options options = settings.reduction;
    if (format == glomph::Format::bmp || settings.flattens) options.background = settings.background;
    options.strip = settings.strip || format == glomph::Format::bmp;
    options.effort = settings.effort;
    return options;
}

// Holds what the file needs in the run's budget, giving back first the
// areas kept from the worker's last file unless this one has its size.
bool hold_file_memory(glomph::Input& input, const glomph::Options& options, glomph::Format format,
                      JobWork& work, MemoryHold& memory, JobResult& result) {
    // The header is read: the figure is there.
    std::uint64_t need = input.memory_need(options, format).value();
    // A PNG whose rows inflated at once do not fit is decoded row by row.
    if (need > memory.budget->total && input.inflate_by_rows()) need = input.memory_need(options, format).value();
    if (need > memory.budget->ceiling) {
        return fail(result, "needs " + size_text(need) + " of memory, more than the " +
                                size_text(memory.budget->ceiling) + " " +
                                std::string(messages::memory_beyond_reach));
    }
    const std::array<std::int64_t, 5> sized_for{options.scale_numerator, options.scale_denominator,
                                                 options.shift == glomph::palette_step ? 0 : 1,
                                                 input.width(), input.height()};
    const bool keeping = work.sized_for == sized_for;
    if (!keeping) {
        work.workspace = glomph::Workspace{};
        work.sized_for = sized_for;
    }
    hold_memory(memory, need, keeping);
    return true;
}

// Gives the complete temporary the owner (where the process may) and the
// permission bits of the input it replaces.
void take_input_mode(const TempOutput& temp, const struct stat& input) {
    if (chown(temp.path.c_str(), input.st_uid, input.st_gid) != 0) {
        // Only root may give a file away: it stays the runner's, with the input's mode.
    }
    chmod(temp.path.c_str(), input.st_mode & 07777);
}

// Reduces the input and writes it to `output`, which it flushes and closes.
bool reduce_and_write(glomph::Input& input, const JobSettings& settings, const glomph::Options& options,
                      glomph::Format format, std::FILE* output, JobWork& work, JobResult& result) {
    const glomph::Result<glomph::Picture> reduced = glomph::reduce(input, options, &work.workspace);
    if (!reduced) {
        std::fclose(output);
        return fail(result, reduced.error().message);
    }
    const glomph::Picture& picture = *reduced;
    const glomph::Report& report = picture.report();
    result.colours = report.colours;
    if (!picture.kept_chunks_error().empty()) {
        std::fclose(output);
        return fail(result, picture.kept_chunks_error());
    }
    result.dropped_chunks = report.dropped_chunks;
    result.psnr = report.psnr;
    result.palette = report;
    if (settings.min_psnr && report.psnr && *report.psnr < *settings.min_psnr) {
        std::fclose(output);
        result.below_min_psnr = true;
        char said[96];
        std::snprintf(said, sizeof said, "PSNR %.2f dB, below --min-psnr %g; not written", *report.psnr,
                      *settings.min_psnr);
        return fail(result, said);
    }
    const glomph::Error written =
        glomph::write(picture, format, output, glomph::TaskRunner{options.run_tasks, options.tasks_context});
    // The writer leaves the stream open: a full disk may show only when
    // it is flushed or closed.
    errno = 0;
    const bool flushed = std::fflush(output) == 0 && std::ferror(output) == 0;
    const int flush_error = errno;
    const bool closed = std::fclose(output) == 0;
    if (written.status != glomph::Status::ok) return fail(result, written.message);
    if (!flushed || !closed) {
        const int cause = flush_error != 0 ? flush_error : errno;
        return fail(result, std::strerror(cause != 0 ? cause : EIO));
    }
    return true;
}

bool run_job(FilePlan& plan, const JobSettings& settings, JobWork& work, OutputClaims* claims,
             std::size_t index, MemoryHold* memory, JobResult& result) {
    std::string error;
    std::unique_ptr<OpenInput> opened = std::move(plan.opened);
    if (!opened) {
        opened = open_input_file(plan.input.string(), error);
        if (!opened) return fail(result, error);
    }
    glomph::Input& input = *opened->input;
    const glomph::Error header = input.read_header();
    result.size_in = input_size(input);
    if (header.status != glomph::Status::ok) return fail(result, header.message);

    if (!plan.format) settle_output(plan, input.read_format().value());
    const glomph::Format format = *plan.format;
    const glomph::Options options = file_options(settings, format);
    const std::filesystem::path& output = plan.output;
    result.output = output.string();
    const bool to_standard_output = writes_standard_output(plan);
    if (claims != nullptr && !to_standard_output) {
        if (std::string refused = claim_output(*claims, index, result.name, output); !refused.empty())
            return fail(result, std::move(refused));
    }

    if (glomph::Error refused = input.check_output(options, format); refused.status != glomph::Status::ok)
        return fail(result, std::move(refused.message));
    // --in-place: the output is the input, replaced as --force replaces.
    const bool in_place = plan.naming.in_place && plan.named_output.empty();
    const bool replace = settings.force || in_place;
    if (to_standard_output && settings.standard_output_closed)
        return fail(result, "standard output: " + std::string(std::strerror(EBADF)));
    struct stat input_status {};
    if (in_place) {
        if (lstat(plan.input.c_str(), &input_status) != 0 || !S_ISREG(input_status.st_mode))
            return fail(result, quoted_name(result.name) + " " + std::string(messages::not_in_place));
    } else if (!to_standard_output) {
        if (names_open_file(opened->file, output.c_str()))
            return fail(result, "the output " + quoted_name(result.output) + " is the input itself");
    }
    if (!to_standard_output) {
        int place_error = 0;
        const OutputPlace place = output_place(output, place_error);
        if (place == OutputPlace::regular && !replace && settings.skip_existing)
            return skip(result, quoted_name(result.output) + " " + std::string(messages::output_exists));
        if (std::string refused = refused_output(output, place, place_error, replace); !refused.empty())
            return fail(result, std::move(refused));
    }
    if (!plan.output_directory.empty() && plan.named_output.empty()) {
        std::error_code made;
        std::filesystem::create_directories(output.parent_path(), made);
        if (made)
            return fail(result, quoted_name(output.parent_path().string()) + ": " + made.message());
    }

    if (memory != nullptr && !hold_file_memory(input, options, format, work, *memory, result))
        return false;

    TempOutput temp;
    if (!create_temp_output(to_standard_output ? standard_output_temp_name(format) : output, temp,
                            error))
        return fail(result, quoted_name(result.output) + ": " + error);
    std::FILE* stream = temp.file;
    temp.file = nullptr;  // reduce_and_write closes it
    const bool written = reduce_and_write(input, settings, options, format, stream, work, result);
    result.size_in = input_size(input);
    if (!written) {
        discard_temp_output(temp);
        return false;
    }
    if (settings.skip_if_larger) {
        std::error_code unknown;
        const std::uint64_t size = std::filesystem::file_size(temp.path, unknown);
        if (!unknown && size >= result.size_in) {
            discard_temp_output(temp);
            result.skipped = true;
            result.message = quoted_name(result.output) + " would be " + std::to_string(size) +
                             " bytes, not smaller than the input's " + std::to_string(result.size_in);
            result.size_in = 0;  // nothing written
            return true;
        }
    }
    if (to_standard_output) {
        const bool copied = copy_to_standard_output(temp.path, result.size_out, error);
        discard_temp_output(temp);
        return copied || fail(result, error);
    }
    if (in_place) take_input_mode(temp, input_status);
    bool taken = false;
    if (!commit_temp_output(temp, output, replace, error, &taken)) {
        // Another run over the same files wrote this output first: with
        // --skip-existing it is one that exists, only found later.
        if (taken && settings.skip_existing) return skip(result, std::move(error));
        return fail(result, std::move(error));
    }
    std::error_code ignored;
    result.size_out = std::filesystem::file_size(output, ignored);
    return true;
}

}  // namespace

JobResult run_file_job(FilePlan& plan, const JobSettings& settings, JobWork& work,
                       OutputClaims* claims, std::size_t index, MemoryHold* memory) {
    JobResult result;
    result.name = plan.input.string();
    result.ok = run_job(plan, settings, work, claims, index, memory, result);
    return result;
}
