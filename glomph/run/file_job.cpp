// SPDX-License-Identifier: GPL-3.0-or-later
// The job of one input file.
#include "file_job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "bmp_output.h"
#include "byte_sizes.h"
#include "input_stream.h"
#include "memory_budget.h"
#include "memory_need.h"
#include "messages.h"
#include "name_quoting.h"
#include "output_claims.h"
#include "png_metadata.h"
#include "png_output.h"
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
std::uint64_t input_size(const PictureStream& stream) {
    return stream.file_size.value_or(stream.bytes_read);
}

// Holds what the file needs in the run's budget, giving back first the
// areas kept from the worker's last file unless this one has its size.
bool hold_file_memory(PictureSource& source, const JobSettings& settings, PictureFormat format,
                      PictureWork& work, MemoryHold& memory, JobResult& result) {
    std::uint64_t need = source_memory_need(source, settings.reduction, format, settings.effort).total();
    // A PNG whose rows inflated at once do not fit is decoded row by row.
    PngInput* png = std::get_if<PngInput>(&source.decoder);
    if (need > memory.budget->total && png != nullptr && png->whole_rows) {
        decode_png_row_by_row(*png);
        need = source_memory_need(source, settings.reduction, format, settings.effort).total();
    }
    if (need > memory.budget->ceiling) {
        return fail(result, "needs " + size_text(need) + " of memory, more than the " +
                                size_text(memory.budget->ceiling) + " " +
                                std::string(messages::memory_beyond_reach));
    }
    const PassSizes& kept = work.picture.sizes;
    const bool keeping = kept.scale == settings.reduction.scale &&
                         kept.cropped == settings.reduction.clipping &&
                         kept.input_width == source.width && kept.input_height == source.height;
    if (!keeping) {
        work.pass = PassWork{};
        work.sets = ColourSets{};
        work.histogram = ColourHistogram{};
        work.mapping = MappingWork{};
        work.picture.indices = WorkArray<std::uint8_t>{};
        work.picture.sizes = PassSizes{};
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

bool run_job(FilePlan& plan, const JobSettings& settings, PictureWork& work, OutputClaims* claims,
             std::size_t index, MemoryHold* memory, JobResult& result) {
    std::string error;
    std::unique_ptr<PictureSource> source = std::move(plan.opened);
    if (!source) {
        source = std::make_unique<PictureSource>();
        if (!open_picture_stream(source->stream, plan.input.string(), error)) return fail(result, error);
    }
    source->background = settings.background;
    const bool opened = open_picture(*source, error);
    result.size_in = input_size(source->stream);
    if (!opened) return fail(result, error);

    if (!plan.format) settle_output(plan, source->format);
    const PictureFormat format = *plan.format;
    // A PNG output keeps the transparency of the palette step; a BMP
    // output, clipping and --background put it on the background.
    source->keeps_alpha = format == PictureFormat::png && !settings.flattens &&
                          !settings.reduction.clipping && can_hold_alpha(*source);
    const std::filesystem::path& output = plan.output;
    result.output = output.string();
    const bool to_standard_output = writes_standard_output(plan);
    if (claims != nullptr && !to_standard_output) {
        if (std::string refused = claim_output(*claims, index, result.name, output); !refused.empty())
            return fail(result, std::move(refused));
    }

    const PassSizes sizes =
        pass_sizes(settings.reduction.scale, settings.reduction.clipping, source->width, source->height);
    if (format == PictureFormat::png &&
        (sizes.blocks.output_width == 0 || sizes.blocks.output_height == 0)) {
        return fail(result, png_too_small_message(settings.reduction.scale));
    }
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
        if (names_open_file(source->stream.file, output.c_str()))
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

    if (memory != nullptr && !hold_file_memory(*source, settings, format, work, *memory, result))
        return false;

    TempOutput temp;
    if (!create_temp_output(to_standard_output ? standard_output_temp_name(format) : output, temp,
                            error))
        return fail(result, quoted_name(result.output) + ": " + error);
    std::FILE* stream = temp.file;
    temp.file = nullptr;  // reduce_and_write closes it
    const bool written = reduce_and_write(*source, settings, format, stream, work, result);
    result.size_in = input_size(source->stream);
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

bool reduce_and_write(PictureSource& source, const JobSettings& settings, PictureFormat format,
                      std::FILE* output, PictureWork& work, JobResult& result) {
    std::string error;
    if (!reduce_picture(source, settings.reduction, work, error)) {
        std::fclose(output);
        return fail(result, error);
    }
    const ReducedPicture& picture = work.picture;
    if (picture.overflow) {
        std::fclose(output);
        // Only a --shift below the fitting one overflows.
        return fail(result,
                    shift_overflow_message(settings.reduction.shift.value_or(0), picture.fitting_shift));
    }
    result.colours = picture.colours;
    PngMetadata kept;
    PngInput* png_input = std::get_if<PngInput>(&source.decoder);
    const bool keeps = format == PictureFormat::png && png_input != nullptr && !settings.strip;
    if (keeps && !read_png_metadata(*png_input, settings.reduction.scale, kept, error)) {
        std::fclose(output);
        return fail(result, error);
    }
    if (keeps) note_malformed_chunks(kept, png_input->chunks);
    if (png_input != nullptr) result.dropped_chunks = dropped_chunks_text(png_input->chunks);
    result.psnr = picture.psnr;
    result.palette = palette_report_of(picture);
    if (settings.min_psnr && picture.psnr && *picture.psnr < *settings.min_psnr) {
        std::fclose(output);
        result.below_min_psnr = true;
        char said[96];
        std::snprintf(said, sizeof said, "PSNR %.2f dB, below --min-psnr %g; not written", *picture.psnr,
                      *settings.min_psnr);
        return fail(result, said);
    }
    const ByteWriter writer = file_writer(output);
    const bool written =
        format == PictureFormat::png
            ? write_png_output(writer, picture, error, keeps ? &kept : nullptr, settings.effort)
            : write_bmp_output(writer, carried_fields(source), picture, error);
    // The writers leave the stream open: a full disk may show only when
    // it is flushed or closed.
    errno = 0;
    const bool flushed = std::fflush(output) == 0 && std::ferror(output) == 0;
    const int flush_error = errno;
    const bool closed = std::fclose(output) == 0;
    if (!written) return fail(result, error);
    if (!flushed || !closed) {
        const int cause = flush_error != 0 ? flush_error : errno;
        return fail(result, std::strerror(cause != 0 ? cause : EIO));
    }
    return true;
}

JobResult run_file_job(FilePlan& plan, const JobSettings& settings, PictureWork& work,
                       OutputClaims* claims, std::size_t index, MemoryHold* memory) {
    JobResult result;
    result.name = plan.input.string();
    result.ok = run_job(plan, settings, work, claims, index, memory, result);
    return result;
}
