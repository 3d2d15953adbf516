// SPDX-License-Identifier: GPL-3.0-or-later
// Telling the input formats apart and reading rows from either.
#include "picture_source.h"

#include <cstring>
#include <vector>

namespace glomph {

namespace {

// Offers one set of calls for PNG, BMP and raw pictures by dispatching on the alternative held in
// source.decoder. open_picture recognises a file by its first bytes, hands them back to the stream
// and lets the matching decoder open it; open_raw_picture takes raw pixels instead. Rows then come
// in order through read_row and skip_row, or by number through row_at once ready_rows has
// succeeded and rows_at_hand agrees. A PNG's row buffer is dropped after the last row read in
// order, or by release_rows.
constexpr std::uint8_t png_magic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// A PNG whose read failed says why, not what the decoder made of the bytes
// it then lacked.
bool png_failed(const PictureStream& stream, std::string& error) {
    // Without a read failure the decoder's own message stays. The result is always false, so this
    // can stand as the last operand of an || chain.
    if (read_failed(stream)) error = read_error_text(stream);
    return false;
}

}  // namespace

// Each format checks the size first, so fewer than 8 bytes can still pass as a BMP, which
// open_bmp_input then refuses as truncated.
std::optional<PictureFormat> format_of_magic(const std::uint8_t* bytes, std::size_t size) {
    if (size >= sizeof png_magic && std::memcmp(bytes, png_magic, sizeof png_magic) == 0)
        return PictureFormat::png;
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return PictureFormat::bmp;
    return std::nullopt;
}

bool read_magic(PictureSource& source, std::string& error) {
    // A short read is not an error here: magic_size keeps the count, and 0 later becomes the
    // "empty file" message.
    source.magic_size = read_bytes(source.stream, source.magic, sizeof source.magic);
    if (read_failed(source.stream)) {
        error = read_error_text(source.stream);
        return false;
    }
    // The magic is read again by the decoder.
    source.stream.again = source.magic;
    source.stream.again_size = source.magic_size;
    // A caller may run this step first to learn the format; open_picture then does not repeat it.
    source.magic_read = true;
    return true;
}

bool open_picture(PictureSource& source, std::string& error) {
    if (!source.magic_read && !read_magic(source, error)) return false;
    const std::size_t got = source.magic_size;
    const std::optional<PictureFormat> format = format_of_magic(source.magic, got);
    if (format == PictureFormat::png) {
        source.format = PictureFormat::png;
        PngInput& png = source.decoder.emplace<PngInput>();
        if (!open_png_input(png, source.stream, error)) return png_failed(source.stream, error);
        source.width = png.width;
        source.height = png.height;
        source.bottom_first = false;
        return true;
    }
    if (format == PictureFormat::bmp) {
        source.format = PictureFormat::bmp;
        // Built inside source before it is opened, because opening may leave stream.again pointing
        // into this object's head. Moving the source afterwards would leave that pointer behind.
        BmpInput& bmp = source.decoder.emplace<BmpInput>();
        if (!open_bmp_input(bmp, source.stream, error)) return false;
        source.width = bmp.width;
        source.height = bmp.height;
        source.bottom_first = bmp.bottom_first;
        return true;
    }
    error = got == 0 ? "empty file" : "not a PNG or BMP picture";
    return false;
}

bool open_raw_picture(PictureSource& source, const RawInput& raw, std::string& error) {
    if (!open_raw_input(raw, error)) return false;
    // Set only once the input is accepted. The source holds its own copy, so skip_row advances
    // that copy's next_row and not the caller's.
    source.decoder = raw;
    source.width = raw.width;
    source.height = raw.height;
    source.bottom_first = false;
    return true;
}

namespace {

// A PNG's inflated (or interlaced) rows, given back: on a picture of many
// colours they would otherwise stay beside the palette step's tables to
// the end (a 3000 x 3000 picture's 27 MB). The chunks after the rows are
// read from the file.
void free_rows(PngInput& png) { decltype(png.whole)().swap(png.whole); }

// Read in order, the rows go with the last.
bool released_when_read(PngInput& png, bool read) {
    // The row has been read by the time this runs, so next_row equals height after the last one. A
    // failed read frees nothing.
    if (read && png.next_row >= png.height) free_rows(png);
    return read;
}

}  // namespace

bool read_row(PictureSource& source, GunSums* row, std::string& error) {
    // Taken from the source at each call, so background and keeps_alpha must be settled before the
    // first row is asked for.
    const PixelPlacing placing{source.background, source.keeps_alpha};
    if (auto* raw = std::get_if<RawInput>(&source.decoder)) {
        read_raw_row(*raw, placing, row);
        return true;
    }
    if (auto* png = std::get_if<PngInput>(&source.decoder))
        return released_when_read(*png, read_png_row(*png, placing, row, error)) ||
               png_failed(source.stream, error);
    // With raw and PNG ruled out, a BMP is taken for granted; std::get throws for any other
    // alternative.
    return read_bmp_row(std::get<BmpInput>(source.decoder), source.stream, placing, row, error);
}

// True for raw and BMP means only that there was nothing to do. Whether row_at may be used is for
// rows_at_hand to say.
bool ready_rows(PictureSource& source, const TaskHook& tasks, std::string& error) {
    auto* png = std::get_if<PngInput>(&source.decoder);
    if (png == nullptr) return true;
    return unfilter_png_rows(*png, PixelPlacing{source.background, source.keeps_alpha}, tasks, error) ||
           png_failed(source.stream, error);
}

// Never true for a BMP, whose rows exist only one at a time as the stream delivers them.
bool rows_at_hand(const PictureSource& source) {
    if (std::holds_alternative<RawInput>(source.decoder)) return true;
    const auto* png = std::get_if<PngInput>(&source.decoder);
    return png != nullptr && png->whole_rows && png->unfiltered;
}

// Needs rows_at_hand; a BMP source would make std::get throw. The source is const, so the position
// of read_row and skip_row does not move.
void row_at(const PictureSource& source, std::uint32_t y, GunSums* row) {
    const PixelPlacing placing{source.background, source.keeps_alpha};
    if (const auto* raw = std::get_if<RawInput>(&source.decoder)) {
        raw_row_at(*raw, placing, y, row);
        return;
    }
    png_row_at(std::get<PngInput>(source.decoder), placing, y, row);
}

// Needed after reading through row_at, which does not advance next_row and so never triggers the
// release in released_when_read.
void release_rows(PictureSource& source) {
    if (auto* png = std::get_if<PngInput>(&source.decoder)) free_rows(*png);
}

// Only raw input can skip by counting. A BMP row must still be read off the stream, and a skipped
// last PNG row frees the buffer just as a read one does.
bool skip_row(PictureSource& source, std::string& error) {
    if (auto* raw = std::get_if<RawInput>(&source.decoder)) {
        ++raw->next_row;
        return true;
    }
    if (auto* png = std::get_if<PngInput>(&source.decoder))
        return released_when_read(
                   *png,
                   skip_png_row(*png, PixelPlacing{source.background, source.keeps_alpha}, error)) ||
               png_failed(source.stream, error);
    return skip_bmp_row(std::get<BmpInput>(source.decoder), source.stream, error);
}

CarriedBmpFields carried_fields(const PictureSource& source) {
    if (const auto* bmp = std::get_if<BmpInput>(&source.decoder)) return bmp->carried;
    return {};
}

// Answers from what opening recorded, not from the pixels: true does not mean that some pixel is
// transparent.
bool can_hold_alpha(const PictureSource& source) {
    if (const auto* png = std::get_if<PngInput>(&source.decoder)) return png->with_alpha;
    if (const auto* bmp = std::get_if<BmpInput>(&source.decoder)) return bmp->uses_alpha;
    if (const auto* raw = std::get_if<RawInput>(&source.decoder)) return raw->layout == PixelLayout::rgba;
    return false;
}

}  // namespace glomph
