// Outputs are written to a temporary file in the folder of their final
// name and renamed into place only when complete, so that a crash, a full
// disk or an interrupt never leaves a half-written picture under the real
// name and an older file of that name survives a failed run.
//
// SIGINT, SIGTERM and SIGHUP are blocked in every thread and taken by one
// thread of their own (sigwait), which removes the temporaries of the files
// in flight and then ends the process as the signal would. The table of
// temporaries is changed only under its lock, which that thread takes too,
// so a temporary is either listed or not yet (or no longer) on disk.
// SIGPIPE is ignored, so that a closed standard output makes the writes to
// it fail (EPIPE) while the files in flight are finished or removed.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

// Blocks the three signals in the calling thread (call it before starting
// any other), ignores SIGPIPE and starts the thread that waits for them.
void start_interrupt_cleanup();

struct TempOutput {
    std::string path;  // empty when none is held
    std::FILE* file = nullptr;
};

// The mkstemp pattern of `final_name`'s temporary: ".NAME.XXXXXX" in its
// folder, NAME cut short where the whole would pass 255 bytes.
std::string temp_name_pattern(const std::filesystem::path& final_name);

// Creates an empty temporary beside `final_name` and lists it.
bool create_temp_output(const std::filesystem::path& final_name, TempOutput& temp, std::string& error);

// Renames the (closed) temporary to `final_name`; without `replace` an
// existing file of that name is kept and the rename fails. The temporary is
// removed when the rename fails; `error` then names the final file.
bool commit_temp_output(TempOutput& temp, const std::filesystem::path& final_name, bool replace,
                        std::string& error);

// Closes (if still open) and removes the temporary.
void discard_temp_output(TempOutput& temp);
