// WGLOMPH's reduce-and-save command (File > Glomph).
// placeholder until the loader/reducer lands
#include "wglomph.h"

// placeholder until the loader/reducer lands
void reduce_command(HWND) {}
