// SPDX-License-Identifier: GPL-3.0-or-later
// glomph's own lines about a file that its decoders do not give: one table
// that the code and the tests share. Each is the start of the message after
// "glomph: NAME: "; the code adds the numbers or names it refers to. The
// engine's own lines (engine_messages.h) are part of the table.
#pragma once

#include <string_view>

#include "engine_messages.h"

namespace glomph::messages {

// Before the list of a PNG's damaged ancillary chunks that its reduction
// went without (each "TYPE (empty)", "(bad CRC)" or "(malformed)").
inline constexpr std::string_view dropped_chunks = "dropped damaged ancillary chunks:";

// Ends "needs SIZE of memory, more than the SIZE " for a file whose
// reduction cannot fit in what the process can have at all.
inline constexpr std::string_view memory_beyond_reach =
    "that physical memory, the cgroup's limit and ulimit -v leave";

// Between the output a later input would write and the earlier input that
// writes it: "OUTPUT is also the output of EARLIER".
inline constexpr std::string_view output_also_of = "is also the output of";

// Between an input and the job of the same run whose output it is:
// "INPUT is written in this run as the output of WRITER".
inline constexpr std::string_view input_output_of = "is written in this run as the output of";

// Between an input and the job of the same run whose existing output it
// is, which leaves it alone: "INPUT is kept as the output of WRITER".
inline constexpr std::string_view input_kept_output_of = "is kept as the output of";

// After an output's name: it is there before the run.
inline constexpr std::string_view output_exists = "already exists";

// After output_exists, when the run neither replaces nor skips it.
inline constexpr std::string_view output_exists_choices =
    "(--force replaces it, --skip-existing leaves it)";

// After an output's name, when it was free as the job began and a regular
// file took it before the job's own output was given the name: another
// process (a second glomph over the same folder) wrote it meanwhile.
inline constexpr std::string_view output_written_meanwhile =
    "was written by another process during the run";

// After an output's name, when a device, FIFO, socket or folder (or a link
// to one) has it: that is never replaced, --force or not.
inline constexpr std::string_view output_not_regular =
    "is not a regular file: glomph never replaces a device, FIFO, socket or folder";

// After an input's name, with --in-place, when it is not a regular file
// (a symbolic link, whose replacement would not be what it names).
inline constexpr std::string_view not_in_place =
    "is not a regular file: --in-place replaces only regular files, not links";

}  // namespace glomph::messages
