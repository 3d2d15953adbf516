// SPDX-License-Identifier: GPL-3.0-or-later
// How many stored rows of an input a fuzzer needs to run. Rows that lie
// wholly past the end of the file's bytes read as 0, every one alike, so past
// the first few of them a run only repeats itself: a fuzzer (built with
// GLOMPH_LIBFUZZER) runs a picture cut short there, and spends its time on
// other inputs; the replay of the seeds and kept crashers runs every row.
#pragma once

#include <cstddef>
#include <cstdint>

// Rows kept past the last one that holds bytes of the file: a whole number
// of the 3:2 engine's triples and the 2:1 engine's pairs, two and three of
// them, so that every group holding file bytes is run, and then groups of
// nothing but zeros.
inline constexpr std::uint32_t rows_kept_past_data = 6;

// The rows of a picture of `height` stored rows of `row_bytes` bytes each,
// the first at `offset` in a file of `size` bytes, that a fuzzer runs: all of
// them, or the rows up to the last one holding file bytes, raised to a
// multiple of rows_kept_past_data, and rows_kept_past_data more. Row k
// starts at offset + k x row_bytes; only for pictures whose rows all lie
// below 2^32 bytes, since a 32-bit position that wraps would come back to the
// file's bytes.
constexpr std::uint32_t rows_to_run(std::uint64_t offset, std::uint32_t row_bytes, std::uint32_t height,
                                    std::size_t size) {
#if defined(GLOMPH_LIBFUZZER)
    if (row_bytes == 0 || offset + std::uint64_t{row_bytes} * height > UINT32_MAX) return height;
    const std::uint64_t rows_with_data =
        offset >= size ? 0 : (size - offset + row_bytes - 1) / row_bytes;
    const std::uint64_t kept =
        (rows_with_data + rows_kept_past_data - 1) / rows_kept_past_data * rows_kept_past_data +
        rows_kept_past_data;
    return kept < height ? static_cast<std::uint32_t>(kept) : height;
#else
    (void)offset;
    (void)row_bytes;
    (void)size;
    return height;
#endif
}
