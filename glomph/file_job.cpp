// The job of one input file.
#include "file_job.h"

#include <memory>
#include <system_error>

#include "bmp_output.h"
#include "input_stream.h"
#include "output_claims.h"
#include "png_output.h"
#include "temp_outputs.h"

namespace {

// Always gives false, so a caller can record the message and fail in one return statement.
bool fail(JobResult& result, std::string message) {
    result.message = std::move(message);
    return false;
}

// A regular file's length; for a FIFO what was read of it.
std::uint64_t input_size(const PictureStream& stream) {
    return stream.file_size.value_or(stream.bytes_read);
}

std::string too_small_message(Engine engine) {
    return engine == Engine::three_to_two
               ? "too small for a PNG output: 3:2 needs at least 3 x 3 pixels"
               : "too small for a PNG output: 2:1 needs at least 2 x 2 pixels";
}

// The refusals come in order before the temporary file is made, so none of them leaves one behind.
// A false return leaves its reason in result.message.
bool run_job(const FileJob& job, const JobSettings& settings, PictureWork& work, OutputClaims* claims,
             std::size_t index, JobResult& result) {
    auto source = std::make_unique<PictureSource>();
    source->background = settings.background;
    std::string error;
    if (!open_picture_stream(source->stream, job.input.string(), error)) return fail(result, error);
    // The outcome is held back until the size is noted, so a file that fails to open as a picture
    // still reports its size_in.
    const bool opened = open_picture(*source, error);
    result.size_in = input_size(source->stream);
    if (!opened) return fail(result, error);

    // The format has to wait for the opened picture, since without a setting or a telling output
    // name it follows the input's; the output's name in turn depends on the format.
    const OutputFormat format = output_format(job, settings, source->format);
    const std::filesystem::path output = output_name(job, format);
    result.output = output.string();
    // With no claims table the name goes unclaimed and the job carries on.
    if (claims != nullptr) {
        if (std::string refused = claim_output(*claims, index, result.name, output); !refused.empty())
            return fail(result, std::move(refused));
    }

    const PassSizes sizes = pass_sizes(settings.reduction.engine, source->width, source->height);
    // Only PNG is refused here; a BMP with a zero side goes on to the writer.
    if (format == OutputFormat::png && (sizes.output_width == 0 || sizes.output_height == 0)) {
        return fail(result, too_small_message(settings.reduction.engine));
    }
    // Tested against the open stream and ahead of the --force test, so --force cannot get past it.
    if (names_open_file(source->stream.file, output.c_str()))
        return fail(result, "the output " + result.output + " is the input itself");
    std::error_code ignored;
    // symlink_status does not follow links, so a dangling link counts as an existing output. A
    // status that cannot be read is not not_found either, and is refused too.
    if (!settings.force && std::filesystem::symlink_status(output, ignored).type() !=
                               std::filesystem::file_type::not_found) {
        return fail(result, result.output + " already exists (--force replaces it)");
    }
    // Only names derived under the output directory get their folders made; folders that already
    // exist are no error.
    if (!job.output_directory.empty() && job.output.empty()) {
        std::error_code made;
        std::filesystem::create_directories(output.parent_path(), made);
        if (made) return fail(result, output.parent_path().string() + ": " + made.message());
    }

    TempOutput temp;
    if (!create_temp_output(output, temp, error)) return fail(result, result.output + ": " + error);
    std::FILE* stream = temp.file;
    temp.file = nullptr;  // reduce_and_write closes it
    const bool written = reduce_and_write(*source, settings, format, temp.path, stream, work, result);
    // Taken again because a FIFO's count has grown during the reduction.
    result.size_in = input_size(source->stream);
    if (!written) {
        discard_temp_output(temp);
        return false;
    }
    // The existence test ran before the reduction, so the commit is told about --force as well.
    if (!commit_temp_output(temp, output, settings.force, error)) return fail(result, error);
    result.size_out = std::filesystem::file_size(output, ignored);
    return true;
}

}  // namespace

// Takes over `output`: the two early failures close it here, and past them it belongs to the
// writer called. Only the BMP writer gets output_path.
bool reduce_and_write(PictureSource& source, const JobSettings& settings, OutputFormat format,
                      const std::string& output_path, std::FILE* output, PictureWork& work,
                      JobResult& result) {
    ReducedPicture* picture = &work.picture;
    std::string error;
    if (!reduce_picture(source, settings.reduction, work, *picture, error)) {
        std::fclose(output);
        return fail(result, error);
    }
    // An overflow comes back from reduce_picture as success, so it needs its own test before the
    // picture is used.
    if (picture->overflow) {
        std::fclose(output);
        return fail(result, "needs more than 256 colours at shift " + std::to_string(picture->shift) +
                                "; shift " + std::to_string(picture->fitting_shift) + " fits");
    }
    result.colours = picture->colours;
    result.psnr = picture->psnr;
    switch (picture->palette) {
    case PaletteKind::exact: result.palette = "exact"; break;
    case PaletteKind::kept_and_quantised:
        // With 40 kept and 216 quantised this reads "kept 40 + quantised 216".
        result.palette = "kept " + std::to_string(picture->kept) + " + quantised " +
                         std::to_string(picture->quantised);
        break;
    case PaletteKind::clipped:
        result.shift = picture->shift;
        result.palette = "shift " + std::to_string(picture->shift);
        break;
    }
    const bool written =
        format == OutputFormat::png
            ? write_png_output(output, *picture, error)
            : write_bmp_output(output_path, output, carried_fields(source), *picture, error);
    return written || fail(result, error);
}

// The name is set first because run_job hands it to claim_output.
JobResult run_file_job(const FileJob& job, const JobSettings& settings, PictureWork& work,
                       OutputClaims* claims, std::size_t index) {
    JobResult result;
    result.name = job.input.string();
    result.ok = run_job(job, settings, work, claims, index, result);
    return result;
}

// The setting wins, then the name given for the output, then the input's own format: in.png with
// output out.bmp and no setting becomes a BMP.
OutputFormat output_format(const FileJob& job, const JobSettings& settings, PictureFormat input) {
    if (settings.format) return *settings.format;
    if (const auto named = format_of_name(job.output); !job.output.empty() && named) return *named;
    return input == PictureFormat::png ? OutputFormat::png : OutputFormat::bmp;
}

std::filesystem::path output_name(const FileJob& job, OutputFormat format) {
    return job.output.empty() ? own_output_name(job.input, job.output_directory, format) : job.output;
}
