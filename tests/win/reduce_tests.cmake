# WGLOMPH's File > Glomph command on the scripted desktop, with the built
# GLOMPH32 as the reference for the bytes it writes.
add_executable(win_reduce_tests
  reduce_fixture.cpp
  reduce_name_test.cpp
  reduce_command_test.cpp
)
target_link_libraries(win_reduce_tests PRIVATE wglomph_program win_scripted glomph_test_fixture GTest::gtest_main)
target_compile_definitions(win_reduce_tests PRIVATE
  GLOMPH32_PROGRAM="$<TARGET_FILE:GLOMPH32>"
  SAMPLE_PICTURE="${PROJECT_SOURCE_DIR}/sample/screenshot.bmp"
)
add_dependencies(win_reduce_tests GLOMPH32)
gtest_discover_tests(win_reduce_tests)
