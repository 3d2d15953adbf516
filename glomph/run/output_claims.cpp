// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the outputs two inputs of one run share.
#include "output_claims.h"

#include "messages.h"
#include "name_quoting.h"
#include "standard_streams.h"

namespace {

namespace fs = std::filesystem;

// The output with its folder resolved; the name itself is kept, since a
// link there is replaced, not written through.
fs::path claim_key(const fs::path& output) {
    const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(folder, error);
    if (error) resolved = fs::absolute(folder, error).lexically_normal();
    return resolved / output.filename();
}

std::string refusal(const fs::path& output, const std::string& earlier) {
    return quoted_name(output.string()) + " " + std::string(messages::output_also_of) + " " +
           quoted_name(earlier);
}

}  // namespace

std::vector<std::optional<JobResult>> claim_planned_outputs(std::vector<FilePlan>& plans,
                                                            const JobSettings& settings,
                                                            OutputClaims& claims) {
    // Without -o, --png or --bmp the output's format is the input's own:
    // inputs whose own output names differ only in the extension may clash.
    std::vector<fs::path> stem_of(plans.size());
    std::map<fs::path, std::size_t> stems;
    std::map<fs::path, std::size_t> inputs;  // each input by its key, the first job that reads it
    for (std::size_t i = 0; i < plans.size(); ++i) {
        inputs.try_emplace(claim_key(plans[i].input), i);
        if (!waits_on_input_format(plans[i]) || plans[i].naming.in_place) continue;
        stem_of[i] =
            claim_key(own_output_name(plans[i].input, plans[i].output_directory, PictureFormat::png,
                                plans[i].naming.suffix))
                .replace_extension();
        ++stems[stem_of[i]];
    }
    // The job's output where it is known before the run; empty else.
    const auto planned_output = [&](std::size_t i, bool near_another) {
        FilePlan& plan = plans[i];
        if (writes_standard_output(plan)) return fs::path();  // no file
        if (plan.naming.in_place) return plan.input;           // its own name, in any format
        if (waits_on_input_format(plan) && (!near_another || !settle_from_first_bytes(plan)))
            return fs::path();  // claimed when it runs, if it gets so far
        return plan.output;
    };
    std::vector<std::optional<JobResult>> refused(plans.size());
    const auto refuse = [&](std::size_t i, const fs::path& output, std::string message) {
        plans[i].opened.reset();  // never reduced
        JobResult& result = refused[i].emplace();
        result.name = plans[i].input.string();
        result.output = output.string();
        std::error_code error;
        result.size_in = fs::file_size(plans[i].input, error);
        if (error) result.size_in = 0;
        result.message = std::move(message);
    };

    // A job that reads what another job of the run writes would race it;
    // one that reads an output its writer leaves alone (it exists, and no
    // --force) would only reduce a reduction again, and is skipped.
    struct Writer {
        std::size_t job = 0;
        bool rewrites = false;
    };
    std::map<fs::path, Writer> writers;  // each output by its key, the first job that writes it
    for (std::size_t i = 0; i < plans.size(); ++i) {
        bool near_input = !waits_on_input_format(plans[i]);
        if (!near_input) {
            for (PictureFormat format : {PictureFormat::png, PictureFormat::bmp}) {
                near_input = near_input || inputs.contains(claim_key(own_output_name(
                                               plans[i].input, plans[i].output_directory, format,
                                               plans[i].naming.suffix)));
            }
        }
        const fs::path output = planned_output(i, near_input);
        std::error_code error;
        if (!output.empty()) {
            writers.try_emplace(
                claim_key(output),
                Writer{i, settings.force || plans[i].naming.in_place ||
                              !fs::exists(fs::symlink_status(output, error))});
        }
    }
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const auto writer = writers.find(claim_key(plans[i].input));
        if (writer == writers.end() || writer->second.job == i) continue;
        const std::string& writer_input = plans[writer->second.job].input.string();
        if (writer->second.rewrites) {
            refuse(i, fs::path(),
                   quoted_name(plans[i].input.string()) + " " + std::string(messages::input_output_of) +
                       " " + writer_input);
        } else {
            refuse(i, fs::path(),
                   quoted_name(plans[i].input.string()) + " " +
                       std::string(messages::input_kept_output_of) + " " + writer_input);
            refused[i]->ok = true;
            refused[i]->skipped = true;
            refused[i]->size_in = 0;  // nothing reduced
        }
    }

    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (refused[i]) continue;
        const fs::path output =
            planned_output(i, !waits_on_input_format(plans[i]) || stems[stem_of[i]] >= 2);
        if (output.empty()) continue;
        const auto [owner, claimed] =
            claims.owners.try_emplace(claim_key(output), OutputClaim{i, plans[i].input.string()});
        if (!claimed) refuse(i, output, refusal(output, owner->second.input));
    }
    return refused;
}

std::string claim_output(OutputClaims& claims, std::size_t job, const std::string& input,
                         const std::filesystem::path& output) {
    const std::lock_guard<std::mutex> hold(claims.lock);
    const auto [owner, claimed] = claims.owners.try_emplace(claim_key(output), OutputClaim{job, input});
    if (claimed || owner->second.job == job) return {};
    return refusal(output, owner->second.input);
}
