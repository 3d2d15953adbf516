// Runs the file jobs on a number of threads, each taking the next file
// when it is done with one, so one slow or broken file never holds up or
// takes down the others. Before the first file starts, an input that would
// write what an earlier one writes is refused (output_claims.h). Reports
// as files finish: a failure as one line on standard error ("glomph: NAME:
// message"), with --json one object per file on standard output, on a
// terminal one progress line on standard error (files done of total, rate,
// time left); at the end one summary line. The files reduced at once hold
// together no more memory than the run's budget (memory_budget.h).
#pragma once

#include <cstdint>
#include <vector>

#include "file_job.h"

struct RunSettings {
    unsigned threads = 1;
    bool json = false;
    bool progress = false;     // standard error is a terminal
    std::uint64_t memory = 0;  // the memory budget (--memory); 0: the default
};

// Gives the exit status: 0 when every file was reduced, 1 when any failed.
int run_jobs(const std::vector<FileJob>& jobs, const JobSettings& settings, const RunSettings& run);
