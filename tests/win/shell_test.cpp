#include <gtest/gtest.h>
#include "scripted_desktop.h"
#include "wglomph.h"
TEST(Shell, Starts) { ScriptedDesktop desk; desk.close(); EXPECT_EQ(run_program(desk), 0); EXPECT_EQ(desk.window_title(), "WGLOMPH v1.0"); }
