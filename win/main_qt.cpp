// The program users start: WGLOMPH on the Qt desktop.
#include "qt_desktop.h"
#include "wglomph.h"

int main(int argc, char** argv) {
    QtDesktop desktop(argc, argv);
    return run_program(desktop);
}
