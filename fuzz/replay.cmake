# The fuzz targets in the ordinary test suite: each target's replay driver
# runs over its committed crashers (fuzz/crashers/NAME/) and its seed corpus,
# and the checks the targets apply have tests of their own.
# tests/CMakeLists.txt includes this file; the targets are those of
# targets.cmake. In a build with GLOMPH_FUZZ on, the sanitized replay
# drivers of fuzz/CMakeLists.txt are used.
include_guard(GLOBAL)

set(glomph_fuzz_dir ${CMAKE_CURRENT_LIST_DIR})
find_package(Python3 COMPONENTS Interpreter)
find_package(GTest REQUIRED)
include(GoogleTest)

function(glomph_fuzz_target name)
  cmake_parse_arguments(PARSE_ARGV 1 target "" "SEEDS" "SOURCES;LIBRARIES")
  if(NOT TARGET ${name}_replay)
    list(TRANSFORM target_SOURCES PREPEND ${glomph_fuzz_dir}/)
    add_executable(${name}_replay ${target_SOURCES} ${glomph_fuzz_dir}/replay_main.cpp)
    target_link_libraries(${name}_replay PRIVATE ${target_LIBRARIES})
  endif()

  set(inputs ${glomph_fuzz_dir}/crashers/${name})
  if(target_SEEDS)
    if(NOT Python3_Interpreter_FOUND)
      message(FATAL_ERROR "The seed corpus of ${name} needs python3")
    endif()
    set(seeds ${CMAKE_CURRENT_BINARY_DIR}/fuzz-seeds/${name})
    add_test(NAME ${name}_seeds COMMAND ${Python3_EXECUTABLE} ${glomph_fuzz_dir}/${target_SEEDS} ${seeds})
    set_tests_properties(${name}_seeds PROPERTIES FIXTURES_SETUP ${name}_seeds)
    list(APPEND inputs ${seeds})
  endif()
  add_test(NAME ${name}_replay COMMAND ${name}_replay ${inputs})
  if(target_SEEDS)
    set_tests_properties(${name}_replay PROPERTIES FIXTURES_REQUIRED ${name}_seeds)
  endif()
endfunction()

include(${glomph_fuzz_dir}/targets.cmake)

add_executable(fuzz_check_tests ${glomph_fuzz_dir}/check_reduction_test.cpp
                                ${glomph_fuzz_dir}/check_reduction.cpp)
target_include_directories(fuzz_check_tests PRIVATE ${glomph_fuzz_dir})
target_link_libraries(fuzz_check_tests PRIVATE glomph_core GTest::gtest_main)
gtest_discover_tests(fuzz_check_tests)
