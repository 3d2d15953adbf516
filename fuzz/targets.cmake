# SPDX-License-Identifier: GPL-3.0-or-later
# The fuzz targets, one line each (fuzz/CMakeLists.txt says what a line gives):
#   glomph_fuzz_target(NAME SOURCES files... LIBRARIES libraries...
#                      [SEEDS script] [DICTIONARY file])
# SOURCES are in fuzz/ and define LLVMFuzzerTestOneInput; SEEDS is a script in
# fuzz/ that writes the seed corpus into the directory it is given;
# DICTIONARY is a libFuzzer dictionary in fuzz/. Inputs that once failed are
# kept in fuzz/crashers/NAME/. fuzz_api takes the same seeds through
# libglomph's C API.
glomph_fuzz_target(fuzz_reduce SOURCES fuzz_reduce.cpp check_reduction.cpp LIBRARIES glomph_core SEEDS make_corpus.py DICTIONARY bmp_header.dict)
if(TARGET wglomph_program)
  glomph_fuzz_target(fuzz_load SOURCES fuzz_load.cpp load_session.cpp side_stack.cpp LIBRARIES wglomph_program win_scripted SEEDS make_corpus.py DICTIONARY bmp_header.dict)
  glomph_fuzz_target(fuzz_reduce_command SOURCES fuzz_reduce_command.cpp load_session.cpp side_stack.cpp LIBRARIES wglomph_program win_scripted SEEDS make_corpus.py DICTIONARY bmp_header.dict)
endif()
glomph_fuzz_target(fuzz_glomph SOURCES fuzz_glomph.cpp LIBRARIES glomph_output SEEDS make_picture_seeds.py DICTIONARY picture_input.dict)
glomph_fuzz_target(fuzz_api SOURCES fuzz_api.cpp LIBRARIES glomph_api SEEDS make_picture_seeds.py DICTIONARY picture_input.dict)
glomph_fuzz_target(fuzz_deflate_end SOURCES fuzz_deflate_end.cpp LIBRARIES glomph_output SEEDS make_deflate_seeds.py)
