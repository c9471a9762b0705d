# The project's licence, read from LICENSE, the one place that states it:
#
#   REGFORM_LICENCE       its name ("MIT", from the title "MIT License")
#   REGFORM_COPYRIGHT     the year and holder of its "Copyright (c)" line
#                         ("2026 The regform developers")
#   REGFORM_LICENCE_TEXT  the text after that line: the permission notice
#                         and the disclaimer
#
# The programs' --version (platform/linux/version.h.in) and the Debian
# copyright file (cmake/packaging.cmake) are made from these.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "^([A-Za-z0-9.-]+) License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "LICENSE: expected a title line \"NAME License\", an empty line, "
                      "a line \"Copyright (c) YEAR HOLDER\", an empty line and the text")
endif()
set(REGFORM_LICENCE ${CMAKE_MATCH_1})
set(REGFORM_COPYRIGHT ${CMAKE_MATCH_2})
set(REGFORM_LICENCE_TEXT ${CMAKE_MATCH_3})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
