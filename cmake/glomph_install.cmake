# SPDX-License-Identifier: GPL-3.0-or-later
# How glomph's files are installed: glomph_install_program for every program
# and glomph_gzip for what is installed compressed.
#
# glomph_install_program(PROGRAM PAGE page.1): installs a program and its
# manual page the one way every glomph program is installed. The program
# goes to bin under its own name and the page, gzipped as Debian keeps
# pages, to man1 as PROGRAM.1.gz, so that `man PROGRAM` finds it with any
# man. A program whose name has capitals also gets lower-case links to both
# (bin/glomph32 -> GLOMPH32, man1/glomph32.1.gz -> GLOMPH32.1.gz).

# A relative symbolic link NAME -> TARGET in DIR (relative to the install
# prefix), made at install time; DESTDIR and cpack's staging are honoured.
# The link is listed in install_manifest.txt beside the installed files, as
# they are (without DESTDIR), so that removing what the manifest lists
# removes it too.
function(glomph_install_link dir target name)
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${dir}/${name}\")
    message(STATUS \"Installing: \${link} -> ${target}\")
    file(CREATE_LINK ${target} \"\${link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_PREFIX}/${dir}/${name}\")
  ")
endfunction()

# glomph_gzip(SOURCE OUTPUT TARGET): OUTPUT, SOURCE compressed at the
# highest level, made by the build as TARGET. -n keeps the name and time out
# of the gzip header, so the same file always gives the same bytes.
function(glomph_gzip source output target)
  get_filename_component(source ${source} ABSOLUTE)
  get_filename_component(name ${source} NAME)
  add_custom_command(
    OUTPUT ${output}
    COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" sh ${source} ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()

function(glomph_install_program program)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PAGE" "")
  if(NOT arg_PAGE)
    message(FATAL_ERROR "glomph_install_program(${program}): a manual page (PAGE) is required")
  endif()
  string(TOLOWER ${program} lower)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  set(page_gz ${CMAKE_CURRENT_BINARY_DIR}/${program}.1.gz)
  glomph_gzip(${arg_PAGE} ${page_gz} ${lower}_manual_page)
  install(FILES ${page_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  if(NOT lower STREQUAL program)
    glomph_install_link(${CMAKE_INSTALL_BINDIR} ${program} ${lower})
    glomph_install_link(${CMAKE_INSTALL_MANDIR}/man1 ${program}.1.gz ${lower}.1.gz)
  endif()
endfunction()
