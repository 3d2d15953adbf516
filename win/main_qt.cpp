// SPDX-License-Identifier: GPL-3.0-or-later
// The program users start: WGLOMPH on the Qt desktop. --help and --version
// are answered before Qt starts (help_version.h); otherwise the one
// argument, when given, names the picture to open (the desktop entry passes
// the file chosen with "Open With"); further arguments are ignored.
#include "help_version.h"
#include "qt_desktop.h"
#include "standard_descriptors.h"
#include "wglomph.h"

using namespace glomph;

int main(int argc, char** argv) {
    if (!hold_standard_descriptors()) return 1;
    if (const auto status = answer_help_or_version(argc, argv)) return *status;
    QtDesktop desktop(argc, argv);  // takes Qt's own options out of argv
    ModuleStart start;
    if (argc > 1) start.command_line = argv[1];
    return run_program(desktop, start);
}
