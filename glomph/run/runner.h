// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the file jobs on a number of threads, each taking the next file
// when it is done with one, so one slow or broken file never holds up or
// takes down the others. Before the first file starts, an input that would
// write what an earlier one writes is refused (output_claims.h). Reports
// as files finish: a failure as one line on standard error ("glomph: NAME:
// message"), with --json one object per file on standard output, on a
// terminal one progress line on standard error (files done of total, rate,
// time left); at the end one summary line, on a terminal. -q keeps only
// the failures; -v adds the number of threads at the start, a line for
// every file and the summary wherever standard error goes. The files
// reduced at once hold together no more memory than the run's budget
// (memory_budget.h).
#pragma once

#include <cstdint>
#include <vector>

#include "file_job.h"

enum class Verbosity : std::uint8_t { quiet, normal, verbose };

struct RunSettings {
    unsigned threads = 1;
    bool json = false;
    bool terminal = false;  // standard error is a terminal
    Verbosity verbosity = Verbosity::normal;
    std::uint64_t memory = 0;  // the memory budget (--memory); 0: the default
};

// The exit status when every file that failed fell below --min-psnr.
inline constexpr int exit_below_min_psnr = 3;

// Gives the exit status: 0 when every file was reduced or skipped, 1 when any failed,
// exit_below_min_psnr when each that failed fell below --min-psnr.
// Runs one file job for each plan, in the plans' order as far as the threads
// allow; each job reads on from its plan (file_plan.h).
int run_jobs(std::vector<FilePlan>& plans, const JobSettings& settings, const RunSettings& run);
