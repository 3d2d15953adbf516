// SPDX-License-Identifier: GPL-3.0-or-later
// Interlaced palette and grey PNGs of 8 bits or fewer, which glomph holds
// whole as the file packs them and widens row by row through a table of
// their colours: each gives the output of the same pixels stored plainly
// (which the decoder widens itself), with and without transparency, and
// with indices past a short palette.
#include <gtest/gtest.h>

#include "glomph_run.h"

namespace glomph_test {
namespace {

TEST(PackedInterlaced, GivesWhatThePlainlyStoredPictureGives) {
    if (python_with_pillow().empty()) GTEST_SKIP() << "python3 with PIL is not installed";
    TempDirectory dir;
    std::vector<std::string> words{"--png"};
    std::vector<std::string> stems;
    for (const char* type : {"0", "3"}) {
        for (const char* depth : {"1", "2", "4", "8"}) {
            for (const char* trns : {"0", "1"}) {
                const std::string stem = std::string("t") + type + "d" + depth + "r" + trns;
                for (const char* interlace : {"0", "1"}) {
                    pillow({"packed-png", stem + "i" + interlace + ".png", "37", "29", depth, type,
                            interlace, trns},
                           dir.path());
                    words.push_back(stem + "i" + interlace + ".png");
                }
                stems.push_back(stem);
            }
        }
    }
    for (const char* trns : {"0", "1"}) {
        const std::string stem = std::string("short") + trns;  // 5 entries for 16 values
        for (const char* interlace : {"0", "1"}) {
            pillow({"packed-png", stem + "i" + interlace + ".png", "37", "29", "4", "3", interlace, trns,
                    "5"},
                   dir.path());
            words.push_back(stem + "i" + interlace + ".png");
        }
        stems.push_back(stem);
    }
    const ProgramRun run = run_glomph(words, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    for (const std::string& stem : stems) {
        SCOPED_TRACE(stem);
        const Bytes plain = fixture::read_file(dir / (stem + "i0-glomph.png"));
        ASSERT_GT(plain.size(), 60u);
        EXPECT_EQ(fixture::read_file(dir / (stem + "i1-glomph.png")), plain);
    }
}

}  // namespace
}  // namespace glomph_test
