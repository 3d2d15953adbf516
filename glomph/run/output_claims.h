// SPDX-License-Identifier: GPL-3.0-or-later
// Outputs that two inputs of one run would share: a.png and a.bmp with
// --png, or two files of one name with -d DIR. Each output belongs to the
// first input (in the order of the command line and of a folder scan) that
// names it; a later input that would write it is refused with one line and
// never reduced, and the run goes on with the others. So is an input that
// is the output of another job of the run (`-f a.bmp a-glomph.bmp`), which
// would be read as it is rewritten. Without --force an output that exists
// is not rewritten: an input that is one (a second `glomph *.png`) is
// skipped, not reduced again.
//
// The outputs are claimed before any file is reduced, from each plan's
// candidate outputs (file_plan.h): one when its output is settled (by -o,
// --png or --bmp) or is the input itself (--in-place), its own name in
// both formats while it waits on its input. Such a plan is settled from
// its input's first bytes (read once, the input then kept open for its
// job) only where a candidate is another plan's too or an input of the
// run, so leaves room for a clash. One that cannot be looked at first (a
// FIFO) claims its output when it is reduced, against those claimed
// before. The claims give each refusal as a kind; the runner words it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "file_job.h"

struct OutputClaim {
    std::size_t job = 0;
    std::string input;  // the input that writes the output, as given
};

struct OutputClaims {
    std::mutex lock;
    // Each output by one name for its folder (symbolic links and ".."
    // resolved), whatever form the command line gave it.
    std::map<std::filesystem::path, OutputClaim> owners;
};

// Why a job is refused before it runs.
enum class ClaimRefusalKind : std::uint8_t {
    output_taken,   // its output is that of the earlier job `other`: failed
    input_written,  // its input is rewritten in this run as the output of `other`: failed
    input_kept,     // its input is the existing output of `other`, left alone: skipped
};

struct ClaimRefusal {
    ClaimRefusalKind kind = ClaimRefusalKind::output_taken;
    std::size_t other = 0;         // the job whose output it is
    std::filesystem::path output;  // output_taken: the output both would write
};

// Claims, in job order, every output known before the run, settling the
// plans that wait on their input's first bytes where a clash is possible
// (an output another plan may write too, or an input of the run); gives
// for each job that would write an output claimed before it, or whose
// input another job writes, why it is refused. A refused plan's input is
// closed.
std::vector<std::optional<ClaimRefusal>> claim_planned_outputs(std::vector<FilePlan>& plans,
                                                               const JobSettings& settings,
                                                               OutputClaims& claims);

// The line that refuses `input` for `refusal`, `other_input` being the
// input of refusal.other.
std::string refusal_message(const ClaimRefusal& refusal, const std::string& input,
                            const std::string& other_input);

// Claims `output` for job `job` as it runs: empty when it is that job's
// (claimed before the run, or by no one yet), else the message refusing it.
std::string claim_output(OutputClaims& claims, std::size_t job, const std::string& input,
                         const std::filesystem::path& output);
