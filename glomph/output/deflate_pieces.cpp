// SPDX-License-Identifier: GPL-3.0-or-later
// Deflating in pieces: libdeflate for each piece, and a walk over a piece's
// blocks (the codes read, nothing inflated) to find its final block.
#include "deflate_pieces.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace glomph {

namespace {

// Reads a deflate stream's bits, lowest first; zeros past its end, which
// past_end() tells.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size) : data_(data), bits_(8 * size), size_(size) {}

    std::size_t at() const { return at_; }
    bool past_end() const { return at_ > bits_; }

    // The next `count` bits (at most 25), not taken.
    std::uint32_t peek(unsigned count) const {
        const std::size_t byte = at_ >> 3;
        std::uint32_t word = 0;
        if (byte + 4 <= size_) {
            word = std::uint32_t{data_[byte]} | std::uint32_t{data_[byte + 1]} << 8 |
                   std::uint32_t{data_[byte + 2]} << 16 | std::uint32_t{data_[byte + 3]} << 24;
        } else {
            for (std::size_t i = byte; i < size_; ++i) word |= std::uint32_t{data_[i]} << (8 * (i - byte));
        }
        return (word >> (at_ & 7)) & ((std::uint32_t{1} << count) - 1);
    }
    void skip(std::size_t count) { at_ = bits_ - at_ < count ? bits_ + 1 : at_ + count; }
    std::uint32_t take(unsigned count) {
        const std::uint32_t value = peek(count);
        skip(count);
        return value;
    }
    void to_byte() { skip((8 - (at_ & 7)) & 7); }

private:
    const std::uint8_t* data_;
    std::size_t bits_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A canonical Huffman code as a table indexed by the next `bits` bits of
// the stream: symbol << 4 | code length, 0 where no code starts so.
struct HuffmanCode {
    std::vector<std::uint16_t> table;
    unsigned bits = 0;
};

// False when the lengths ask for more codes than the lengths allow.
bool build_code(const std::uint8_t* lengths, unsigned count, HuffmanCode& code) {
    std::array<unsigned, 16> of_length{};
    unsigned longest = 0;
    for (unsigned i = 0; i < count; ++i) {
        ++of_length[lengths[i]];
        longest = std::max<unsigned>(longest, lengths[i]);
    }
    int left = 1;
    std::array<std::uint32_t, 16> next{};
    std::uint32_t first = 0;
    for (unsigned length = 1; length < 16; ++length) {
        left = 2 * left - static_cast<int>(of_length[length]);
        if (left < 0) return false;
        first = (first + of_length[length - 1] * (length > 1)) << 1;
        next[length] = first;
    }
    code.bits = std::max(longest, 1u);
    code.table.assign(std::size_t{1} << code.bits, 0);
    for (unsigned symbol = 0; symbol < count; ++symbol) {
        const unsigned length = lengths[symbol];
        if (length == 0) continue;
        // Codes go into the stream highest bit first.
        const std::uint32_t value = next[length]++;
        std::uint32_t reversed = 0;
        for (unsigned i = 0; i < length; ++i) reversed |= ((value >> i) & 1) << (length - 1 - i);
        const auto entry = static_cast<std::uint16_t>(symbol << 4 | length);
        for (std::size_t i = reversed; i < code.table.size(); i += std::size_t{1} << length)
            code.table[i] = entry;
    }
    return true;
}

// The next symbol, or -1 where no code starts.
int decode(BitReader& in, const HuffmanCode& code) {
    const std::uint16_t entry = code.table[in.peek(code.bits)];
    if (entry == 0) return -1;
    in.skip(entry & 15u);
    return entry >> 4;
}

constexpr std::array<std::uint8_t, 29> length_extra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint8_t, 30> distance_extra{0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                      6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// A dynamic block's codes, read from its header.
bool read_codes(BitReader& in, HuffmanCode& literals, HuffmanCode& distances) {
    const unsigned literal_count = in.take(5) + 257;
    const unsigned distance_count = in.take(5) + 1;
    const unsigned length_count = in.take(4) + 4;
    if (literal_count > 286 || distance_count > 30) return false;
    static constexpr std::array<std::uint8_t, 19> order{16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                        11, 4,  12, 3, 13, 2, 14, 1, 15};
    std::array<std::uint8_t, 19> length_lengths{};
    for (unsigned i = 0; i < length_count; ++i) length_lengths[order[i]] = static_cast<std::uint8_t>(in.take(3));
    HuffmanCode length_code;
    if (!build_code(length_lengths.data(), 19, length_code)) return false;
    std::array<std::uint8_t, 286 + 30> lengths{};
    const unsigned total = literal_count + distance_count;
    for (unsigned n = 0; n < total;) {
        const int symbol = decode(in, length_code);
        if (symbol < 0 || in.past_end()) return false;
        if (symbol < 16) {
            lengths[n++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint8_t value = 0;
        unsigned repeat = 0;
        if (symbol == 16) {
            if (n == 0) return false;
            value = lengths[n - 1];
            repeat = 3 + in.take(2);
        } else {
            repeat = symbol == 17 ? 3 + in.take(3) : 11 + in.take(7);
        }
        if (repeat > total - n) return false;
        std::fill_n(lengths.begin() + n, repeat, value);
        n += repeat;
    }
    if (lengths[256] == 0) return false;  // no end of block
    return build_code(lengths.data(), literal_count, literals) &&
           build_code(lengths.data() + literal_count, distance_count, distances);
}

// The fixed block's codes.
void fixed_codes(HuffmanCode& literals, HuffmanCode& distances) {
    std::array<std::uint8_t, 288> lengths{};
    std::fill(lengths.begin(), lengths.begin() + 144, 8);
    std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
    std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
    std::fill(lengths.begin() + 280, lengths.end(), 8);
    build_code(lengths.data(), 288, literals);
    std::array<std::uint8_t, 30> distance_lengths{};
    distance_lengths.fill(5);
    build_code(distance_lengths.data(), 30, distances);
}

// The rest of a Huffman block, its end-of-block code taken.
bool skip_symbols(BitReader& in, const HuffmanCode& literals, const HuffmanCode& distances) {
    for (;;) {
        const int symbol = decode(in, literals);
        if (symbol < 0 || in.past_end()) return false;
        if (symbol < 256) continue;
        if (symbol == 256) return true;
        if (symbol - 257 >= static_cast<int>(length_extra.size())) return false;
        in.skip(length_extra[symbol - 257]);
        const int distance = decode(in, distances);
        if (distance < 0 || distance >= static_cast<int>(distance_extra.size())) return false;
        in.skip(distance_extra[distance]);
    }
}

// libdeflate's zlib header for `level` (its level hint).
void put_zlib_header(std::uint8_t* out, int level) {
    const unsigned hint = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned header = 0x7800u | hint << 6;
    header |= 31 - header % 31;
    out[0] = static_cast<std::uint8_t>(header >> 8);
    out[1] = static_cast<std::uint8_t>(header);
}

// The Adler-32 of two runs of bytes joined, from each one's and the
// second's length: the first sum adds (less the 1 each starts from), and
// the second gains the first's first sum for each byte of the second.
std::uint32_t joined_adler32(std::uint32_t first, std::uint32_t second, std::uint64_t second_length) {
    constexpr std::uint64_t base = 65521;
    const std::uint64_t a1 = first & 0xFFFFu, b1 = first >> 16;
    const std::uint64_t a2 = second & 0xFFFFu, b2 = second >> 16;
    const std::uint64_t a = (a1 + a2 + base - 1) % base;
    const std::uint64_t b = (b1 + b2 + (second_length % base) * ((a1 + base - 1) % base)) % base;
    return static_cast<std::uint32_t>(b << 16 | a);
}

struct CompressorFree {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

}  // namespace

std::optional<DeflateEnd> deflate_end(const std::uint8_t* stream, std::size_t size) {
    BitReader in(stream, size);
    HuffmanCode literals, distances;
    for (;;) {
        const std::size_t start = in.at();
        const std::uint32_t head = in.take(3);
        const std::uint32_t type = head >> 1;
        if (type == 0) {
            in.to_byte();
            const std::uint32_t length = in.take(16);
            if ((in.take(16) ^ 0xFFFFu) != length) return std::nullopt;
            in.skip(8 * std::size_t{length});
        } else if (type == 1) {
            fixed_codes(literals, distances);
            if (!skip_symbols(in, literals, distances)) return std::nullopt;
        } else if (type == 2) {
            if (!read_codes(in, literals, distances) || !skip_symbols(in, literals, distances))
                return std::nullopt;
        } else {
            return std::nullopt;
        }
        if (in.past_end()) return std::nullopt;
        if ((head & 1) != 0) return DeflateEnd{start, in.at()};
    }
}

AreaBytes zlib_stream(const std::uint8_t* data, std::size_t size, int level) {
    const Compressor compressor(libdeflate_alloc_compressor(level));
    if (!compressor) throw std::bad_alloc();
    AreaBytes stream(libdeflate_zlib_compress_bound(compressor.get(), size));
    stream.resize(libdeflate_zlib_compress(compressor.get(), data, size, stream.data(), stream.size()));
    return stream;
}

bool zlib_stream_of_rows(const DeflateRows& rows, int level, const TaskHook& tasks, AreaBytes& stream) {
    // The whole in one call: one piece, or a stream that is not one as
    // libdeflate makes them.
    const auto in_one_call = [&] {
        stream = AreaBytes();
        AreaBytes data(rows.rows * rows.row_bytes);
        rows.fill(rows.context, 0, rows.rows, data.data());
        stream = zlib_stream(data.data(), data.size(), level);
        return true;
    };
    const std::size_t pieces = deflate_piece_count(rows.rows, rows.row_bytes);
    if (pieces == 1) return in_one_call();
    const auto first_row = [&](std::size_t i) { return piece_start(rows.rows, pieces, i); };
    const auto piece_bytes = [&](std::size_t i) { return (first_row(i + 1) - first_row(i)) * rows.row_bytes; };
    // Piece i is deflated at `at[i]` of the stream, into room for its bound
    // and the stored block that closes it, and moved down to join the
    // others once all are done.
    std::vector<std::size_t> at(pieces + 1), kept(pieces, 0);
    std::vector<std::uint32_t> adler(pieces, 1);
    at[0] = 2;
    std::size_t most_rows = 0;
    for (std::size_t i = 0; i < pieces; ++i) {
        at[i + 1] = at[i] + static_cast<std::size_t>(deflate_piece_room(piece_bytes(i)));
        most_rows = std::max(most_rows, piece_bytes(i));
    }
    stream = AreaBytes(zlib_wrapping_bytes + (at[pieces] - at[0]));
    enum class Outcome : std::uint8_t { done, no_memory, not_walked };
    const std::size_t workers = deflate_workers(pieces, level);
    std::vector<Outcome> outcome(workers, Outcome::done);
    std::atomic<std::size_t> next{0};
    const auto deflate_piece = [&](libdeflate_compressor* compressor, std::uint8_t* data, std::size_t i) {
        const std::size_t size = piece_bytes(i);
        rows.fill(rows.context, first_row(i), first_row(i + 1) - first_row(i), data);
        adler[i] = libdeflate_adler32(1, data, size);
        std::uint8_t* out = stream.data() + at[i];
        const std::size_t room = at[i + 1] - at[i] - 5;
        const std::size_t made = libdeflate_deflate_compress(compressor, data, size, out, room);
        if (made == 0) return false;
        if (i + 1 == pieces) {
            kept[i] = made;
            return true;
        }
        // The final block unmarked, the bits after its end cleared, and an
        // empty stored block after it (three zero bits, to a byte boundary,
        // then length 0 and its complement).
        const std::optional<DeflateEnd> ends = deflate_end(out, made);
        if (!ends || (ends->end + 7) / 8 != made) return false;
        out[ends->final_block / 8] &= static_cast<std::uint8_t>(~(1u << (ends->final_block % 8)));
        if (ends->end % 8 != 0) out[made - 1] &= static_cast<std::uint8_t>((1u << (ends->end % 8)) - 1);
        std::size_t end = made;
        if (8 * made - ends->end < 3) out[end++] = 0;
        for (const std::uint8_t byte : {0x00, 0x00, 0xFF, 0xFF}) out[end++] = byte;
        kept[i] = end;
        return true;
    };
    const auto worker = [&](std::size_t w) {
        try {
            const Compressor compressor(libdeflate_alloc_compressor(level));
            if (!compressor) throw std::bad_alloc();
            AreaBytes data(most_rows);
            for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
                if (!deflate_piece(compressor.get(), data.data(), i)) {
                    outcome[w] = Outcome::not_walked;
                    return;
                }
            }
        } catch (const std::bad_alloc&) {
            outcome[w] = Outcome::no_memory;
        }
    };
    if (!run_tasks(tasks, workers, [&](std::size_t w) { worker(w); })) return false;
    if (std::find(outcome.begin(), outcome.end(), Outcome::no_memory) != outcome.end()) throw std::bad_alloc();
    if (std::find(outcome.begin(), outcome.end(), Outcome::not_walked) != outcome.end()) return in_one_call();
    put_zlib_header(stream.data(), level);
    std::size_t end = 2;
    std::uint32_t sum = 1;
    for (std::size_t i = 0; i < pieces; ++i) {
        std::memmove(stream.data() + end, stream.data() + at[i], kept[i]);
        end += kept[i];
        sum = joined_adler32(sum, adler[i], piece_bytes(i));
    }
    for (int shift = 24; shift >= 0; shift -= 8) stream[end++] = static_cast<std::uint8_t>(sum >> shift);
    stream.resize(end);
    return true;
}

}  // namespace glomph
