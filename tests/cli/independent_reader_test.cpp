// SPDX-License-Identifier: GPL-3.0-or-later
// An output of GLOMPH32 read back by an independent bitmap reader (Python's
// Pillow): its size, its mode and the colour of every pixel.
#include <gtest/gtest.h>

#include <string>

#include "console_fixture.h"

using namespace glomph;

namespace {

using namespace cli_test;

constexpr const char* dump_script =
    "import sys\n"
    "from PIL import Image\n"
    "im = Image.open(sys.argv[1])\n"
    "print(im.size[0], im.size[1], im.mode)\n"
    "rgb = im.convert('RGB')\n"
    "for y in range(im.size[1]):\n"
    "    print(' '.join('%d,%d,%d' % rgb.getpixel((x, y)) for x in range(im.size[0])))\n";

// Stored rows 0-2 hold two uniform blocks, entry 1 and entry 2; stored rows
// 3-5 hold a uniform block of entry 3 and a black block whose first stored
// row starts with white: (4 x 255) / 9 = 113 grey in its lower left output
// pixel. Shift 0 keeps every colour exact. The reader shows the top row
// (the last stored) first.
TEST(IndependentReader, ReadsTheReducedPicture) {
    TempDirectory dir;
    const std::string& python = python_with_pillow();
    if (python.empty()) GTEST_SKIP() << "python3 with PIL is not installed";

    fixture::Picture picture = fixture::filled_picture(6, 6, 0);
    picture.colours[1] = RgbTriple{200, 10, 10};
    picture.colours[2] = RgbTriple{10, 200, 10};
    picture.colours[3] = RgbTriple{10, 10, 200};
    picture.colours[4] = RgbTriple{255, 255, 255};
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 6; ++c) {
            if (r < 3)
                picture.at(c, r) = c < 3 ? 1 : 2;
            else if (c < 3)
                picture.at(c, r) = 3;
        }
    }
    picture.at(3, 3) = 4;
    fixture::write_file(dir / "PIC.BMP", fixture::bitmap_bytes(picture));
    ASSERT_EQ(run_program(glomph32_program(), {"PIC.BMP", "OUT.BMP", "0"}, dir.path()).status, 0);

    const ProgramRun read = run_program(python, {"-c", dump_script, "OUT.BMP"}, dir.path());
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out,
              "4 4 P\n"
              "10,10,200 10,10,200 0,0,0 0,0,0\n"
              "10,10,200 10,10,200 113,113,113 0,0,0\n"
              "200,10,10 200,10,10 10,200,10 10,200,10\n"
              "200,10,10 200,10,10 10,200,10 10,200,10\n");
}

}  // namespace
