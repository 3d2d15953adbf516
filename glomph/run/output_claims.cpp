// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the outputs two inputs of one run share.
#include "output_claims.h"

#include <set>

#include "messages.h"
#include "name_quoting.h"
#include "standard_streams.h"

using namespace glomph;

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

std::vector<fs::path> claim_keys(const std::vector<fs::path>& outputs) {
    std::vector<fs::path> keys;
    for (const fs::path& output : outputs) keys.push_back(claim_key(output));
    return keys;
}

}  // namespace

std::vector<std::optional<ClaimRefusal>> claim_planned_outputs(std::vector<FilePlan>& plans,
                                                               const JobSettings& settings,
                                                               OutputClaims& claims) {
    // Each plan's candidate outputs, how many plans name each, and each
    // input with the first job that reads it.
    std::vector<std::vector<fs::path>> candidates(plans.size());
    std::map<fs::path, std::size_t> named;
    std::map<fs::path, std::size_t> inputs;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        candidates[i] = claim_keys(candidate_outputs(plans[i]));
        for (const fs::path& key : std::set<fs::path>(candidates[i].begin(), candidates[i].end()))
            ++named[key];
        inputs.try_emplace(claim_key(plans[i].input), i);
    }
    // A plan that waits on its input where one of its candidates may clash
    // is settled from the input's first bytes; one that cannot be (or need
    // not be) claims its output when it runs, against those claimed before.
    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (candidates[i].size() < 2) continue;
        bool near = false;
        for (const fs::path& key : candidates[i]) near = near || named[key] >= 2 || inputs.contains(key);
        candidates[i].clear();
        if (near && settle_from_first_bytes(plans[i]))
            candidates[i] = claim_keys(candidate_outputs(plans[i]));
    }

    // A job that reads what another job of the run writes would race it;
    // one that reads an output its writer leaves alone (it exists, and no
    // --force) would only reduce a reduction again, and is skipped.
    struct Writer {
        std::size_t job = 0;
        bool rewrites = false;
    };
    std::map<fs::path, Writer> writers;  // each output by its key, the first job that writes it
    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (candidates[i].empty()) continue;
        std::error_code error;
        const bool replaces = settings.force || plans[i].naming.in_place;
        writers.try_emplace(
            candidates[i].front(),
            Writer{i, replaces || !fs::exists(fs::symlink_status(plans[i].output, error))});
    }
    std::vector<std::optional<ClaimRefusal>> refused(plans.size());
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const auto writer = writers.find(claim_key(plans[i].input));
        if (writer == writers.end() || writer->second.job == i) continue;
        refused[i] = ClaimRefusal{
            writer->second.rewrites ? ClaimRefusalKind::input_written : ClaimRefusalKind::input_kept,
            writer->second.job,
            {}};
    }
    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (refused[i] || candidates[i].empty()) continue;
        const auto [owner, claimed] =
            claims.owners.try_emplace(candidates[i].front(), OutputClaim{i, plans[i].input.string()});
        if (!claimed)
            refused[i] =
                ClaimRefusal{ClaimRefusalKind::output_taken, owner->second.job, plans[i].output};
    }
    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (refused[i]) plans[i].opened.reset();  // never reduced
    }
    return refused;
}

std::string refusal_message(const ClaimRefusal& refusal, const std::string& input,
                            const std::string& other_input) {
    switch (refusal.kind) {
    case ClaimRefusalKind::output_taken:
        return quoted_name(refusal.output.string()) + " " + std::string(messages::output_also_of) + " " +
               quoted_name(other_input);
    case ClaimRefusalKind::input_written:
        return quoted_name(input) + " " + std::string(messages::input_output_of) + " " +
               quoted_name(other_input);
    case ClaimRefusalKind::input_kept: break;
    }
    return quoted_name(input) + " " + std::string(messages::input_kept_output_of) + " " +
           quoted_name(other_input);
}

std::string claim_output(OutputClaims& claims, std::size_t job, const std::string& input,
                         const std::filesystem::path& output) {
    const std::lock_guard<std::mutex> hold(claims.lock);
    const auto [owner, claimed] = claims.owners.try_emplace(claim_key(output), OutputClaim{job, input});
    if (claimed || owner->second.job == job) return {};
    return refusal_message(ClaimRefusal{ClaimRefusalKind::output_taken, owner->second.job, output},
                           input, owner->second.input);
}
