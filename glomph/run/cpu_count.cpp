// SPDX-License-Identifier: GPL-3.0-or-later
// Counting the CPUs the process may use.
#include "cpu_count.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

// Works out how many CPUs the process may use from the hardware count, the affinity mask and the
// control group quotas. Quota files are read as text and go through cpus_of_quota, which calls
// this parser twice: each success removes the number from the caller's view, so the second call
// finds the period. A missing file, "max" or malformed text becomes an empty optional, which sets
// no bound. The smallest quota found can then only lower the count.
std::optional<std::int64_t> number_at(std::string_view& text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

// A file that cannot be opened gives an empty string, which cpus_of_quota reads as no quota, so
// callers need not check that it exists.
std::string first_line(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The process's own control group folder below /sys/fs/cgroup for v2
// ("0::/PATH" in /proc/self/cgroup) and for v1's cpu controller.
struct GroupPaths {
    std::string unified;
    std::string cpu;
};

GroupPaths own_groups() {
    GroupPaths paths;
    std::ifstream in("/proc/self/cgroup");
    for (std::string line; std::getline(in, line);) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        // In "4:cpu,cpuacct:/a" this is "cpu,cpuacct". The path is everything after the second
        // colon, further colons included.
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty()) paths.unified = path;
        // Matches "cpu" only as a whole name in the comma-separated list, so "cpuset" or "cpuacct"
        // alone is not taken for it.
        if (controllers == "cpu" || controllers.rfind("cpu,", 0) == 0 ||
            controllers.find(",cpu,") != std::string::npos ||
            (controllers.size() > 4 && controllers.compare(controllers.size() - 4, 4, ",cpu") == 0))
            paths.cpu = path;
    }
    return paths;
}

// The smallest quota of the group and the groups above it: each bounds it.
std::optional<unsigned> group_quota() {
    namespace fs = std::filesystem;
    const GroupPaths groups = own_groups();
    std::optional<unsigned> least;
    const auto bound = [&least](std::optional<unsigned> cpus) {
        if (cpus && (!least || *cpus < *least)) least = cpus;
    };
    // For "/a/b" this visits a/b, a and then the empty path, which is the mount's root, and stops.
    // The leading slash has to go, since joining an absolute path would replace /sys/fs/cgroup.
    for (fs::path group = fs::path(groups.unified).relative_path();; group = group.parent_path()) {
        bound(cpus_of_quota(first_line("/sys/fs/cgroup" / group / "cpu.max")));
        if (group.empty()) break;
    }
    if (!groups.cpu.empty()) {
        const fs::path folder = fs::path("/sys/fs/cgroup/cpu") / fs::path(groups.cpu).relative_path();
        // The two v1 files are joined into the "QUOTA PERIOD" form of cpu.max, so one parser
        // serves both.
        bound(cpus_of_quota(first_line(folder / "cpu.cfs_quota_us") + " " +
                            first_line(folder / "cpu.cfs_period_us")));
    }
    return least;
}

}  // namespace

std::optional<unsigned> cpus_of_quota(std::string_view quota_and_period) {
    const std::optional<std::int64_t> quota = number_at(quota_and_period);
    const std::optional<std::int64_t> period = number_at(quota_and_period);
    if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
    // For 150000 and 100000 this is 249999 / 100000, which is 2. The cap at 1048576 comes before
    // the narrowing to unsigned.
    return static_cast<unsigned>(std::min<std::int64_t>((*quota + *period - 1) / *period, 1u << 20));
}

unsigned usable_cpu_count() {
    // hardware_concurrency may return 0 when the count is unknown. This figure stands only if the
    // affinity mask cannot be read.
    unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        cpus = static_cast<unsigned>(CPU_COUNT(&allowed));
    if (const std::optional<unsigned> quota = group_quota()) cpus = std::min(cpus, *quota);
    return std::max(1u, cpus);
}
