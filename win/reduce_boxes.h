// The message boxes of WGLOMPH's File > Glomph command: each box's text, its
// caption and its style, in one table that the command and its tests share.
// No box of the command is preceded by a beep.
#pragma once

#include <array>
#include <cstdint>

#include "wglomph.h"

enum class ReduceBox : std::uint8_t {
    not_loaded,        // the command was chosen with no picture shown
    overwrite,         // the forced name names a file that exists
    lock_error,        // image_block could not be locked
    creation_error,    // the output could not be created
    too_many_colours,  // palette overflow: the file was deleted; retry with fewer colours?
    header_error,      // the output could not be reopened to write its final header
    name_too_long,     // the chosen name leaves no room in its buffer for ".BMP"
    write_failed,      // a write or the close of the output failed; the file was deleted
    write_failed_kept, // the same, but the incomplete file could not be deleted
};

struct ReduceBoxText {
    const char* text;
    const char* caption;  // nullptr: the box is captioned with the file's name
    UINT style;
};

inline constexpr std::array<ReduceBoxText, 9> reduce_boxes{{
    {"A .BMP File Has Not Been Loaded!", window_caption, MB_OK | MB_ICONEXCLAMATION},
    {"BMP file Already Exists.\n\nOverwrite?", nullptr, MB_YESNO | MB_ICONQUESTION},
    {"Memory Lock Error!\nUnable to globally lock a buffer!", "Unable to lock...",
     MB_OK | MB_ICONSTOP},
    {"File Creation Error! Cannot Continue.", nullptr, MB_OK | MB_ICONSTOP},
    {"Unable To Create File! File Removed!\nToo Many Colors!\n\nDo You Want To Try Fewer Colors?",
     nullptr, MB_YESNO | MB_ICONQUESTION},
    {"Unable To Write To File!\nUnable to Create Header!", nullptr, MB_OK | MB_ICONSTOP},
    {"File Name Too Long!\nNo Room For The .BMP Extension.\n\nPlease Choose A Shorter Name.",
     nullptr, MB_OK | MB_ICONSTOP},
    {"Unable To Write To File! File Removed!\nThe Disk May Be Full.", nullptr,
     MB_OK | MB_ICONSTOP},
    {"Unable To Write To File!\nThe File Is Incomplete And Could Not Be Removed.", nullptr,
     MB_OK | MB_ICONSTOP},
}};

constexpr const ReduceBoxText& reduce_box(ReduceBox box) {
    return reduce_boxes[static_cast<std::size_t>(box)];
}
