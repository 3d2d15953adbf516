# SPDX-License-Identifier: GPL-3.0-or-later
# WGLOMPH's File > Glomph command on the scripted desktop, with the built
# GLOMPH32 as the reference for the bytes it writes.
add_executable(win_reduce_tests
  reduce_fixture.cpp
  reduce_name_test.cpp
  reduce_command_test.cpp
)
target_link_libraries(win_reduce_tests PRIVATE wglomph_program win_scripted glomph_test_programs GTest::gtest_main)
target_compile_definitions(win_reduce_tests PRIVATE
  SAMPLE_PICTURE="${PROJECT_SOURCE_DIR}/sample/screenshot.bmp"
)
gtest_discover_tests(win_reduce_tests)
