# SPDX-License-Identifier: GPL-3.0-or-later
# WGLOMPH's loader and display: the load rules without a window, and File >
# Open, the file named at start, load_bitmap and show_image on the scripted
# desktop.
add_executable(win_image_tests
  ${CMAKE_CURRENT_LIST_DIR}/image_fixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_rules_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_load_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_start_test.cpp
)
target_include_directories(win_image_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(win_image_tests PRIVATE wglomph_program win_scripted glomph_test_fixture GTest::gtest_main)
gtest_discover_tests(win_image_tests)

# Open and the picture on the real desktop, under Qt's offscreen platform.
add_executable(win_image_qt_tests ${CMAKE_CURRENT_LIST_DIR}/image_qt_test.cpp)
target_link_libraries(win_image_qt_tests PRIVATE wglomph_program win_qt win_qt_test_fixture GTest::gtest_main)
target_compile_definitions(win_image_qt_tests PRIVATE
  GLOMPH_SAMPLE="${PROJECT_SOURCE_DIR}/sample/screenshot.bmp")
gtest_discover_tests(win_image_qt_tests PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
