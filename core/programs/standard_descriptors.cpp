// SPDX-License-Identifier: GPL-3.0-or-later
// Opening /dev/null on closed standard descriptors.
#include "standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace glomph {

bool hold_standard_descriptors(bool* closed) {
    for (int fd = 0; fd <= 2; ++fd) {
        if (closed != nullptr) closed[fd] = false;
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (closed != nullptr) closed[fd] = true;
        // The lowest free number is taken, which is this one: those below are open.
        const int opened = open("/dev/null", O_RDWR);
        if (opened != fd) {
            if (opened >= 0) close(opened);
            return false;
        }
    }
    return true;
}

}  // namespace glomph
