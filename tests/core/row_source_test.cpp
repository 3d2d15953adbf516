// SPDX-License-Identifier: GPL-3.0-or-later
// The row sources: the stored rows of a file, however the file is reached,
// and of the windowed program's picture block.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "bitmap_fixture.h"
#include "row_source.h"

using namespace glomph;

namespace {

using fixture::Bytes;

// The engine reads the same rows from a file however they get there: the
// windowed program's memory source gives the same bytes as the file source.
TEST(RowSources, MemoryAndFileGiveTheSameRows) {
    fixture::Picture picture = fixture::filled_picture(5, 3);
    for (std::size_t i = 0; i < picture.indices.size(); ++i)
        picture.indices[i] = static_cast<std::uint8_t>(i * 13 + 1);
    const Bytes file = fixture::bitmap_bytes(picture);
    const Bytes block(file.begin() + 1078, file.end());
    MemoryRowSource memory =
        memory_row_source(block.data(), static_cast<std::uint32_t>(block.size()), 5);
    RowSource memory_source = memory;
    std::FILE* input = fmemopen(const_cast<std::uint8_t*>(file.data()), file.size(), "rb");
    ASSERT_NE(input, nullptr);
    BmpHeaderBlock header{};
    read_header_block(input, header);
    RowSource file_source = file_row_source(input, header);
    for (std::uint32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE("row " + std::to_string(k));
        std::array<std::uint8_t, 8> from_memory;
        std::array<std::uint8_t, 8> from_file;
        from_memory.fill(0xCD);
        from_file.fill(0xCD);
        fetch_row(memory_source, k, from_memory.data());
        fetch_row(file_source, k, from_file.data());
        EXPECT_EQ(from_memory, from_file);
        EXPECT_TRUE(
            std::equal(from_file.begin(), from_file.begin() + 5, picture.indices.begin() + 5 * k));
        EXPECT_EQ(from_file[5], 0xCD);  // exactly input_width bytes are put
    }
    std::fclose(input);
}

// A row cut short by the end of the file reads its missing bytes as 0,
// whatever the destination held from the row before.
TEST(RowSources, RowsCutShortReadAsZero) {
    fixture::Picture picture = fixture::filled_picture(6, 3, 0x5A);
    Bytes file = fixture::bitmap_bytes(picture);
    file.resize(1078 + 8 + 2);  // row 1 has 2 of its 6 bytes, row 2 none
    std::FILE* input = fmemopen(file.data(), file.size(), "rb");
    ASSERT_NE(input, nullptr);
    BmpHeaderBlock header{};
    read_header_block(input, header);
    RowSource source = file_row_source(input, header);
    std::array<std::uint8_t, 6> row;
    fetch_row(source, 0, row.data());
    EXPECT_EQ(row, (std::array<std::uint8_t, 6>{0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A}));
    fetch_row(source, 1, row.data());
    EXPECT_EQ(row, (std::array<std::uint8_t, 6>{0x5A, 0x5A, 0, 0, 0, 0}));
    row.fill(0x11);
    fetch_row(source, 2, row.data());
    EXPECT_EQ(row, (std::array<std::uint8_t, 6>{}));
    std::fclose(input);

    const Bytes block(6 + 2 + 2, 0x5A);  // memory source: row 1 cut after 2 bytes
    RowSource memory = memory_row_source(block.data(), static_cast<std::uint32_t>(block.size()), 6);
    row.fill(0x11);
    fetch_row(memory, 1, row.data());
    EXPECT_EQ(row, (std::array<std::uint8_t, 6>{0x5A, 0x5A, 0, 0, 0, 0}));
    row.fill(0x11);
    fetch_row(memory, 2, row.data());
    EXPECT_EQ(row, (std::array<std::uint8_t, 6>{}));
}

}  // namespace
