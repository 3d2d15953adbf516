// SPDX-License-Identifier: GPL-3.0-or-later
// glomph: reduces PNG and BMP screen shots 3:2 or 2:1 with the exact
// kernels of GLOMPH32 and GLOMPH25, at any size, many files at once. The
// palette is the picture's own colours when they fit, else its frequent
// colours kept and the rest quantised; --shift gives the console
// reducers' clipping and first-fit palette instead.
#include "command_line.h"
#include "memory_budget.h"
#include "standard_descriptors.h"
#include "temp_outputs.h"

using namespace glomph;

int main(int argc, char** argv) {
    bool closed[3] = {};
    if (!hold_standard_descriptors(closed)) return 1;
    map_large_areas_alone();
    start_interrupt_cleanup();
    CommandLine command = read_command_line(argc, argv);
    if (command.exit_status >= 0) return command.exit_status;
    command.settings.standard_output_closed = closed[1];
    const int status = run_jobs(command.plans, command.settings, command.run);
    return command.scan_failures > 0 ? 1 : status;
}
