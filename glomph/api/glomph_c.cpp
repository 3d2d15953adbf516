// SPDX-License-Identifier: GPL-3.0-or-later
// The C API as a layer over the C++ one: options and pictures converted,
// errors copied into the caller's record, and nothing thrown past it.
#include "glomph/glomph.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "glomph/glomph.hpp"
#include "engine_messages.h"

// Offers the C++ API to C callers through opaque pointers and status codes. The plain reductions
// call their workspace forms with a null workspace; these go through reduce_for_c(), which catches
// exceptions, and give_picture(), which allocates the picture that the caller frees later. Options
// are converted on the way by cpp_options(). Statuses pass through give(), which also fills the
// caller's error record if there is one.
struct glomph_workspace {
    glomph::Workspace workspace;
};

// The report is held apart from the Picture, so that it can be read when there is none. A non-null
// pointer does not prove that there are pixels: whatever needs them must test the optional first.
struct glomph_picture {
    std::optional<glomph::Picture> picture;  // none for a shift overflow
    glomph::Report report;
};

namespace {

// A C enum's value as the int it is: a C caller may give any int, which
// C++ may not load as the enum.
template <typename Enum>
int value_of(const Enum& given) {
    // memcpy fills the int only if the sizes agree. The value is not judged here; check() or the
    // writing code refuses one that is unknown.
    static_assert(sizeof(Enum) == sizeof(int));
    int value;
    std::memcpy(&value, &given, sizeof value);
    return value;
}

// Copies the error into the caller's record (which may be null) and gives its status.
glomph_status give(const glomph::Error& from, glomph_error* error) {
    // A plain cast, so both status enums must keep the same numbers.
    const auto status = static_cast<glomph_status>(from.status);
    // Written for success too, with an empty message, so that a record used again shows nothing of
    // an earlier failure.
    if (error != nullptr) {
        error->status = status;
        // One byte is left for the terminator: an array of 8 would take 7 characters of a longer
        // message and still end in a NUL.
        const std::size_t length = std::min(from.message.size(), sizeof error->message - 1);
        std::memcpy(error->message, from.message.data(), length);
        error->message[length] = '\0';
    }
    return status;
}

// For failures found in this layer, so that they get the same copying and cutting as those from
// the C++ side.
glomph_status give(glomph_status status, const char* message, glomph_error* error) {
    return give(glomph::Error{static_cast<glomph::Status>(status), message, {}}, error);
}

glomph_status no_memory(glomph_error* error) {
    // data() is used as a C string here, so the constant has to end in a NUL, as a literal does.
    return give(GLOMPH_NO_MEMORY, glomph::messages::out_of_memory.data(), error);
}

// Converts without judging; glomph::check() tests the copy.
glomph::Options cpp_options(const glomph_options& options) {
    glomph::Options made;
    made.scale_numerator = options.scale_numerator;
    made.scale_denominator = options.scale_denominator;
    made.colours = options.colours;
    made.dither = static_cast<glomph::Dither>(value_of(options.dither));
    made.shift = options.shift;
    // Without the flag the background stays unset, which is what lets the alpha be kept. The three
    // bytes are then ignored.
    if (options.has_background != 0)
        made.background = glomph::Rgb{options.background[0], options.background[1], options.background[2]};
    made.strip = options.strip != 0;
    made.run_tasks = options.run_tasks;
    made.tasks_context = options.tasks_context;
    made.effort = options.effort;
    return made;
}

// Null stands for the defaults, taken from the function that C callers use, so the two cannot
// differ.
glomph::Options cpp_options_or_default(const glomph_options* options) {
    glomph_options defaults;
    glomph_options_init(&defaults);
    return cpp_options(options != nullptr ? *options : defaults);
}

// Hands the result to the caller: a new picture, or the error (and, for a
// shift overflow, a picture of its report alone).
glomph_status give_picture(glomph::Result<glomph::Picture>&& result, glomph_picture** picture,
                           glomph_error* error) {
    if (result.ok()) {
        // With nothrow a failed allocation comes back as null and is answered here; the result is
        // then freed by its owner.
        auto* made = new (std::nothrow) glomph_picture{};
        if (made == nullptr) return no_memory(error);
        // Copied before the move in the next step, which leaves the result's Picture without the
        // Data that report() reads.
        made->report = result->report();
        made->picture.emplace(std::move(result).value());
        *picture = made;
        give(glomph::Error{}, error);
        return GLOMPH_OK;
    }
    // The call still returns the overflow status, yet *picture is set, so the caller can read the
    // fitting shift from the report and has to free this picture like any other.
    if (result.error().status == glomph::Status::shift_overflow && result.error().report) {
        auto* made = new (std::nothrow) glomph_picture{};
        if (made == nullptr) return no_memory(error);
        made->report = *result.error().report;
        *picture = made;
    }
    return give(result.error(), error);
}

// Runs a reduction for the C caller: checks the picture pointer, and turns
// a failed allocation into GLOMPH_NO_MEMORY.
template <typename Call>
glomph_status reduce_for_c(glomph_picture** picture, glomph_error* error, Call&& reduce) {
    // Tested before `reduce` runs, since a finished picture would have nowhere to go. The pointer
    // is then cleared, so that a failure other than a shift overflow leaves null in it.
    if (picture == nullptr) return give(GLOMPH_BAD_ARGUMENT, "no place for the picture given", error);
    *picture = nullptr;
    try {
        // `reduce` is called inside the try, so what the conversion of the options throws is
        // caught along with the reduction's exceptions.
        return give_picture(reduce(), picture, error);
    } catch (const std::bad_alloc&) {
        return no_memory(error);
    } catch (...) {
        // No exception of any type may pass into C code. This case shares its status with a lack
        // of memory and differs by its message.
        return give(GLOMPH_NO_MEMORY, "unexpected failure", error);
    }
}

glomph::Workspace* areas_of(glomph_workspace* workspace) {
    // A null goes through as null, and the reduction then makes areas of its own.
    return workspace != nullptr ? &workspace->workspace : nullptr;
}

// Turns the C convention, 0 for success, into the bool that the C++ side expects: a return of 0
// gives true and any other number false.
struct CWriter {
    glomph_write_fn write;
    void* context;
    bool operator()(const void* bytes, std::size_t size) const { return write(context, bytes, size) == 0; }
};

}  // namespace

extern "C" {

void glomph_options_init(glomph_options* options) {
    if (options == nullptr) return;
    *options = glomph_options{};
    // The struct was zeroed as a whole just before, so the fields not named here, the task
    // function among them, are 0 or null.
    options->scale_numerator = 3;
    options->scale_denominator = 2;
    options->colours = 256;
    options->dither = GLOMPH_DITHER_SMOOTH;
    // The palette step; 0 would be a real shift, so the zeroed value cannot serve as the default.
    options->shift = -1;
    options->has_background = 0;
    options->strip = 0;
    // Read from the C++ defaults, so that the two APIs agree when that one changes.
    options->effort = glomph::Options{}.effort;
}

glomph_status glomph_options_check(const glomph_options* options, glomph_error* error) {
    // Null is an error here, while the reductions take it for the defaults.
    if (options == nullptr) return give(GLOMPH_BAD_ARGUMENT, "no options given", error);
    try {
        return give(glomph::check(cpp_options(*options)), error);
    } catch (const std::bad_alloc&) {
        return no_memory(error);
    }
}

glomph_workspace* glomph_workspace_new(void) {
    try {
        return new glomph_workspace{};
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Null is accepted, as delete ignores it. A reduction only borrows the workspace, so none may be
// running on it.
void glomph_workspace_free(glomph_workspace* workspace) { delete workspace; }

glomph_status glomph_workspace_reduce_memory(glomph_workspace* workspace, const void* bytes, std::size_t size,
                                             const glomph_options* options, glomph_picture** picture,
                                             glomph_error* error) {
    // Found before reduce_for_c() is reached, so the picture pointer has to be cleared here to
    // keep the rule that a refused call leaves null.
    if (bytes == nullptr && size != 0) {
        if (picture != nullptr) *picture = nullptr;
        return give(GLOMPH_BAD_ARGUMENT, "no bytes given", error);
    }
    return reduce_for_c(picture, error, [&] {
        return glomph::reduce_memory({static_cast<const std::uint8_t*>(bytes), size},
                                     cpp_options_or_default(options), areas_of(workspace));
    });
}

glomph_status glomph_workspace_reduce_callback(glomph_workspace* workspace, glomph_read_fn read, void* context,
                                               const glomph_options* options, glomph_picture** picture,
                                               glomph_error* error) {
    if (read == nullptr) {
        if (picture != nullptr) *picture = nullptr;
        return give(GLOMPH_BAD_ARGUMENT, "no read function given", error);
    }
    return reduce_for_c(picture, error, [&] {
        // Binds the C context to the function. reduce_callback() only borrows `reader`, which
        // lives until that call returns.
        const glomph::ReadFunction reader = [read, context](void* buffer, std::size_t size) {
            return read(context, buffer, size);
        };
        return glomph::reduce_callback(reader, cpp_options_or_default(options), areas_of(workspace));
    });
}

glomph_status glomph_workspace_reduce_stream(glomph_workspace* workspace, FILE* stream,
                                             const glomph_options* options, glomph_picture** picture,
                                             glomph_error* error) {
    // A null stream needs no test here, as open_input() refuses it.
    return reduce_for_c(picture, error, [&] {
        return glomph::reduce_stream(stream, cpp_options_or_default(options), areas_of(workspace));
    });
}

glomph_status glomph_workspace_reduce_pixels(glomph_workspace* workspace, const std::uint8_t* pixels,
                                             std::uint32_t width, std::uint32_t height, std::size_t stride,
                                             glomph_pixels layout, const glomph_options* options,
                                             glomph_picture** picture, glomph_error* error) {
    return reduce_for_c(picture, error, [&] {
        // The layout goes through its int value, like the other enums a C caller gives.
        return glomph::reduce_pixels(pixels, width, height, stride, static_cast<glomph::Pixels>(value_of(layout)),
                                     cpp_options_or_default(options), areas_of(workspace));
    });
}

glomph_status glomph_reduce_memory(const void* bytes, std::size_t size, const glomph_options* options,
                                   glomph_picture** picture, glomph_error* error) {
    // Without a workspace the areas are made for this call and freed when its pass is over; the
    // three functions below do the same.
    return glomph_workspace_reduce_memory(nullptr, bytes, size, options, picture, error);
}

glomph_status glomph_reduce_callback(glomph_read_fn read, void* context, const glomph_options* options,
                                     glomph_picture** picture, glomph_error* error) {
    return glomph_workspace_reduce_callback(nullptr, read, context, options, picture, error);
}

glomph_status glomph_reduce_stream(FILE* stream, const glomph_options* options, glomph_picture** picture,
                                   glomph_error* error) {
    return glomph_workspace_reduce_stream(nullptr, stream, options, picture, error);
}

glomph_status glomph_reduce_pixels(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                   std::size_t stride, glomph_pixels layout, const glomph_options* options,
                                   glomph_picture** picture, glomph_error* error) {
    return glomph_workspace_reduce_pixels(nullptr, pixels, width, height, stride, layout, options, picture, error);
}

// Ends the arrays that glomph_picture_indices() and glomph_picture_palette() gave out, as they
// belong to the picture.
void glomph_free_picture(glomph_picture* picture) { delete picture; }

void glomph_picture_report(const glomph_picture* picture, glomph_report* report) {
    if (report == nullptr) return;
    *report = glomph_report{};
    // Set before the null test, so that a null picture still gives a defined report. The shifts
    // get -1 because 0 is a valid shift.
    report->shift = report->fitting_shift = -1;
    if (picture == nullptr) return;
    const glomph::Report& from = picture->report;
    report->size_in = from.size_in;
    report->input_width = from.input_width;
    report->input_height = from.input_height;
    report->width = from.width;
    report->height = from.height;
    report->colours = from.colours;
    report->palette_kind = static_cast<glomph_palette_kind>(from.palette_kind);
    report->kept = from.kept;
    report->quantised = from.quantised;
    // C has no optional: has_psnr tells a missing figure, given as 0.0, from a measured one.
    report->has_psnr = from.psnr ? 1 : 0;
    report->psnr = from.psnr.value_or(0.0);
    report->shift = from.shift;
    report->fitting_shift = from.fitting_shift;
    report->has_alpha = from.has_alpha ? 1 : 0;
}

const std::uint8_t* glomph_picture_indices(const glomph_picture* picture) {
    if (picture == nullptr || !picture->picture) return nullptr;
    // The first call makes the array. If that allocation failed, the vector is empty and its
    // data() may be null, so a caller has to test the pointer even for a whole picture.
    return picture->picture->indices().data();
}

const std::uint8_t* glomph_picture_palette(const glomph_picture* picture, std::uint32_t* colours) {
    // For a report without a picture the count given is 0, in step with the null pointer, although
    // the report has a count of its own.
    const bool has = picture != nullptr && picture->picture;
    if (colours != nullptr) *colours = has ? picture->report.colours : 0;
    return has ? picture->picture->palette().data() : nullptr;
}

glomph_status glomph_write(const glomph_picture* picture, glomph_format format, glomph_write_fn write,
                           void* context, glomph_error* error) {
    return glomph_write_tasks(picture, format, write, context, nullptr, nullptr, error);
}

glomph_status glomph_write_tasks(const glomph_picture* picture, glomph_format format, glomph_write_fn write,
                                 void* context, glomph_run_tasks_fn run_tasks, void* tasks_context,
                                 glomph_error* error) {
    // Refuses a null pointer and also the picture of a shift overflow, which has a report and no
    // pixels.
    if (picture == nullptr || !picture->picture)
        return give(GLOMPH_BAD_ARGUMENT, "no picture to write", error);
    if (write == nullptr) return give(GLOMPH_BAD_ARGUMENT, "no write function given", error);
    try {
        // An unknown format is passed on as it is and refused by write_through().
        return give(glomph::write(*picture->picture, static_cast<glomph::Format>(value_of(format)),
                                  CWriter{write, context}, glomph::TaskRunner{run_tasks, tasks_context}),
                    error);
    } catch (const std::bad_alloc&) {
        return no_memory(error);
    }
}

glomph_status glomph_encode(const glomph_picture* picture, glomph_format format, std::uint8_t** bytes,
                            std::size_t* size, glomph_error* error) {
    return glomph_encode_tasks(picture, format, bytes, size, nullptr, nullptr, error);
}

glomph_status glomph_encode_tasks(const glomph_picture* picture, glomph_format format, std::uint8_t** bytes,
                                  std::size_t* size, glomph_run_tasks_fn run_tasks, void* tasks_context,
                                  glomph_error* error) {
    if (bytes == nullptr || size == nullptr) return give(GLOMPH_BAD_ARGUMENT, "no place for the bytes given", error);
    *bytes = nullptr;
    *size = 0;
    // From here on a failure leaves the null and 0 that were just stored in the caller's places.
    if (picture == nullptr || !picture->picture)
        return give(GLOMPH_BAD_ARGUMENT, "no picture to encode", error);
    try {
        glomph::Result<std::vector<std::uint8_t>> encoded =
            glomph::encode(*picture->picture, static_cast<glomph::Format>(value_of(format)),
                           glomph::TaskRunner{run_tasks, tasks_context});
        if (!encoded) return give(encoded.error(), error);
        // malloc'd, so that the caller's free of it needs no C++.
        auto* copy = static_cast<std::uint8_t*>(std::malloc(encoded->empty() ? 1 : encoded->size()));
        // At least one byte was asked for, because malloc(0) may return null, which this test
        // would take for a failure.
        if (copy == nullptr) return no_memory(error);
        // Skipped when empty, since the vector's data() may then be null and memcpy must not be
        // given that.
        if (!encoded->empty()) std::memcpy(copy, encoded->data(), encoded->size());
        *bytes = copy;
        *size = encoded->size();
        return give(glomph::Error{}, error);
    } catch (const std::bad_alloc&) {
        return no_memory(error);
    }
}

// The counterpart of the malloc in glomph_encode_tasks(); a null is accepted.
void glomph_free_bytes(std::uint8_t* bytes) { std::free(bytes); }

glomph_status glomph_peak_memory_need(const void* header, std::size_t size, const glomph_options* options,
                                      std::uint64_t* bytes, glomph_error* error) {
    if (bytes == nullptr) return give(GLOMPH_BAD_ARGUMENT, "no place for the figure given", error);
    *bytes = 0;
    // The figure is 0 until the call succeeds. A null header with a size of 0 passes and is judged
    // as an empty one.
    if (header == nullptr && size != 0) return give(GLOMPH_BAD_ARGUMENT, "no bytes given", error);
    try {
        glomph::Result<std::uint64_t> need = glomph::peak_memory_need(
            {static_cast<const std::uint8_t*>(header), size}, cpp_options_or_default(options));
        if (!need) return give(need.error(), error);
        *bytes = *need;
        return give(glomph::Error{}, error);
    } catch (const std::bad_alloc&) {
        return no_memory(error);
    }
}

const char* glomph_version(void) { return glomph::version(); }

}  // extern "C"
