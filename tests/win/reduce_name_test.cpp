// SPDX-License-Identifier: GPL-3.0-or-later
// The rule that forces the output name's extension to ".BMP", and the names
// too long for the dialog's 256-byte buffer once it is appended.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "reduce_command.h"

namespace {

using NameBuffer = std::array<char, sizeof instance_state.dialog_file_name>;

NameBuffer buffer_holding(const std::string& name) {
    NameBuffer buffer;
    buffer.fill('#');  // what lies after the ending zero must not matter
    std::memcpy(buffer.data(), name.c_str(), name.size() + 1);
    return buffer;
}

TEST(ForceBmpExtension, EndsTheNameAtItsFirstDotAndAppendsTheUpperCaseExtension) {
    struct Case {
        const char* chosen;
        const char* forced;
    };
    const Case cases[] = {
        {"C:\\PICS\\CHART.bmp", "C:\\PICS\\CHART.BMP"},
        {"C:\\PICS\\CHART", "C:\\PICS\\CHART.BMP"},
        {"C:\\PICS\\A.B.C", "C:\\PICS\\A.BMP"},
        {"C:\\V1.2\\CHART.BMP", "C:\\V1.BMP"},  // the first '.' of the whole path
        {"temp.bmp", "temp.BMP"},
        {"/home/pat/shots.old/screen", "/home/pat/shots.BMP"},
        {"OUT.", "OUT.BMP"},
        {".hidden", ".BMP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        NameBuffer buffer = buffer_holding(c.chosen);
        ASSERT_TRUE(force_bmp_extension(buffer));
        EXPECT_STREQ(buffer.data(), c.forced);
        // Applied again, as on a retry, the rule changes nothing.
        ASSERT_TRUE(force_bmp_extension(buffer));
        EXPECT_STREQ(buffer.data(), c.forced);
    }
}

TEST(ForceBmpExtension, RefusesANameWithNoRoomForTheExtensionAndLeavesTheBufferAsItWas) {
    struct Case {
        const char* name;
        std::string chosen;
        bool fits;
    };
    const std::string longest_kept(251, 'N');  // 251 + ".BMP" + the zero = 256
    const Case cases[] = {
        {"251 characters, no dot", longest_kept, true},
        {"252 characters, no dot", longest_kept + "N", false},
        {"255 characters, the dot at 251", longest_kept + ".bmp", true},
        {"255 characters, the dot at 252", longest_kept + "N.bm", false},
        {"255 characters, an early dot", "a.b" + std::string(252, 'N'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NameBuffer buffer = buffer_holding(c.chosen);
        const NameBuffer before = buffer;
        EXPECT_EQ(force_bmp_extension(buffer), c.fits);
        if (c.fits) {
            const std::size_t kept = std::min(c.chosen.find('.'), c.chosen.size());
            EXPECT_EQ(buffer.data(), c.chosen.substr(0, kept) + ".BMP");
        } else {
            EXPECT_EQ(buffer, before);
        }
    }

    // A buffer without an ending zero holds no name at all.
    NameBuffer unended;
    unended.fill('N');
    const NameBuffer before = unended;
    EXPECT_FALSE(force_bmp_extension(unended));
    EXPECT_EQ(unended, before);
}

}  // namespace
