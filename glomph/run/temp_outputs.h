// SPDX-License-Identifier: GPL-3.0-or-later
// Outputs are written to a temporary file in the folder of their final
// name and given that name only when complete, so that a crash, a full
// disk or an interrupt never leaves a half-written picture under the real
// name and an older file of that name survives a failed run.
//
// Where the folder's file system can make a file with no name (O_TMPFILE),
// the temporary has none until it is linked to its final name, so that even
// a run killed by SIGKILL leaves nothing behind; a replacing output is first
// linked to a hidden name of its own and exchanged with the old file. Where
// it cannot, the temporary is a hidden ".NAME.XXXXXX" beside the final name.
//
// An existing file is replaced only when it is a regular file (or a link
// to one): a device, FIFO, socket or folder at the output's name is never
// renamed over or removed, also when it appears there during the run.
//
// SIGINT, SIGTERM and SIGHUP are blocked in every thread and taken by one
// thread of their own (sigwait), which removes the named temporaries of the
// files in flight and then ends the process as the signal would. The table
// of temporaries is changed only under its lock, which that thread takes
// too, so a temporary is either listed or not yet (or no longer) on disk.
// SIGPIPE is ignored, so that a closed standard output makes the writes to
// it fail (EPIPE) while the files in flight are finished or removed.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

// Blocks the three signals in the calling thread (call it before starting
// any other), ignores SIGPIPE and starts the thread that waits for them.
void start_interrupt_cleanup();

struct TempOutput {
    std::string
        path;  // opens the file again (for an unnamed one, through /proc); empty when none is held
    std::string name;  // its name in the folder, listed for removal; empty while it has none
    int held = -1;     // an unnamed file's own descriptor, which keeps it while `file` is closed
    std::FILE* file = nullptr;
    std::unique_ptr<char[]> buffer;  // the stream's buffer: keep the record until the stream is closed
};

// What stands at an output's name.
enum class OutputPlace : std::uint8_t {
    free,         // nothing: the name is not taken
    regular,      // a regular file, a link to one or a link to nothing: replaced only with --force
    not_regular,  // a device, FIFO, socket or folder, or a link to one: never replaced
    unknown,      // it cannot be looked at; `error` says why
};
OutputPlace output_place(const std::filesystem::path& name, int& error);

// Empty when an output may be written at `name` where `place` stands (free,
// or a regular file and `replace`), else the message refusing it.
std::string refused_output(const std::filesystem::path& name, OutputPlace place, int error,
                           bool replace);

// The mkstemp pattern of `final_name`'s temporary: ".NAME.XXXXXX" in its
// folder, NAME cut short where the whole would pass 255 bytes.
std::string temp_name_pattern(const std::filesystem::path& final_name);

// Creates an empty temporary for `final_name` in its folder.
bool create_temp_output(const std::filesystem::path& final_name, TempOutput& temp, std::string& error);

// Gives the (closed) temporary the name `final_name`; without `replace` an
// existing file of that name is kept and this fails, with `replace` only a
// regular file is replaced. The temporary is removed when this fails;
// `error` then gives the reason after the final file's name, and `taken`
// (if given) whether a regular file took the name while this one was
// written (without `replace`: another process wrote that output).
bool commit_temp_output(TempOutput& temp, const std::filesystem::path& final_name, bool replace,
                        std::string& error, bool* taken = nullptr);

// Closes (if still open) and removes the temporary.
void discard_temp_output(TempOutput& temp);
