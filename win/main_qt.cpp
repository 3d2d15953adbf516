// The program users start: WGLOMPH on the Qt desktop. Its one argument, when
// given, names the picture to open (the desktop entry passes the file chosen
// with "Open With"); further arguments are ignored.
#include "qt_desktop.h"
#include "standard_descriptors.h"
#include "wglomph.h"

int main(int argc, char** argv) {
    if (!hold_standard_descriptors()) return 1;
    QtDesktop desktop(argc, argv);  // takes Qt's own options out of argv
    ModuleStart start;
    if (argc > 1) start.command_line = argv[1];
    return run_program(desktop, start);
}
