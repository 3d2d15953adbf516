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
// The outputs are claimed before any file is reduced, as the plans give
// them (file_plan.h): from -o, --png or --bmp, or else from the input's
// first bytes (the format the output takes), which are read, the input
// then kept open for its job, only where two inputs' names leave room for
// a clash. An input that cannot be looked at first (a FIFO) claims its
// output when it is reduced, against all those claimed before.
#pragma once

#include <cstddef>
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

// Claims, in job order, every output known before the run, settling the
// plans that wait on their input's first bytes where a clash is possible;
// gives for each job that would write an output claimed before it, or
// whose input another job writes, the result refusing it.
std::vector<std::optional<JobResult>> claim_planned_outputs(std::vector<FilePlan>& plans,
                                                            const JobSettings& settings,
                                                            OutputClaims& claims);

// Claims `output` for job `job` as it runs: empty when it is that job's
// (claimed before the run, or by no one yet), else the message refusing it.
std::string claim_output(OutputClaims& claims, std::size_t job, const std::string& input,
                         const std::filesystem::path& output);
