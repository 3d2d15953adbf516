// SPDX-License-Identifier: GPL-3.0-or-later
// How many files glomph reduces at once by default: one for each CPU the
// process may run on (its affinity mask, as taskset sets it), no more than
// its control group's CPU quota allows (cgroup v2 cpu.max, or v1's
// cpu.cfs_quota_us and cpu.cfs_period_us), rounded up, where one is set.
#pragma once

#include <optional>
#include <string_view>

// The CPUs a "QUOTA PERIOD" line of cpu.max allows, rounded up (150000
// 100000 is 2); none for "max PERIOD", a quota of -1 or a line that is
// not two numbers.
std::optional<unsigned> cpus_of_quota(std::string_view quota_and_period);

// The default number of files reduced at once; at least 1.
unsigned usable_cpu_count();
