# SPDX-License-Identifier: GPL-3.0-or-later
# How many cores the test scripts use (scripts/run-tests for its builds and
# ctest, fuzz/run for its workers): GLOMPH_JOBS when set, otherwise every
# core. Sourced by them.
#
#   glomph_jobs    prints the number, or fails on a GLOMPH_JOBS that is not one
glomph_jobs() {
    local jobs=${GLOMPH_JOBS:-$(nproc)}
    if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
        echo "GLOMPH_JOBS must be a whole number of cores, at least 1, not \"$jobs\"" >&2
        return 1
    fi
    echo "$jobs"
}
