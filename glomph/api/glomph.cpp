// SPDX-License-Identifier: GPL-3.0-or-later
// The C++ API over the engine's stages: a source opened on the caller's
// bytes, the same reduction and writers as the program's, and the engine's
// messages sorted into statuses.
#include "glomph/glomph.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <numeric>
#include <stdexcept>

#include "bmp_output.h"
#include "engine_messages.h"
#include "memory_need.h"
#include "picture_report.h"
#include "picture_source.h"
#include "png_metadata.h"
#include "png_output.h"
#include "reduction.h"

// Takes a picture from memory, a callback, a stream or raw pixels, reduces it as the options ask,
// and writes the result as PNG or BMP. The entry points set up a source and end in
// reduce_source(), which runs the engine's pass and moves its result into this Data; the outputs
// go through write_through(). An Input keeps an opened source between calls, and a Workspace lends
// its areas to one call at a time. The engine tells its failures as text, from which the statuses
// are worked out. Exceptions from the caller's functions are held until the engine has returned,
// then thrown again.
struct glomph::Picture::Data {
    Report report;
    ScaleRatio scale;
    int effort = png_effort_default;
    ReducedPicture picture;  // indices in stored order, as the writers take them
    // Top row first, made at the first call of indices().
    mutable std::once_flag indices_made;
    // Mutable, like the flag, because indices() is const and fills it at its first call.
    mutable std::vector<std::uint8_t> indices;
    // Four bytes an entry with the alpha divided out, for the caller of palette(). The writers are
    // given `picture` instead.
    std::vector<std::uint8_t> palette;  // red, green, blue, alpha
    // A picture that kept its transparency, put on white for a BMP output.
    std::optional<std::array<RgbTriple, palette_size>> flattened;
    // Copied from the source after the pass, because a BMP may be written long after the source is
    // gone.
    CarriedBmpFields carried;
    bool keeps_chunks = false;  // a PNG input without strip
    PngMetadata kept;
    // Not a failure of the reduction: write_through() refuses a PNG output when this is set, while
    // a BMP output still goes ahead.
    std::string kept_error;  // the chunks after the picture data could not be read
};

// What an Input remembers between calls. The header is tried once, and header_read or refused
// records how that went, so read_header() can answer from them later. `reduced` is set when a pass
// takes the source.
struct glomph::Input::Data {
    PictureSource source;
    bool header_read = false;
    // Status ok here means no failure so far, which holds before the first try as well as after a
    // header that read well.
    Error refused;  // why the header could not be read
    bool reduced = false;
};

// Held by pointer, so that a Workspace can be moved although the atomic in here cannot.
struct glomph::Workspace::Areas {
    PictureWork work;
    std::atomic<bool> busy{false};  // a call is using the areas
};

// The public header has constants of its own for these limits; a build in which they drift from
// the engine's stops here.
static_assert(glomph::largest_exact_scale_input == glomph::largest_scale_input);
static_assert(glomph::fastest_effort == glomph::png_effort_least &&
              glomph::smallest_effort == glomph::png_effort_most &&
              glomph::Options{}.effort == glomph::png_effort_default);

namespace glomph {

Workspace::Workspace() : areas_(std::make_unique<Areas>()) {}
// Defaulted here and not in the class, because unique_ptr needs the complete Areas to delete it.
Workspace::Workspace(Workspace&&) noexcept = default;
Workspace& Workspace::operator=(Workspace&&) noexcept = default;
Workspace::~Workspace() = default;

Picture::Picture(std::unique_ptr<Data> data) : data_(std::move(data)) {}
// Data, too, is complete only in this file. A Picture that was moved from holds no Data, so its
// accessors must not be called.
Picture::Picture(Picture&&) noexcept = default;
Picture& Picture::operator=(Picture&&) noexcept = default;
Picture::~Picture() = default;

// These give references into Data, so they last only as long as the Data does.
const Report& Picture::report() const { return data_->report; }
std::span<const std::uint8_t> Picture::palette() const { return data_->palette; }
const std::string& Picture::kept_chunks_error() const { return data_->kept_error; }

// Turns the stored rows, bottom row first, into top-down order, keeps that copy and returns a view
// of it. A picture that is only written never pays for the second array.
std::span<const std::uint8_t> Picture::indices() const {
    // Of several threads making the first call, one fills the array and the others wait for it.
    std::call_once(data_->indices_made, [&] {
        const ReducedPicture& picture = data_->picture;
        const std::size_t width = picture.sizes.blocks.output_width;
        const std::size_t height = picture.sizes.blocks.output_height;
        try {
            data_->indices.resize(width * height);
        } catch (const std::bad_alloc&) {
            // A normal return counts as done for call_once, so after a failed allocation the later
            // calls give the empty span too and do not try again.
            return;
        }
        // Row y comes from stored row height - 1 - y: with a height of 3, row 0 is copied from row
        // 2, row 1 from itself and row 2 from row 0. The width test keeps memcpy from the possibly
        // null pointers of empty arrays.
        for (std::size_t y = 0; width > 0 && y < height; ++y) {
            std::memcpy(data_->indices.data() + y * width,
                        picture.indices.data() + (height - 1 - y) * width, width);
        }
    });
    return data_->indices;
}

namespace {

// The last field, the report, stays empty here; reduce_source() fills it for a shift overflow.
Error error_of(Status status, std::string message) { return Error{status, std::move(message), {}}; }

Error no_memory() { return error_of(Status::no_memory, std::string(messages::out_of_memory)); }

// The engine's request for the options, which check() has passed.
struct EngineRequest {
    PictureRequest request;
    RgbTriple background{255, 255, 255};
    bool keeps_alpha = false;  // no background given, and the palette step
};

// Needs options that passed check(): for a scale of 0/0 the divisor would be 0. The values are
// narrowed by casts that rely on the ranges tested there.
EngineRequest engine_request(const Options& options) {
    EngineRequest made;
    // Brings the ratio to lowest terms: 6/4 has the divisor 2 and becomes 3/2.
    const std::uint32_t divisor = std::gcd(options.scale_numerator, options.scale_denominator);
    made.request.scale =
        ScaleRatio{options.scale_numerator / divisor, options.scale_denominator / divisor};
    // Any shift but palette_step means clipping, and so does the negative value that asks for the
    // smallest shift that fits.
    made.request.clipping = options.shift != palette_step;
    // A negative value is not passed on as a number; the smallest fitting shift travels as
    // clipping with request.shift left at its default.
    if (options.shift >= 0) made.request.shift = static_cast<std::int16_t>(options.shift);
    made.request.colours = static_cast<std::uint16_t>(options.colours);
    // Whatever is neither full nor none becomes smooth, which is sound only because check() has
    // refused values outside the three.
    made.request.dither = options.dither == Dither::full   ? Dithering::every
                          : options.dither == Dither::none ? Dithering::none
                                                           : Dithering::smooth;
    made.request.tasks = TaskHook{options.run_tasks, options.tasks_context};
    // A background or a shift means that the alpha is not kept. This is only the wish;
    // reduce_source() also asks whether the source can hold alpha.
    made.keeps_alpha = !options.background && !made.request.clipping;
    if (options.background) {
        made.background =
            RgbTriple{options.background->red, options.background->green, options.background->blue};
    }
    return made;
}

// The status of an engine's refusal of the input: `picture` says its
// first bytes were those of a PNG or BMP.
Status status_of(bool read_failed, bool picture, const std::string& message) {
    // The order counts. A failed read outranks whatever message it led to, and a lack of memory or
    // tasks that were not run say nothing about the input, so they come before the test of its
    // first bytes. Only an input known as a picture can be too large or damaged.
    if (read_failed) return Status::read_failed;
    if (message == messages::out_of_memory) return Status::no_memory;
    if (message == messages::tasks_not_run) return Status::bad_argument;
    if (!picture) return Status::not_a_picture;
    // Searched for and not compared, as it may stand inside a longer message.
    if (message.find(messages::larger_than_taken) != std::string::npos) return Status::too_large;
    return Status::damaged;
}

Status status_of(const PictureSource& source, const std::string& message) {
    // Raw pixels have no first bytes to know them by, so they count as a picture without that
    // test.
    const bool picture = std::holds_alternative<RawInput>(source.decoder) ||
                         format_of_magic(source.magic, source.magic_size);
    return status_of(read_failed(source.stream), picture, message);
}

// Gathers the figures known after the pass. has_alpha and dropped_chunks are not set here:
// fill_picture_data() and reduce_source() add them to the copy in Data.
Report report_of(const PictureSource& source, const ReducedPicture& picture, std::uint64_t size_in) {
    Report report;
    report.size_in = size_in;
    report.input_width = source.width;
    report.input_height = source.height;
    report.width = picture.sizes.blocks.output_width;
    report.height = picture.sizes.blocks.output_height;
    report.colours = picture.colours;
    const PaletteReport palette = palette_report_of(picture);
    // Translated by name and not cast, so the engine's enum and the public one need not share
    // their values.
    report.palette_kind = palette.kind == PaletteOrigin::exact ? glomph::PaletteKind::exact
                          : palette.kind == PaletteOrigin::kept_and_quantised
                              ? glomph::PaletteKind::kept_and_quantised
                              : glomph::PaletteKind::clipped;
    report.kept = palette.kept;
    report.quantised = palette.quantised;
    report.psnr = picture.psnr;
    report.shift = palette.shift;
    report.fitting_shift = palette.fitting_shift;
    return report;
}

// The palette with its alpha.
void fill_picture_data(Picture::Data& data) {
    // Reads data.picture, so it must run after the engine's result was moved there. It also
    // completes the report with has_alpha.
    const ReducedPicture& picture = data.picture;
    data.palette.resize(std::size_t{picture.colours} * 4);
    bool transparent = false;
    for (std::uint32_t i = 0; i < picture.colours; ++i) {
        // The palette's colours are premultiplied by their alpha.
        const RgbTriple colour = picture.output_palette.colours[i];
        // The engine stores transparency, the opposite of alpha: 0 there gives alpha 255, opaque,
        // and 255 gives alpha 0.
        const unsigned alpha = 255u - picture.transparency[i];
        std::uint8_t* entry = data.palette.data() + std::size_t{i} * 4;
        // Undoes the premultiplication for the public palette: at alpha 51, a fifth of 255, a
        // stored 40 stands for a colour of 200.
        entry[0] = divided_by_alpha(colour.red, alpha);
        entry[1] = divided_by_alpha(colour.green, alpha);
        entry[2] = divided_by_alpha(colour.blue, alpha);
        entry[3] = static_cast<std::uint8_t>(alpha);
        transparent = transparent || alpha != 255;
    }
    data.report.has_alpha = transparent;
    if (transparent) {
        // Over white: the premultiplied colour plus white times 1 - alpha.
        auto& flat = data.flattened.emplace(picture.output_palette.colours);
        // `flat` began as a copy of the stored palette, still premultiplied, which is what makes
        // the plain addition right. The entries past picture.colours stay as copied.
        for (std::uint32_t i = 0; i < picture.colours; ++i) {
            // White times 1 - alpha is the transparency itself: a stored 100 with transparency 127
            // gives 227, and a fully transparent 0 gives 255. The cap matters because the cast of
            // a sum such as 256 would wrap round to 0.
            const auto over = [&](std::uint8_t gun) {
                return static_cast<std::uint8_t>(std::min(255, gun + picture.transparency[i]));
            };
            flat[i] = RgbTriple{over(flat[i].red), over(flat[i].green), over(flat[i].blue)};
        }
    }
}

// Reduces the source (opened already when `opened`) as the options ask.
Result<Picture> reduce_source(PictureSource& source, const Options& options, bool opened,
                              std::optional<std::uint64_t> size_in, Workspace* workspace) {
    // The workspace's areas, held for this call alone.
    struct Holding {
        // Stays null until this call has taken the flag, so that returning early from a busy
        // workspace does not clear the flag of the call that holds it.
        std::atomic<bool>* busy = nullptr;
        ~Holding() {
            // Release pairs with the acquire of the next exchange, whose call then sees all that
            // this one wrote into the areas.
            if (busy != nullptr) busy->store(false, std::memory_order_release);
        }
    } holding;
    if (workspace != nullptr) {
        // The exchange tests and sets in one step: of two calls at once, one gets false and goes
        // on, the other gets true and is refused without waiting.
        if (workspace->areas().busy.exchange(true, std::memory_order_acquire))
            return error_of(Status::bad_argument, "the workspace serves another call");
        holding.busy = &workspace->areas().busy;
    }
    // reduce() has made this check already, but the other entry points come here without it, and
    // engine_request() depends on it.
    if (Error refused = check(options); refused.status != Status::ok) return refused;
    const EngineRequest made = engine_request(options);
    source.background = made.background;
    std::string message;
    if (!opened && !open_picture(source, message)) return error_of(status_of(source, message), message);
    // Asked after the opening, since whether the source can hold alpha depends on what was opened.
    source.keeps_alpha = made.keeps_alpha && can_hold_alpha(source);

    // Stays null when a workspace lends its areas; otherwise it owns a set for the length of the
    // pass.
    std::unique_ptr<PictureWork> own;
    PictureWork& work =
        workspace != nullptr ? workspace->areas().work : *(own = std::make_unique<PictureWork>());
    // A shift that overflows is not a failure to the engine; that is looked for further down, in
    // the picture.
    if (!reduce_picture(source, made.request, work, message))
        return error_of(status_of(source, message), message);
    auto data = std::make_unique<Picture::Data>();
    data->scale = made.request.scale;
    data->effort = options.effort;
    data->carried = carried_fields(source);
    data->picture = std::move(work.picture);
    // Moving leaves the members in no certain state, so a fresh picture is put back for the
    // workspace's next call.
    work.picture = ReducedPicture{};
    // `work` may refer to what is freed here, so it must not be used below this line.
    own.reset();  // the pass's areas given back before the picture's are made
    // Where no size was given, as for a callback, the count of bytes read up to this point stands
    // in.
    data->report = report_of(source, data->picture, size_in.value_or(source.stream.bytes_read));
    // The error carries the report, so that the caller can learn the shift that would have fitted.
    // The picture itself is dropped.
    if (data->picture.overflow) {
        Error overflow = error_of(Status::shift_overflow,
                                  shift_overflow_message(static_cast<std::int16_t>(options.shift),
                                                         data->picture.fitting_shift));
        overflow.report = data->report;
        return overflow;
    }
    // The chunks a PNG output keeps, the ones after the picture data too.
    if (auto* png = std::get_if<PngInput>(&source.decoder); png != nullptr) {
        // Reads on behind the picture data, so it has to come after the pass. A failure is left in
        // kept_error and does not stop the reduction, since a BMP output needs none of these
        // chunks.
        if (!options.strip) {
            data->keeps_chunks = true;
            if (read_png_metadata(*png, data->scale, data->kept, data->kept_error))
                note_malformed_chunks(data->kept, png->chunks);
        }
        data->report.dropped_chunks = dropped_chunks_text(png->chunks);
    }
    fill_picture_data(*data);
    return Picture(std::move(data));
}

// Runs `reduce` with allocation failures as values.
template <typename Call>
Result<Picture> without_throwing(Call&& reduce) {
    // Only a lack of memory becomes a value here; exceptions of other types go on to the caller.
    try {
        return reduce();
    } catch (const std::bad_alloc&) {
        return no_memory();
    } catch (const std::length_error&) {
        // A container throws this when asked for more elements than it can ever hold, which is a
        // lack of room as well.
        return no_memory();
    }
}

// A ReadFunction as the stream's reader; an exception it throws is kept,
// to be thrown again once the engine has let go of the stream.
struct CallbackReader {
    // Borrowed: reduce_callback() keeps the function and this record alive until the engine is
    // done.
    const ReadFunction* read;
    std::exception_ptr thrown;

    // Static, to serve as the engine's plain function pointer; the record itself comes back
    // through `context`.
    static std::ptrdiff_t call(void* context, void* buffer, std::size_t size) {
        auto& self = *static_cast<CallbackReader*>(context);
        try {
            return (*self.read)(buffer, size);
        } catch (...) {
            // The -1 makes the engine stop as for any failed read, so it unwinds by its own
            // returns and no exception passes through it.
            self.thrown = std::current_exception();
            return -1;
        }
    }
};

// The writing twin of CallbackReader. The engine expects 0 for success and an errno value
// otherwise, so a false from the caller's function becomes EIO.
struct CallbackWriter {
    const WriteFunction* write;
    std::exception_ptr thrown;

    static int call(void* context, const void* bytes, std::size_t size) {
        auto& self = *static_cast<CallbackWriter*>(context);
        try {
            return (*self.write)(bytes, size) ? 0 : EIO;
        } catch (...) {
            // The EIO returned below only stops the engine; write() throws the kept exception in
            // its place.
            self.thrown = std::current_exception();
            return EIO;
        }
    }
};

// The common way out of write() and encode(). The engine gives a message and no code, so the
// failures that are not the writer's are picked out by their text and the rest count as
// write_failed.
Error write_through(const Picture& picture, Format format, const ByteWriter& writer, TaskRunner tasks) {
    const Picture::Data& data = picture.data();
    std::string message;
    if (format == Format::png) {
        // A PNG cannot have a width or height of 0. The test comes before the writer is called, so
        // nothing is written for a refused picture.
        if (data.picture.sizes.blocks.output_width == 0 || data.picture.sizes.blocks.output_height == 0)
            return error_of(Status::bad_argument, png_too_small_message(data.scale));
        // Refused only where the chunks were to be carried over; with strip, keeps_chunks is false
        // and the PNG is written without them.
        if (data.keeps_chunks && !data.kept_error.empty())
            return error_of(Status::damaged, data.kept_error);
        if (!write_png_output(writer, data.picture, message, data.keeps_chunks ? &data.kept : nullptr,
                              data.effort, TaskHook{tasks.run, tasks.context}))
            return error_of(message == messages::out_of_memory    ? Status::no_memory
                            : message == messages::tasks_not_run ? Status::bad_argument
                                                                 : Status::write_failed,
                            message);
        return {};
    }
    // Format may hold any int that the C layer cast to it, so the last branch cannot take BMP for
    // granted.
    if (format != Format::bmp) return error_of(Status::bad_argument, "no such output format");
    if (!write_bmp_output(writer, data.carried, data.picture, message,
                          data.flattened ? &*data.flattened : nullptr))
        return error_of(message == messages::out_of_memory ? Status::no_memory : Status::write_failed,
                        message);
    return {};
}

}  // namespace

// Refuses the first option found wrong, with a message that quotes the value given; status ok
// means that all passed. The zero test must stay ahead of the divisions, since 0/0 has a gcd of 0.
Error check(const Options& options) {
    const auto refuse = [](std::string message) {
        return error_of(Status::bad_options, std::move(message));
    };
    if (options.scale_numerator == 0 || options.scale_denominator == 0)
        return refuse("scale " + std::to_string(options.scale_numerator) + "/" +
                      std::to_string(options.scale_denominator) + " is not a ratio");
    // The limits hold for the lowest terms: 150/100 has the divisor 50 and is judged as 3/2,
    // though the messages quote it as it was given.
    const std::uint32_t divisor = std::gcd(options.scale_numerator, options.scale_denominator);
    const std::uint32_t numerator = options.scale_numerator / divisor;
    const std::uint32_t denominator = options.scale_denominator / divisor;
    // The ratio is tested without dividing: 16/1 passes, 33/2 fails as 33 is more than 32, and 2/3
    // fails as 2 is less than 3.
    if (numerator < denominator || numerator > 16 * denominator)
        return refuse("scale " + std::to_string(options.scale_numerator) + "/" +
                      std::to_string(options.scale_denominator) + " is not within 1 to 16");
    // A ratio within 1 to 16 can still fail here by the size of its numerator alone.
    if (numerator > largest_scale_input)
        return refuse("scale " + std::to_string(options.scale_numerator) + "/" +
                      std::to_string(options.scale_denominator) + " is " + std::to_string(numerator) +
                      ":" + std::to_string(denominator) +
                      " in lowest terms; averages are exact only with P at most " +
                      std::to_string(largest_scale_input));
    // Compared in lowest terms, so 6/4 and 4/2 count as console scales too.
    const bool console_scale =
        (numerator == 3 && denominator == 2) || (numerator == 2 && denominator == 1);
    if (options.colours < 2 || options.colours > 256)
        return refuse("colours " + std::to_string(options.colours) + " is not within 2 to 256");
    // An enum converted from a C caller's int may hold any value, so the three are tested one by
    // one.
    if (options.dither != Dither::smooth && options.dither != Dither::none &&
        options.dither != Dither::full)
        return refuse("dither " + std::to_string(static_cast<int>(options.dither)) +
                      " is not a dither (smooth, none or full)");
    // The lower bound takes in both negative choices; from here on the shift is one of -2, -1 and
    // 0 to 8.
    if (options.shift < smallest_fitting_shift || options.shift > 8)
        return refuse(
            "shift " + std::to_string(options.shift) +
            " is not within 0 to 8 (or -1 for the palette step, -2 for the smallest that fits)");
    // This and the next rule leave the palette step alone, which goes with any scale and dither
    // allowed above. The shift of -2 clips and so falls under both.
    if (options.shift != palette_step && !console_scale)
        return refuse("a shift clips as the console programs do, at scale 3/2 or 2/1 only");
    if (options.shift != palette_step && options.dither == Dither::full)
        return refuse("dither full goes with the palette step, not with a shift");
    // smallest_effort is the upper bound, whatever its name suggests: it equals the engine's
    // png_effort_most.
    if (options.effort < fastest_effort || options.effort > smallest_effort)
        return refuse("effort " + std::to_string(options.effort) + " is not within " +
                      std::to_string(fastest_effort) + " to " + std::to_string(smallest_effort));
    return {};
}

Result<Picture> reduce_memory(std::span<const std::uint8_t> bytes, const Options& options,
                              Workspace* workspace) {
    // Null with a size of 0 is let through and goes on as an empty input.
    if (bytes.data() == nullptr && !bytes.empty())
        return error_of(Status::bad_argument, "no bytes given");
    return without_throwing([&]() -> Result<Picture> {
        // Made inside the call, so that a failure to allocate the source itself becomes an Error
        // as well.
        auto source = std::make_unique<PictureSource>();
        MemoryBytes memory{bytes.data(), bytes.size()};
        source->stream.reader = memory_reader(memory);
        // Its length bounds what its header may claim, as a regular file's does.
        source->stream.file_size = bytes.size();
        return reduce_source(*source, options, false, bytes.size(), workspace);
    });
}

Result<Picture> reduce_callback(const ReadFunction& read, const Options& options, Workspace* workspace) {
    if (!read) return error_of(Status::bad_argument, "no read function given");
    // Kept outside the lambda, since the exception it may hold must outlast the source, which is
    // destroyed when the lambda ends.
    CallbackReader reader{&read, nullptr};
    Result<Picture> result = without_throwing([&]() -> Result<Picture> {
        auto source = std::make_unique<PictureSource>();
        source->stream.reader = ByteReader{CallbackReader::call, &reader};
        return reduce_source(*source, options, false, std::nullopt, workspace);
    });
    // Comes before the result is looked at: the caller gets its own exception, not the read error
    // that the -1 led to.
    if (reader.thrown) std::rethrow_exception(reader.thrown);
    return result;
}

// Goes through an Input that lives for this call alone, so a stream follows the same path as
// open_input() and reduce().
Result<Picture> reduce_stream(std::FILE* stream, const Options& options, Workspace* workspace) {
    Result<Input> input = open_input(stream);
    if (!input) return input.error();
    return reduce(*input, options, workspace);
}

Result<Picture> reduce_pixels(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                              std::size_t stride, Pixels layout, const Options& options,
                              Workspace* workspace) {
    // There is no header to read: open_raw_picture() sets up the source from the arguments, and
    // `opened` is passed as true, so that reduce_source() does not look for a PNG or BMP.
    return without_throwing([&]() -> Result<Picture> {
        auto source = std::make_unique<PictureSource>();
        RawInput raw;
        raw.pixels = pixels;
        raw.width = width;
        raw.height = height;
        raw.stride = stride;
        // A plain cast, so Pixels and PixelLayout must keep the same values.
        raw.layout = static_cast<PixelLayout>(layout);
        std::string message;
        if (!open_raw_picture(*source, raw, message)) {
            // status_of() is not used here, because a refusal speaks of the caller's arguments and
            // not of a damaged file.
            const bool too_large = message.find(messages::larger_than_taken) != std::string::npos;
            return error_of(too_large ? Status::too_large : Status::bad_argument, message);
        }
        return reduce_source(*source, options, true, 0, workspace);
    });
}

Input::Input(std::unique_ptr<Data> data) : data_(std::move(data)) {}
Input::Input(Input&&) noexcept = default;
Input& Input::operator=(Input&&) noexcept = default;
Input::~Input() = default;

// Reads the first bytes only if the source does not have them yet. Unlike read_header(), it keeps
// no failure in `refused`.
Result<Format> Input::read_format() {
    PictureSource& source = data_->source;
    std::string message;
    if (!source.magic_read && !read_magic(source, message)) return error_of(Status::read_failed, message);
    const std::optional<PictureFormat> format = format_of_magic(source.magic, source.magic_size);
    if (!format)
        return error_of(Status::not_a_picture,
                        source.magic_size == 0 ? "empty file" : "not a PNG or BMP picture");
    return *format == PictureFormat::png ? Format::png : Format::bmp;
}

Error Input::read_header() {
    // The first outcome is final. A second call gives the same answer without touching the stream,
    // which has moved on since.
    if (data_->header_read || data_->refused.status != Status::ok) return data_->refused;
    try {
        std::string message;
        if (open_picture(data_->source, message)) {
            data_->header_read = true;
        } else {
            data_->refused = error_of(status_of(data_->source, message), message);
        }
    } catch (const std::bad_alloc&) {
        // Kept like any other refusal, so a later call does not start again on a source left
        // halfway.
        data_->refused = no_memory();
    }
    return data_->refused;
}

// These read the source as it stands: the size has a meaning only after read_header() succeeded,
// and bytes_read() grows as reading goes on.
std::uint32_t Input::width() const { return data_->source.width; }
std::uint32_t Input::height() const { return data_->source.height; }
std::uint64_t Input::bytes_read() const { return data_->source.stream.bytes_read; }
std::optional<std::uint64_t> Input::file_size() const { return data_->source.stream.file_size; }

// Reads the header if that is still to be done, but does not mark the input as reduced, so the
// figure can be asked for before deciding on reduce().
Result<std::uint64_t> Input::memory_need(const Options& options, Format output) {
    if (Error refused = check(options); refused.status != Status::ok) return refused;
    if (Error refused = read_header(); refused.status != Status::ok) return refused;
    return source_memory_need(data_->source, engine_request(options).request,
                            output == Format::png ? PictureFormat::png : PictureFormat::bmp, options.effort)
        .total();
}

// Tells ahead of the pass what write_through() would refuse after it. The output's size follows
// from the header and the scale, so no pixels are needed.
Error Input::check_output(const Options& options, Format format) {
    if (Error refused = check(options); refused.status != Status::ok) return refused;
    if (Error refused = read_header(); refused.status != Status::ok) return refused;
    const PictureRequest request = engine_request(options).request;
    const PassSizes sizes =
        pass_sizes(request.scale, request.clipping, data_->source.width, data_->source.height);
    if (format == Format::png && (sizes.blocks.output_width == 0 || sizes.blocks.output_height == 0))
        return error_of(Status::bad_argument, png_too_small_message(request.scale));
    return {};
}

// False means that nothing was changed: the source is no PNG, or its whole_rows is not set.
bool Input::inflate_by_rows() {
    PngInput* png = std::get_if<PngInput>(&data_->source.decoder);
    if (png == nullptr || !png->whole_rows) return false;
    decode_png_row_by_row(*png);
    return true;
}

// Judges nothing about the content: a stream that holds no picture opens well and is refused
// later, by read_format() or read_header().
Result<Input> open_input(std::FILE* stream) {
    if (stream == nullptr) return error_of(Status::bad_argument, "no stream given");
    try {
        auto data = std::make_unique<Input::Data>();
        // Read as the program reads its files, the errors of the reads
        // told, but left open.
        read_kept_file(data->source.stream, stream);
        return Input(std::move(data));
    } catch (const std::bad_alloc&) {
        return no_memory();
    }
}

Result<Picture> reduce(Input& input, const Options& options, Workspace* workspace) {
    Input::Data& data = input.data();
    // A pass uses up the source, so a second one is refused even when the first failed.
    if (data.reduced) return error_of(Status::bad_argument, "the input was reduced already");
    if (Error refused = check(options); refused.status != Status::ok) return refused;
    if (Error refused = input.read_header(); refused.status != Status::ok) return refused;
    // Set after the checks, so that refused options leave the input usable, and before the pass,
    // so that a failure halfway does not.
    data.reduced = true;
    return without_throwing([&]() -> Result<Picture> {
        return reduce_source(data.source, options, true, data.source.stream.file_size, workspace);
    });
}

Error write(const Picture& picture, Format format, const WriteFunction& write) {
    // Qualified, because the parameter `write` hides the function of that name.
    return glomph::write(picture, format, write, TaskRunner{});
}

Error write(const Picture& picture, Format format, const WriteFunction& write, TaskRunner tasks) {
    if (!write) return error_of(Status::bad_argument, "no write function given");
    CallbackWriter writer{&write, nullptr};
    Error error;
    try {
        error = write_through(picture, format, ByteWriter{CallbackWriter::call, &writer}, tasks);
    } catch (const std::bad_alloc&) {
        error = no_memory();
    }
    // As with reading, the kept exception is thrown only when the engine has returned, and it
    // takes the place of the Error.
    if (writer.thrown) std::rethrow_exception(writer.thrown);
    return error;
}

Error write(const Picture& picture, Format format, std::FILE* stream) {
    return glomph::write(picture, format, stream, TaskRunner{});
}

Error write(const Picture& picture, Format format, std::FILE* stream, TaskRunner tasks) {
    if (stream == nullptr) return error_of(Status::bad_argument, "no stream given");
    try {
        return write_through(picture, format, file_writer(stream), tasks);
    } catch (const std::bad_alloc&) {
        return no_memory();
    }
}

Result<std::vector<std::uint8_t>> encode(const Picture& picture, Format format) {
    return encode(picture, format, TaskRunner{});
}

// Uses the same path as a file, with a growing vector as the target; after a failure the bytes
// gathered so far are dropped with it.
Result<std::vector<std::uint8_t>> encode(const Picture& picture, Format format, TaskRunner tasks) {
    try {
        std::vector<std::uint8_t> bytes;
        if (Error error = write_through(picture, format, buffer_writer(bytes), tasks);
            error.status != Status::ok) {
            // The buffer's own growth failing is memory, not a write.
            if (error.status == Status::write_failed && error.message == std::strerror(ENOMEM))
                error.status = Status::no_memory;
            return error;
        }
        return bytes;
    } catch (const std::bad_alloc&) {
        return no_memory();
    }
}

// Works from the first bytes alone, with no source opened and nothing kept.
Result<std::uint64_t> peak_memory_need(std::span<const std::uint8_t> header, const Options& options) {
    if (header.data() == nullptr && !header.empty())
        return error_of(Status::bad_argument, "no bytes given");
    if (Error refused = check(options); refused.status != Status::ok) return refused;
    try {
        std::uint64_t need = 0;
        std::string message;
        // The output's format is not known yet: PNG's writer needs the more.
        if (!header_memory_need(header.data(), header.size(), engine_request(options).request,
                                PictureFormat::png, need, message, options.effort)) {
            // There is no stream that could have failed, hence the false for read_failed; the
            // first bytes decide between a foreign input and a damaged or too large one.
            const bool picture = format_of_magic(header.data(), header.size()).has_value();
            return error_of(status_of(false, picture, message), message);
        }
        return need;
    } catch (const std::bad_alloc&) {
        return no_memory();
    }
}

const char* version() { return GLOMPH_VERSION; }

}  // namespace glomph
