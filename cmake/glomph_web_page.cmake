# SPDX-License-Identifier: GPL-3.0-or-later
# The web page in the native build: scripts/build-web compiles the engine to
# WebAssembly with emscripten into web/ of this build folder, keeping what it
# built there, and the page is installed under share/glomph/web with the
# programs, so that their Debian package (glomph) ships it. Served by
#   python3 /usr/share/glomph/web/serve.py
# On by default where emscripten is installed; never in the sanitizer and
# fuzzing builds, whose WebAssembly would be the same.
find_program(GLOMPH_EMCC emcc)
set(web_page_default OFF)
if(GLOMPH_EMCC AND NOT GLOMPH_SANITIZE AND NOT GLOMPH_FUZZ)
  set(web_page_default ON)
endif()
option(GLOMPH_WEB_PAGE "Build the web page (emscripten) and install it under share/glomph/web" ${web_page_default})
if(GLOMPH_WEB_PAGE)
  add_custom_target(web_page ALL
    COMMAND env GLOMPH_WEB_INSTALL=no bash ${PROJECT_SOURCE_DIR}/scripts/build-web ${CMAKE_BINARY_DIR}/web
    COMMENT "Building the web page (scripts/build-web)"
    USES_TERMINAL)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/web/page/ DESTINATION ${CMAKE_INSTALL_DATADIR}/glomph/web
          COMPONENT programs)
endif()
