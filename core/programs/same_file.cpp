// SPDX-License-Identifier: GPL-3.0-or-later
// An output name against the open input, by device and inode.
#include "same_file.h"

#include <sys/stat.h>

namespace glomph {

bool names_open_file(std::FILE* open, const char* name) {
    struct stat open_status {};
    struct stat named_status {};
    return fstat(fileno(open), &open_status) == 0 && stat(name, &named_status) == 0 &&
           open_status.st_dev == named_status.st_dev && open_status.st_ino == named_status.st_ino;
}

}  // namespace glomph
