# The fuzz targets, one line each:
#   glomph_fuzz_target(NAME SOURCES files... LIBRARIES libraries... [SEEDS script])
# SOURCES are in fuzz/ and define LLVMFuzzerTestOneInput; SEEDS is a script in
# fuzz/ that writes the seed corpus into the directory it is given. Inputs that
# once failed are kept in fuzz/crashers/NAME/.
# fuzz/CMakeLists.txt builds each target as a fuzzer and a sanitized replay
# driver; fuzz/replay.cmake builds the replay driver into the test suite.
glomph_fuzz_target(fuzz_reduce SOURCES fuzz_reduce.cpp check_reduction.cpp LIBRARIES glomph_core SEEDS make_corpus.py)
if(TARGET wglomph_program AND TARGET win_scripted)
  glomph_fuzz_target(fuzz_load SOURCES fuzz_load.cpp LIBRARIES wglomph_program win_scripted SEEDS make_corpus.py)
endif()
