# SPDX-License-Identifier: GPL-3.0-or-later
# Every installation from a build directory (`cmake --install`, cpack's
# staging) rewrites its install_manifest.txt, so the tests that install from
# one build take turns: sourced by them.
#
#   holding_build_lock BUILD_DIR COMMAND...   runs COMMAND while no other
#                                             such test installs from BUILD_DIR
holding_build_lock() {
    local build=$1
    shift
    flock "$build/install.lock" "$@"
}
