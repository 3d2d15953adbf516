// SPDX-License-Identifier: GPL-3.0-or-later
// The parallel runner and its reports.
#include "runner.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "byte_sizes.h"
#include "json_report.h"
#include "memory_budget.h"
#include "messages.h"
#include "name_quoting.h"
#include "output_claims.h"
#include "task_pool.h"

using namespace glomph;

namespace {

using Clock = std::chrono::steady_clock;

// Goes back to the start of the terminal's line and erases it to the end, so that a shorter text
// leaves no remains of a longer one.
constexpr const char* clear_line = "\r\033[K";

// The counts all workers share. report() changes them with `lock` held; run_jobs reads them
// without it, but only after every thread has been joined.
struct Tally {
    std::mutex lock;
    std::size_t done = 0;
    std::size_t failed = 0;
    std::size_t below_min_psnr = 0;  // of the failed
    std::size_t skipped = 0;
    std::uint64_t bytes_in = 0;
    std::uint64_t bytes_out = 0;
    bool progress_shown = false;
    int report_error = 0;               // errno of the first failed write of the --json report, or 0
    Clock::time_point progress_time{};  // when the progress line was last drawn
};

// -v's line for a file written: "OUTPUT: kept 27 + quantised 228, 255 colours,
// 469.8 KiB in, 21.4 KiB out" (or "exact", or "shift 5" with --shift).
std::string written_text(const JobResult& result) {
    return quoted_name(result.output) + ": " + (result.palette ? palette_text(*result.palette) : "") +
           ", " + std::to_string(result.colours.value_or(0)) + " colours, " + size_text(result.size_in) +
           " in, " + size_text(result.size_out) + " out";
}

// "1 file", "3 threads"
std::string count_text(std::size_t count, const char* thing) {
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

bool shows_progress(const RunSettings& run) { return run.terminal && run.verbosity != Verbosity::quiet; }

bool shows_summary(const RunSettings& run) {
    return run.verbosity == Verbosity::verbose || (run.terminal && run.verbosity == Verbosity::normal);
}

// Called with the tally's lock held. The rate is the average since the run's start, and failed and
// skipped files count as done: 20 of 100 files after 4 s give 5.0 files/s and 16 s left. The two
// guards avoid a division by zero.
void print_progress(Tally& tally, std::size_t total, Clock::time_point start) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double rate = seconds > 0 ? static_cast<double>(tally.done) / seconds : 0;
    const double left = rate > 0 ? static_cast<double>(total - tally.done) / rate : 0;
    std::fprintf(stderr, "%sglomph: %zu/%zu files, %.1f files/s, %.0f s left", clear_line, tally.done,
                 total, rate, left);
    std::fflush(stderr);
    tally.progress_shown = true;
}

void report(const JobResult& result, Tally& tally, std::size_t total, const RunSettings& run,
            Clock::time_point start) {
    // Held to the end of the function, so that the lines and the JSON object of one file are never
    // mixed with those of another thread's file.
    const std::lock_guard<std::mutex> hold(tally.lock);
    ++tally.done;
    tally.bytes_in += result.size_in;
    tally.bytes_out += result.size_out;
    if (!result.ok) ++tally.failed;
    if (result.below_min_psnr) ++tally.below_min_psnr;
    if (result.skipped) ++tally.skipped;
    if (!result.ok || run.verbosity == Verbosity::verbose) {
        // The progress line ends without a newline, so it must be erased before a message is
        // printed in its place.
        if (tally.progress_shown) std::fputs(clear_line, stderr);
        tally.progress_shown = false;
        if (result.ok && !result.skipped) {
            std::fprintf(stderr, "glomph: %s: %s\n", quoted_name(result.name).c_str(),
                         written_text(result).c_str());
            if (!result.dropped_chunks.empty()) {
                std::fprintf(stderr, "glomph: %s: %s %s\n", quoted_name(result.name).c_str(),
                             std::string(messages::dropped_chunks).c_str(),
                             result.dropped_chunks.c_str());
            }
        } else if (result.skipped) {
            std::fprintf(stderr, "glomph: %s: %s, skipped\n", quoted_name(result.name).c_str(),
                         result.message.c_str());
        } else {
            std::fprintf(stderr, "glomph: %s: %s\n", quoted_name(result.name).c_str(),
                         result.message.c_str());
        }
    }
    if (run.json && tally.report_error == 0) {
        // A report cut short (its reader went) is not written on: the run
        // ends with status 1, since the report is lost.
        const std::string line = json_line(result);
        // Cleared first so that an older error is not taken for this one; a failure that sets no
        // errno is kept as EIO, since 0 would mean that nothing failed. The flush hands each
        // object to the reader as its file finishes and brings a write error to light here.
        errno = 0;
        if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0)
            tally.report_error = errno != 0 ? errno : EIO;
    }
    // Redrawn a few times a second at most, and for the last file.
    const Clock::time_point now = Clock::now();
    // The last file passes whatever the time since the last drawing, so the count reaches its
    // total.
    if (shows_progress(run) &&
        (tally.done == total || now - tally.progress_time > std::chrono::milliseconds(100))) {
        tally.progress_time = now;
        print_progress(tally, total, start);
    }
}

// The result of a job refused before the run: a failure, or for an input
// that is an output left alone, a skipped file of which nothing is read.
JobResult refused_result(const std::vector<FilePlan>& plans, std::size_t job,
                         const ClaimRefusal& refusal) {
    JobResult result;
    result.name = plans[job].input.string();
    result.output = refusal.output.string();
    result.message = refusal_message(refusal, result.name, plans[refusal.other].input.string());
    if (refusal.kind == ClaimRefusalKind::input_kept) {
        result.ok = true;
        result.skipped = true;
        return result;
    }
    // Nothing of the refused input is read; its size is asked for only for the report. On an error
    // file_size gives the largest value of its type, which would spoil the sum of bytes read, so 0
    // takes its place.
    std::error_code error;
    result.size_in = std::filesystem::file_size(plans[job].input, error);
    if (error) result.size_in = 0;
    return result;
}

}  // namespace

// Claims are settled on this thread first, then the workers take plans by a shared counter, and
// the exit status is worked out from the tally once all are joined. The threads hold references to
// this function's locals, so none may outlive the joins.
int run_jobs(std::vector<FilePlan>& plans, const JobSettings& settings, const RunSettings& run) {
    Tally tally;
    std::atomic<std::size_t> next{0};
    const Clock::time_point start = Clock::now();
    OutputClaims claims;
    const std::vector<std::optional<ClaimRefusal>> refused =
        claim_planned_outputs(plans, settings, claims);
    const std::size_t all_threads = std::max(1u, run.threads);
    // Threads that take files: no more than there are plans, and at least one. With 8 threads and
    // 3 plans, 3 take files and the other 5 only help; without plans, one worker starts and finds
    // nothing to do.
    const std::size_t threads =
        std::min<std::size_t>(all_threads, std::max<std::size_t>(1, plans.size()));
    MemoryBudget budget;
    budget.ceiling = available_memory(static_cast<unsigned>(all_threads));
    budget.total = run.memory != 0 ? run.memory : budget.ceiling / 2;
    // The threads without a file, and those whose files are all taken,
    // help with the pictures of the others.
    TaskPool helpers;
    // A copy, since lending the helpers changes the options and `settings` is const. With a single
    // thread the task hook is left as it was given.
    JobSettings job_settings = settings;
    if (all_threads > 1) helpers.lend_to(job_settings.reduction);
    // Set to the full number before any worker starts, so that one that finishes early cannot take
    // itself for the last.
    std::atomic<std::size_t> reducing{threads};
    const auto work = [&] {
        auto areas = std::make_unique<JobWork>();
        MemoryHold memory{&budget};
        // The atomic increment gives each index to one thread only. A thread leaves the loop with
        // the first index past the end.
        for (std::size_t i = next++; i < plans.size(); i = next++) {
            report(refused[i] ? refused_result(plans, i, *refused[i])
                              : run_file_job(plans[i], job_settings, *areas, &claims, i, &memory),
                   tally, plans.size(), run, start);
        }
        areas.reset();  // given back before the budget is
        release_memory(memory);
        // fetch_sub gives the value before the subtraction, so 1 marks the last worker. By then no
        // picture is left that could hand in a batch, and the pool may close. Without this call
        // the helpers would wait for ever, and the joins below with them. The earlier workers go
        // on to help() and stay there until the close.
        if (reducing.fetch_sub(1) == 1) helpers.close();
        helpers.help();
    };
    if (run.verbosity == Verbosity::verbose) {
        std::fprintf(stderr, "glomph: %s on %s\n", count_text(plans.size(), "file").c_str(),
                     count_text(threads, "thread").c_str());
    }
    std::vector<std::thread> workers;
    // Counts from 1 because the calling thread is itself a worker, through the direct call to
    // work() below.
    for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(work);
    for (std::size_t t = threads; t < all_threads; ++t) workers.emplace_back([&] { helpers.help(); });
    work();
    for (std::thread& worker : workers) worker.join();

    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (tally.progress_shown) std::fputs(clear_line, stderr);
    if (shows_summary(run)) {
        // The subtraction relies on no result being both skipped and failed, as refused_result
        // sees to by setting `ok` with `skipped`. With 10 done, 2 failed and 1 skipped, 7 were
        // reduced.
        std::fprintf(
            stderr, "glomph: %zu of %zu files reduced, %zu skipped, %zu failed; %s in, %s out; %.2f s\n",
            tally.done - tally.failed - tally.skipped, plans.size(), tally.skipped, tally.failed,
            size_text(tally.bytes_in).c_str(), size_text(tally.bytes_out).c_str(), seconds);
    }
    if (tally.report_error != 0) {
        std::fprintf(stderr, "glomph: the --json report could not be written: %s\n",
                     std::strerror(tally.report_error));
    }
    // Files below the minimum PSNR are also in `failed`, so a larger `failed` means that some file
    // failed for another reason: 3 failed with 3 below gives exit_below_min_psnr, 3 failed with 2
    // below gives 1. A lost report gives 1 whatever the files did.
    if (tally.report_error != 0 || tally.failed > tally.below_min_psnr) return 1;
    return tally.failed == 0 ? 0 : exit_below_min_psnr;
}
