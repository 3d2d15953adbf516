// SPDX-License-Identifier: GPL-3.0-or-later
// libglomph's C++20 API: reduces PNG and BMP screen shots 3:2, 2:1 or by
// any P:Q with P at most 16, with exact area averages, to a palette of at
// most 256 colours, in memory, as the glomph program does (its outputs are
// byte for byte the program's). The C API <glomph/glomph.h> is a layer over
// this one. Link with glomph::glomph (CMake's find_package(glomph)) or
// -lglomph (pkg-config glomph).
//
//   glomph::Options options;                 // 3:2, 256 colours, the palette step
//   auto picture = glomph::reduce_memory(bytes, options);
//   if (!picture) { report(picture.error().message); return; }
//   auto png = glomph::encode(*picture, glomph::Format::png);
//
// Promises: errors are values, never exceptions: a failed allocation is
// Status::no_memory. Only an exception the caller's own read or write
// function throws comes back out of the call that called it. The library
// keeps no global state, starts no thread, installs no signal handler and
// never closes a stream it is given; calls on distinct objects may run on
// any threads at once, and one call on several of the caller's threads
// through Options::run_tasks. Every division drops its remainder: the same input
// and options give the same bytes, here and in the glomph program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace glomph {

// The same values as glomph_status in <glomph/glomph.h>.
enum class Status : int {
    ok = 0,
    bad_argument = 1,    // a null pointer or a size where one is not allowed
    bad_options = 2,     // an option out of range; the message names it
    not_a_picture = 3,   // neither PNG nor BMP by its first bytes
    damaged = 4,         // a damaged, truncated or unsupported PNG/BMP
    too_large = 5,       // beyond the size limits (32768 a side, 2^28 pixels)
    no_memory = 6,
    read_failed = 7,     // the read function or the stream reported an error
    write_failed = 8,    // the write function or the stream reported an error
    shift_overflow = 9,  // Options::shift N: more than 256 colours at N
    below_quality = 10,  // reserved for a quality floor
};

enum class Dither : int {
    smooth = 0,  // default: diffuse only where the picture is smooth
    none = 1,    // the program's --no-dither
    full = 2,    // --dither: every pixel not exact
};

enum class Format : int { png = 0, bmp = 1 };

// Bytes a pixel of raw rows, and their order.
enum class Pixels : int {
    grey = 1,
    rgb = 3,   // red, green, blue
    rgba = 4,  // red, green, blue, alpha (straight, not premultiplied)
};

enum class PaletteKind : int {
    exact = 0,               // every pixel its averaged colour
    kept_and_quantised = 1,  // frequent colours kept exact, the rest quantised
    clipped = 2,             // Options::shift
};

struct Rgb {
    std::uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Options::shift: the palette step (default), or clipping at the smallest
// shift that fits; 0 to 8 clip at that shift. Clipping is the console
// programs', at scale 3/2 or 2/1 only.
inline constexpr int palette_step = -1;
inline constexpr int smallest_fitting_shift = -2;

// The largest P of a scale P:Q in lowest terms at which the averages are
// exact (16:9, 7:4 and 4:3 are taken, 17:16 is not).
inline constexpr std::uint32_t largest_exact_scale_input = 16;
// Options::effort: fastest to smallest.
inline constexpr int fastest_effort = 1;
inline constexpr int smallest_effort = 3;
// One task of a picture's work: number `task` of the batch `context` stands for.
using TaskFunction = void (*)(void* context, std::size_t task);
// The caller's way to put one picture on several cores: runs
// task(task_context, i) once for each i in 0 .. count-1, on any of its
// threads and in any order, and returns once every one has returned. The
// library splits a picture into tasks by its size alone, so the bytes are
// the same however many threads run them; tasks never wait on each other,
// so a hook that runs them one after another on the calling thread serves.
using RunTasks = void (*)(void* context, std::size_t count, TaskFunction task, void* task_context);

struct Options {
    // The input is numerator/denominator times the output on each side:
    // 3/2 (default), 2/1 (the program's --half) or any P/Q of at least 1
    // whose P in lowest terms is at most largest_exact_scale_input (the
    // program's --scale P:Q).
    std::uint32_t scale_numerator = 3;
    std::uint32_t scale_denominator = 2;
    std::uint32_t colours = 256;  // palette entries at most, 2 to 256 (the palette step)
    Dither dither = Dither::smooth;
    int shift = palette_step;
    // Transparency flattened onto this colour. None: with the palette
    // step a picture keeps its transparency (a PNG output's tRNS, a BMP
    // output's colours on white); clipped (a shift), it is put on white.
    std::optional<Rgb> background;
    bool strip = false;  // keep none of a PNG input's chunks in a PNG output
    // A PNG output's effort, fastest_effort to smallest_effort, the
    // program's --effort; the pixels are the same at every effort.
    int effort = 2;
    // Runs the picture's tasks (see RunTasks) with `tasks_context`; null:
    // on the calling thread. A hook that returns before running them all
    // fails the call with bad_argument.
    RunTasks run_tasks = nullptr;
    void* tasks_context = nullptr;
};

struct Report {
    std::uint64_t size_in = 0;  // bytes of the input file (0 for raw pixels)
    std::uint32_t input_width = 0, input_height = 0;
    std::uint32_t width = 0, height = 0;  // the output's
    std::uint32_t colours = 0;            // palette entries in use
    PaletteKind palette_kind = PaletteKind::exact;
    std::uint32_t kept = 0, quantised = 0;  // kept-and-quantised: the two counts
    std::optional<double> psnr;             // dB against the exact averages; none without error
    int shift = -1;                         // clipped: the shift in use; -1 otherwise
    int fitting_shift = -1;                 // clipped: the smallest shift that fits; -1 otherwise
    bool has_alpha = false;                 // the palette has entries that are not opaque
    // The damaged ancillary chunks of a PNG input that the reduction went
    // without, as the program's -v lists them: "eXIf (empty), tEXt (bad
    // CRC)"; empty when none.
    std::string dropped_chunks;
};

// A failed call's status and one line of text (UTF-8, no newline): the
// words the glomph program prints after "NAME: ".
struct Error {
    Status status = Status::ok;
    std::string message;
    // Status::shift_overflow: the picture's report, fitting_shift in it.
    std::optional<Report> report;
};

// A value or the Error that stands in its place.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    // The value; only when ok().
    T& value() & { return *value_; }
    const T& value() const& { return *value_; }
    T&& value() && { return std::move(*value_); }
    T& operator*() & { return *value_; }
    const T& operator*() const& { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    // The error; status ok when there is a value.
    const Error& error() const { return error_; }

private:
    std::optional<T> value_;
    Error error_;
};

// A reduced picture: its report, palette indices and palette. A picture
// moved from may only be assigned to or destroyed.
class Picture {
public:
    struct Data;  // the library's
    explicit Picture(std::unique_ptr<Data> data);
    Picture(Picture&&) noexcept;
    Picture& operator=(Picture&&) noexcept;
    ~Picture();

    const Report& report() const;
    std::uint32_t width() const { return report().width; }
    std::uint32_t height() const { return report().height; }
    // width x height palette indices, top row first, no padding: made at
    // the first call (the writers do without them), which may come from
    // any thread; empty if memory for them runs out.
    std::span<const std::uint8_t> indices() const;
    // report().colours entries of 4 bytes: red, green, blue, alpha
    // (straight, not premultiplied).
    std::span<const std::uint8_t> palette() const;
    // Why the chunks a PNG output keeps from a PNG input cannot be kept (one
    // after its picture data is damaged): write() and encode() then refuse
    // a PNG with Status::damaged and these words. Empty when they can.
    const std::string& kept_chunks_error() const;

    // The library's own record of the picture, for its writers.
    const Data& data() const { return *data_; }

private:
    std::unique_ptr<Data> data_;
};

// Work areas kept from one reduction for the next: a caller that reduces
// many pictures saves allocating (and the system faulting in) the areas of
// each, most of all for pictures of one size. A workspace serves one call
// at a time (one per thread): a call given a workspace that another call
// is using (from another thread, or from within its read function) is
// refused with Status::bad_argument. It holds the areas of the largest
// picture it has served until it goes. One moved from may only be assigned
// to or destroyed.
class Workspace {
public:
    struct Areas;  // the library's
    Workspace();
    Workspace(Workspace&&) noexcept;
    Workspace& operator=(Workspace&&) noexcept;
    ~Workspace();
    // The library's own areas, for its reductions.
    Areas& areas() { return *areas_; }

private:
    std::unique_ptr<Areas> areas_;
};

// Error with status ok, or bad_options and the message naming the option.
Error check(const Options& options);

// Reduces a whole PNG or BMP file held in memory (needed only during the
// call). Each reduce_* call takes the work areas of `workspace` when given,
// else allocates its own.
Result<Picture> reduce_memory(std::span<const std::uint8_t> bytes, const Options& options = {},
                              Workspace* workspace = nullptr);

// Reads into `buffer` at most `size` bytes: gives the count read, 0 at the
// end of the input, -1 on an error.
using ReadFunction = std::function<std::ptrdiff_t(void* buffer, std::size_t size)>;
// The same, reading the file front to back through `read`.
Result<Picture> reduce_callback(const ReadFunction& read, const Options& options = {},
                                Workspace* workspace = nullptr);
// The same from an open stream, read from where it stands; never closed.
// A regular file's length from there bounds what its header may claim, as
// the length of the bytes reduce_memory is given does (open_input, then
// reduce).
Result<Picture> reduce_stream(std::FILE* stream, const Options& options = {}, Workspace* workspace = nullptr);
// Raw rows, top row first, `stride` bytes apart (at least width x the bytes
// of a pixel), read in place during the call; rgba's transparency is kept
// or flattened as a PNG input's is (Options::background).
Result<Picture> reduce_pixels(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                              std::size_t stride, Pixels layout, const Options& options = {},
                              Workspace* workspace = nullptr);

// A picture file read in steps, for a caller that decides between them:
// its format from its first bytes, its header (the size, and so the memory
// its reduction takes), then the reduction. Made on a stream by
// open_input; it reads the stream front to back, never seeking, so a pipe
// serves as well as a file. One moved from may only be assigned to or
// destroyed.
class Input {
public:
    struct Data;  // the library's
    explicit Input(std::unique_ptr<Data> data);
    Input(Input&&) noexcept;
    Input& operator=(Input&&) noexcept;
    ~Input();

    // The format its first bytes show, read now unless read before:
    // not_a_picture ("empty file", "not a PNG or BMP picture") or
    // read_failed otherwise.
    Result<Format> read_format();
    // Reads the header (and the first bytes, unless read_format has):
    // status ok, or why the file cannot be reduced, which reduce() then
    // answers again.
    Error read_header();
    // Once the header is read: the picture's size (0 before).
    std::uint32_t width() const;
    std::uint32_t height() const;
    // Bytes taken from the stream so far.
    std::uint64_t bytes_read() const;
    // The length of the file from where it stood, when the stream is a
    // regular file; it bounds what the header may claim.
    std::optional<std::uint64_t> file_size() const;
    // The most memory (bytes) reducing it as `options` ask and writing it
    // as `output` take: the figure the glomph program holds in its memory
    // budget for the file. The header is read first unless read.
    Result<std::uint64_t> memory_need(const Options& options, Format output);
    // Whether a picture of its size has an output in `format` at
    // `options`. A PNG needs a row and a column, which clipping (a shift)
    // 3:2 or 2:1 of too few pixels does not leave: bad_argument, as write()
    // would answer after the reduction. The header is read first unless read.
    Error check_output(const Options& options, Format format);
    // Before the reduction: a PNG's picture data inflated a row at a time
    // rather than all at once, which takes less memory (memory_need tells
    // how much) and a little more time; the output is the same. True when
    // that changes how it is read (a PNG inflated at once so far).
    bool inflate_by_rows();

    Data& data() { return *data_; }

private:
    std::unique_ptr<Data> data_;
};

// The picture on an open stream, read from where it stands and never
// closed; nothing is read yet. Fails only for no stream or no memory.
Result<Input> open_input(std::FILE* stream);
// Reduces the input (reading its header first, unless read), once: a
// second call is bad_argument.
Result<Picture> reduce(Input& input, const Options& options = {}, Workspace* workspace = nullptr);

// Takes all `size` bytes: true, or false on an error.
using WriteFunction = std::function<bool(const void* bytes, std::size_t size)>;
// The caller's threads for an encode's work (a big PNG's deflate, in
// pieces), as Options::run_tasks are for a reduction's; none: the calling
// thread. The bytes are the same either way; a hook that returns before
// running every task fails the write with bad_argument.
struct TaskRunner {
    RunTasks run = nullptr;
    void* context = nullptr;
};
// Encodes the picture as a PNG (with the input's kept chunks unless the
// options said strip) or a BMP through `write`. A PNG of a picture of no
// row or no column is refused (bad_argument), as the program refuses it.
Error write(const Picture& picture, Format format, const WriteFunction& write);
Error write(const Picture& picture, Format format, const WriteFunction& write, TaskRunner tasks);
// The same to an open stream, from where it stands, neither flushed nor
// closed (a full disk may show only when its caller does either); a failed
// write's message is the system's words for its error.
Error write(const Picture& picture, Format format, std::FILE* stream);
Error write(const Picture& picture, Format format, std::FILE* stream, TaskRunner tasks);
// The same into a new buffer.
Result<std::vector<std::uint8_t>> encode(const Picture& picture, Format format);
Result<std::vector<std::uint8_t>> encode(const Picture& picture, Format format, TaskRunner tasks);

// The most memory (bytes) reducing the picture whose first bytes these are
// can take (at least its fixed header fields: 54 bytes of a BMP, 33 of a
// PNG), written as a PNG at options.effort; see glomph_peak_memory_need.
Result<std::uint64_t> peak_memory_need(std::span<const std::uint8_t> header, const Options& options = {});

// The library's version, "1.0" for example (the glomph program's).
const char* version();

}  // namespace glomph
